// The message display list and the message editor without a window: the workspace's records,
// the controllers, the item models and scripted answers to every question.
#include "model/PrintQt.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"
#include "workspace/DistWorkspaceController.h"
#include "workspace/MessageEditor.h"
#include "workspace/MessageModels.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

// Works on the workspace and the controllers alone: no server is started and no channel is opened,
// so the effects can be checked directly after each call.
class DistWorkspaceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }

    void SetUp() override {
        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        list = std::make_unique<TDistWorkspaceController>(*workspace);
        // Selects display type 0, so the list controller works on the same records that W400s()
        // returns.
        list->TypeChanged(0);
    }

    // Returns the live list of the workspace and not a copy, so changes made through the
    // controllers show up here at once.
    TDistDisplayList& W400s() { return workspace->Environment.DistDisplays[0]; }
    TMessageEditor& Editor() { return list->Editor(); }
    // Columns count from 1 here, as in ColumnWidth and ColumnResized, while the model counts from
    // 0. GridCell(0, 4) reads model column 3.
    QString GridCell(int row, int column) {
        return list->Grid().index(row, column - 1).data().toString();
    }
    // Unlike GridCell, this takes the model's own columns from 0: column 0 is the message number
    // and column 1 the preview.
    QString MessageCell(int row, int column) {
        return Editor().MessageList()->index(row, column).data().toString();
    }
    // Columns count from 0: number, type, characters, value. The line is 0 for the top and 1 for
    // the bottom.
    QString SectionCell(int line, int row, int column) {
        return Editor().LineModel(line)->index(row, column).data().toString();
    }
    // Goes through setData as a cell editor in the window would. False means that the model
    // refused the value, and the stored one stays.
    bool EditCell(int line, int row, int column, const QString& value) {
        TLineSectionModel* model = Editor().LineModel(line);
        return model->setData(model->index(row, column), value, Qt::EditRole);
    }
    // A display with one new message, shown on the single page.
    TDistributionMessage& OneMessage() {
        // Both calls move the selection to what they create, so SelectedMessage is the new
        // message. The reference is valid until that message is deleted.
        list->AddDisplay();
        Editor().AddMessage();
        return *Editor().SelectedMessage();
    }

    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TDistWorkspaceController> list;
};

} // namespace

TEST_F(DistWorkspaceTest, AddedDisplaysTakeAddresses1And2AndTheGridPadsThem) {
    EXPECT_TRUE(list->CurrentView().AddDisplayEnabled);
    EXPECT_FALSE(list->CurrentView().DeleteDisplayEnabled);
    list->AddDisplay();
    list->AddDisplay();
    ASSERT_EQ(W400s().size(), 2u);
    // The record keeps the address as the short text "1"; only the grid and the address field pad
    // it to two digits, "01".
    EXPECT_EQ(W400s()[0]->DisplayAddress, "1");
    EXPECT_EQ(W400s()[0]->DisplayName, "Display1");
    EXPECT_EQ(W400s()[1]->DisplayAddress, "2");
    EXPECT_EQ(W400s()[1]->DisplayName, "Display2");
    EXPECT_TRUE(W400s()[1]->Active);
    EXPECT_TRUE(W400s()[1]->Messages.empty());

    EXPECT_EQ(GridCell(0, 1), "01");
    EXPECT_EQ(GridCell(1, 1), "02");
    EXPECT_EQ(GridCell(1, 2), "Display2");
    EXPECT_EQ(GridCell(1, 3), "0");
    EXPECT_EQ(GridCell(1, 4), "1");
    // Header section 3 is the column that GridCell calls 4.
    EXPECT_EQ(list->Grid().headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Last Msg");
    EXPECT_EQ(list->CurrentRow(), 1);
    // The controller holds a plain pointer to the record owned by the list, so it has to follow
    // each change of the current row.
    EXPECT_EQ(list->CurrentDistDisplay, W400s()[1].get());
    EXPECT_EQ(list->CurrentView().Address, "02");
    EXPECT_EQ(list->CurrentView().PageCaption, "Display2");
    EXPECT_TRUE(list->CurrentView().DeleteDisplayEnabled);
    EXPECT_TRUE(workspace->EnvironmentChanged());
    EXPECT_TRUE(prompts.Shown.isEmpty());

    // A gap left by a deleted display is taken again; 90417 addresses count as well.
    auto other = std::make_unique<TDistributionDisplay>();
    // This address is written "03" on purpose: it has to count as the number 3 when a free address
    // is looked for, although the texts "3" and "03" differ.
    other->DisplayType = 1;
    other->DisplayAddress = "03";
    workspace->Environment.DistDisplays[1].push_back(std::move(other));
    // The display added last is current, so row 0 has to be selected before Delete can act on
    // Display1.
    list->RowChanged(0);
    // No answer is scripted here and the display is still deleted: the prompts answer yes once
    // their list of answers is empty.
    list->DeleteDisplayClicked();
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"Q: Are you sure you want to delete the Display1 display?"});
    list->AddDisplay();
    // In use are 2 and, in the other list, 03, so the lowest free number is 1. The next display
    // finds 1, 2 and 3 taken and gets 4.
    EXPECT_EQ(W400s().back()->DisplayAddress, "1");
    list->AddDisplay();
    EXPECT_EQ(W400s().back()->DisplayAddress, "4");
}

TEST_F(DistWorkspaceTest, ApplyComparesAddressesAsTexts) {
    list->AddDisplay(); // "1"
    list->AddDisplay(); // "2"
    list->AddDisplay(); // "3"
    const QString used = disttext::AddressUsed;
    // One Apply and what it should leave behind. The cases run in order on the same three
    // displays, so each builds on the addresses left by those before it.
    struct Case {
        int row;
        QString address;
        QString name;
        QString storedAfter;
        QStringList shown;
    };
    // Input is trimmed and padded to two digits before it is compared: "2" becomes "02", which
    // differs from the stored "2" of row 1 and is accepted for row 2. After that " 02 " for row 0
    // collides with it, and row 0 keeps "001".
    const Case cases[] = {
        // The field shows 01 for the address 1: left as shown, the address stays as stored.
        {0, "01", "First", "1", {}},
        // 001 differs from 1 as text, and nobody has the text 001: kept whole.
        {0, "001", "First", "001", {}},
        // Another display keeps "2": "02" is a different text and is taken.
        {2, "2", "Third", "02", {}},
        // Now "02" is used: refused, but the name still changes.
        {0, " 02 ", "First", "001", {"I: " + used}},
        // An empty field gives 00.
        {1, "", "Second", "00", {}},
    };
    for (const Case& c : cases) {
        // Apply changes the current display, so the row has to be chosen first.
        list->RowChanged(c.row);
        list->Apply(c.address, c.name);
        EXPECT_EQ(W400s()[std::size_t(c.row)]->DisplayAddress, c.storedAfter)
            << c.address.toStdString();
        EXPECT_EQ(W400s()[std::size_t(c.row)]->DisplayName, c.name);
        // TakeShown also empties the list of shown prompts, so a message from one case cannot turn
        // up in the next.
        EXPECT_EQ(prompts.TakeShown(), c.shown) << c.address.toStdString();
    }
    // Padding only fills up to two characters; a longer address such as "001" is shown as stored.
    EXPECT_EQ(GridCell(0, 1), "001");
    EXPECT_EQ(GridCell(1, 1), "00");
    EXPECT_EQ(GridCell(2, 1), "02");
    // A name longer than 32 characters is cut.
    list->Apply("00", QString(40, u'n'));
    // Row 1 is still current from the last case, and "00" is its own address, so only the name is
    // at stake here.
    EXPECT_EQ(W400s()[1]->DisplayName, QString(32, u'n'));
    // What the environment file and the display cannot keep changes nothing.
    list->Apply("00", QString::fromUtf8("Линия 1"));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{QString::fromUtf8(
                  "I: The display name cannot hold the character \"Л\": the environment file "
                  "and the displays keep only the characters of the Windows-1252 code page.")});
    // The refused name leaves the earlier one whole: no part of the new text is stored. The prompt
    // names the first character that cannot be kept.
    EXPECT_EQ(W400s()[1]->DisplayName, QString(32, u'n'));
}

TEST_F(DistWorkspaceTest, LampToggleAndDeleteConfirmation) {
    list->AddDisplay();
    list->AddDisplay();
    // Saving clears the changed flag, so that the check after the toggle shows the effect of the
    // toggle alone.
    ASSERT_TRUE(workspace->SaveEnvironment());
    EXPECT_FALSE(workspace->EnvironmentChanged());
    list->ToggleActive(0);
    EXPECT_FALSE(W400s()[0]->Active);
    // Model column 5 is the lamp. Its state comes as a bool under LampRole and not as display
    // text.
    EXPECT_FALSE(list->Grid().index(0, 5).data(TDistGridModel::LampRole).toBool());
    EXPECT_TRUE(workspace->EnvironmentChanged());
    list->ToggleActive(0);
    EXPECT_TRUE(list->Grid().index(0, 5).data(TDistGridModel::LampRole).toBool());

    // No and Cancel keep the display; Yes deletes it and the page shows the next one.
    list->RowChanged(0);
    // Answers are used up in order: No goes to the first click, Cancel to the Delete key and Yes
    // to the second click. The key therefore asks the same question as the button.
    prompts.Answers = {PromptAnswer::No, PromptAnswer::Cancel, PromptAnswer::Yes};
    list->DeleteDisplayClicked();
    list->DeleteKeyPressed();
    EXPECT_EQ(W400s().size(), 2u);
    list->DeleteDisplayClicked();
    ASSERT_EQ(W400s().size(), 1u);
    // The pointer has to move to the remaining record, since the one it pointed to is gone.
    EXPECT_EQ(list->CurrentDistDisplay, W400s()[0].get());
    EXPECT_EQ(list->CurrentView().Name, "Display2");
    prompts.Answers = {PromptAnswer::Yes};
    list->DeleteDisplayClicked();
    EXPECT_TRUE(W400s().empty());
    // With the list empty the pointer has to be null; the flags checked below follow from there
    // being no current display.
    EXPECT_EQ(list->CurrentDistDisplay, nullptr);
    EXPECT_FALSE(list->CurrentView().DeleteDisplayEnabled);
    EXPECT_FALSE(list->CurrentView().FieldsEnabled);
    EXPECT_TRUE(list->CurrentView().PageCaption.isEmpty());
    EXPECT_FALSE(Editor().CurrentView().AddMessageEnabled);
}

TEST_F(DistWorkspaceTest, ColumnWidthsAreKeptPerTypeAndTheLampStays20) {
    EXPECT_EQ(list->ColumnWidth(2), 120);
    // The return value is the width the column really gets: 150 as asked for column 2, but 20 for
    // the lamp column although 44 was asked.
    EXPECT_EQ(list->ColumnResized(2, 150), 150);
    EXPECT_EQ(list->ColumnWidth(2), 150);
    EXPECT_EQ(list->ColumnResized(6, 44), 20);
    EXPECT_EQ(list->ColumnWidth(6), 20);
    // Resizing columns does not count as a change of the environment.
    EXPECT_FALSE(workspace->EnvironmentChanged());
}

TEST_F(DistWorkspaceTest, ADisplayWithoutMessagesShowsOneBlankRowAndAddCreatesMessage1) {
    list->AddDisplay();
    // The reference is kept across AddMessage below, so the later checks rely on the editor
    // updating this same view object in place.
    const TMessageEditor::View& view = Editor().CurrentView();
    // The one row is a placeholder with no message behind it, which is why Delete and the editor
    // stay disabled.
    EXPECT_EQ(Editor().MessageList()->rowCount(), 1);
    EXPECT_EQ(MessageCell(0, 0), "");
    EXPECT_TRUE(view.MessageListEnabled);
    EXPECT_TRUE(view.AddMessageEnabled);
    EXPECT_FALSE(view.DeleteMessageEnabled);
    EXPECT_FALSE(view.EditorEnabled);
    EXPECT_EQ(Editor().LineModel(0)->rowCount(), 0);

    Editor().AddMessage();
    TDistributionDisplay& display = *W400s()[0];
    ASSERT_EQ(display.Messages.size(), 1u);
    const TDistributionMessage& message = *display.Messages[0];
    // A new message comes with both lines, each holding one text section over the full 20
    // characters.
    ASSERT_EQ(message.Lines.size(), 2u);
    for (const auto& line : message.Lines) {
        ASSERT_EQ(line->Sections.size(), 1u);
        EXPECT_EQ(line->Sections[0]->Type, stText);
        EXPECT_EQ(line->Sections[0]->NumberOfChars, 20);
        EXPECT_TRUE(line->Sections[0]->TextValue.isEmpty());
    }
    EXPECT_EQ(message.PlayDuration, 2);
    EXPECT_TRUE(view.DeleteMessageEnabled);
    EXPECT_TRUE(view.EditorEnabled);
    EXPECT_EQ(view.CurrentMessageLabel, "Message 1");
    EXPECT_EQ(view.PlayDuration, "2");
    EXPECT_EQ(view.AddSectionEnabled, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(view.DeleteSectionEnabled, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(MessageCell(0, 0), "01");
    // The preview covers both lines, so two empty lines of 20 give 40 blanks.
    EXPECT_EQ(MessageCell(0, 1), QString(40, u' '));
    EXPECT_EQ(SectionCell(0, 0, 0), "01");
    EXPECT_EQ(SectionCell(0, 0, 1), "Text");
    EXPECT_EQ(SectionCell(0, 0, 2), "20");
    EXPECT_EQ(SectionCell(0, 0, 3), "");
    // Column 3 counts the messages of the display, so adding a message has to update the display
    // grid as well.
    EXPECT_EQ(GridCell(0, 3), "1");
    EXPECT_TRUE(prompts.Shown.isEmpty());
}

TEST_F(DistWorkspaceTest, SectionWidthsStayWithin20AndALineHoldsFourSections) {
    TDistributionMessage& message = OneMessage();
    TDistMsgLine& top = *message.Lines[0];

    // A new section on a full line gets the width 0.
    Editor().AddSection(0);
    // The first section already takes all 20 characters, which leaves 20 - 20 = 0 for the new one.
    ASSERT_EQ(top.Sections.size(), 2u);
    EXPECT_EQ(top.Sections[1]->NumberOfChars, 0);
    EXPECT_EQ(top.Sections[1]->Number, 2);
    EXPECT_EQ(Editor().CurrentSectionRow(0), 1);

    // 8 and 10, then the 10 made 13: refused, the 10 stays.
    ASSERT_TRUE(EditCell(0, 0, TLineSectionModel::CharsColumn, "8"));
    ASSERT_TRUE(EditCell(0, 1, TLineSectionModel::CharsColumn, "10"));
    EXPECT_FALSE(EditCell(0, 1, TLineSectionModel::CharsColumn, "13"));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: You cannot use more than 20 characters total per line."});
    EXPECT_EQ(top.Sections[1]->NumberOfChars, 10);
    EXPECT_TRUE(EditCell(0, 1, TLineSectionModel::CharsColumn, "12"));
    EXPECT_EQ(top.Sections[1]->NumberOfChars, 12);
    // Text that is no number is refused without a prompt: the next TakeShown holds just the two
    // delete questions.
    EXPECT_FALSE(EditCell(0, 1, TLineSectionModel::CharsColumn, "x"));

    // The remaining room goes to the next section; the fourth disables "Add".
    Editor().AddSection(0); // 0 left
    Editor().AddSection(0);
    EXPECT_EQ(top.Sections.size(), 4u);
    EXPECT_FALSE(Editor().CurrentView().AddSectionEnabled[0]);
    // The editor keeps the limit of four itself and does not rely on the disabled button. The
    // limit counts per line, so the bottom line can still grow.
    Editor().AddSection(0);
    EXPECT_EQ(top.Sections.size(), 4u);
    EXPECT_TRUE(Editor().CurrentView().AddSectionEnabled[1]);

    // Deleting asks; numbers are not renumbered; "Add" is back.
    prompts.Answers = {PromptAnswer::No, PromptAnswer::Yes};
    // The second argument is the row, so this asks about the section with Number 2. The first
    // answer is No and leaves all four sections.
    Editor().DeleteSection(0, 1);
    EXPECT_EQ(top.Sections.size(), 4u);
    Editor().DeleteSection(0, 1);
    ASSERT_EQ(top.Sections.size(), 3u);
    EXPECT_EQ(prompts.TakeShown(),
              (QStringList{"Q: Are you sure you want to delete the current section?",
                           "Q: Are you sure you want to delete the current section?"}));
    // The section from row 2 has moved up to row 1 and keeps its Number 3.
    EXPECT_EQ(top.Sections[1]->Number, 3);
    EXPECT_TRUE(Editor().CurrentView().AddSectionEnabled[0]);
    // The grid numbers sections by their row and not by the stored Number: the third row reads
    // "03" although the section in the second row is the one with Number 3.
    EXPECT_EQ(SectionCell(0, 2, 0), "03");
}

TEST_F(DistWorkspaceTest, TextValuesTypesAndPlayDuration) {
    TDistributionMessage& message = OneMessage();
    TDistMsgLineSection& section = *message.Lines[1]->Sections[0];
    // Narrowed to exactly the length of "HELLO", so that one more letter goes over the width.
    ASSERT_TRUE(EditCell(1, 0, TLineSectionModel::CharsColumn, "5"));
    EXPECT_TRUE(EditCell(1, 0, TLineSectionModel::ValueColumn, "HELLO"));
    EXPECT_EQ(section.TextValue, "HELLO");
    // A text wider than the section is not stored.
    EXPECT_FALSE(EditCell(1, 0, TLineSectionModel::ValueColumn, "HELLO!"));
    EXPECT_EQ(section.TextValue, "HELLO");
    EXPECT_FALSE(
        Editor().LineModel(1)->index(0, 3).data(TLineSectionModel::HasButtonRole).toBool());

    ASSERT_TRUE(EditCell(1, 0, TLineSectionModel::TypeColumn, "Variable"));
    EXPECT_EQ(section.Type, stVariable);
    EXPECT_TRUE(Editor().LineModel(1)->index(0, 3).data(TLineSectionModel::HasButtonRole).toBool());
    // With the type Variable the value is picked from the menu behind the button, so typing into
    // the cell is switched off.
    EXPECT_FALSE(Editor().LineModel(1)->flags(Editor().LineModel(1)->index(0, 3)) &
                 Qt::ItemIsEditable);
    // 20 blanks for the empty top line, then a caret for each of the 5 characters of the variable,
    // then 15 blanks to fill the bottom line: 40 in all.
    EXPECT_EQ(MessageCell(0, 1), QString(20, u' ') + "^^^^^" + QString(15, u' '));

    // Zero and empty input, with or without blanks, leave the stored duration as it was, here the
    // 2 of a new message.
    for (const QString& typed : {QString("0"), QString(""), QString("  ")})
        Editor().PlayDurationEdited(typed);
    EXPECT_EQ(message.PlayDuration, 2);
    Editor().PlayDurationEdited("15");
    EXPECT_EQ(message.PlayDuration, 15);
}

TEST(MessagePreviewTest, PreviewsOf40And41Characters) {
    // Builds a section directly and not through the editor, which would refuse a text wider than
    // its section. The third case needs such a text.
    auto section = [](uint8_t type, int width, const QString& text) {
        auto s = std::make_unique<TDistMsgLineSection>();
        s->Type = type;
        s->NumberOfChars = uint8_t(width);
        s->TextValue = text;
        return s;
    };
    // Each entry of top and bottom holds the type, width and text of one section.
    struct Case {
        const char* name;
        std::vector<std::tuple<uint8_t, int, QString>> top;
        std::vector<std::tuple<uint8_t, int, QString>> bottom;
        QString preview;
    };
    // Lines are filled to 20 characters. In the first case 5 carets and "AB " make 8, so 12 blanks
    // follow. In the second the top line ends in a letter, so a blank is put between the lines and
    // the preview has 41 characters. In the third "ABCDEF" is cut to 3, and 17 + 20 blanks follow.
    const Case cases[] = {
        {"variable, short text, bottom text",
         {{stVariable, 5, ""}, {stText, 3, "AB"}},
         {{stText, 20, "HELLO"}},
         "^^^^^AB " + QString(12, u' ') + "HELLO" + QString(15, u' ')},
        {"full top line ending in a letter",
         {{stText, 20, "ABCDEFGHIJKLMNOPQRST"}},
         {{stText, 20, "abcdefghijklmnopqrst"}},
         "ABCDEFGHIJKLMNOPQRST abcdefghijklmnopqrst"},
        {"text longer than its section", {{stText, 3, "ABCDEF"}}, {}, "ABC" + QString(37, u' ')},
    };
    for (const Case& c : cases) {
        TDistributionMessage message;
        // Both lines are added even when one has no sections: the empty bottom line of the third
        // case still counts for 20 blanks.
        for (const auto* parts : {&c.top, &c.bottom}) {
            auto line = std::make_unique<TDistMsgLine>();
            for (const auto& [type, width, text] : *parts)
                line->Sections.push_back(section(type, width, text));
            message.Lines.push_back(std::move(line));
        }
        EXPECT_EQ(MessagePreview(message), c.preview) << c.name;
    }
    // A message without lines gives an empty text and not 40 blanks.
    EXPECT_EQ(MessagePreview(TDistributionMessage{}), "");
}

TEST_F(DistWorkspaceTest, DraggingMessage1OntoRow3GivesTheOrder2_3_1) {
    list->AddDisplay();
    TDistributionDisplay& display = *W400s()[0];
    for (int i = 0; i < 3; ++i)
        Editor().AddMessage();
    // The addresses identify the messages after the move. They stay valid because moving a row
    // reorders the owning pointers and not the messages themselves.
    std::vector<TDistributionMessage*> original;
    for (int i = 0; i < 3; ++i) {
        original.push_back(display.Messages[std::size_t(i)].get());
        original.back()->Lines[0]->Sections[0]->TextValue = QString("M%1").arg(i + 1);
    }
    // Clears the changed flag, which the additions above had set, so that the later check is about
    // the move.
    ASSERT_TRUE(workspace->SaveEnvironment());
    // The second argument is the row where the message ends up: from 0 to 2 it passes the other
    // two, and they move up by one.
    Editor().MoveMessageRow(0, 2);
    EXPECT_EQ(display.Messages[0].get(), original[1]);
    EXPECT_EQ(display.Messages[1].get(), original[2]);
    EXPECT_EQ(display.Messages[2].get(), original[0]);
    EXPECT_EQ(Editor().ActiveRow(), 2);
    // The selection stays with the dragged message and not with the row it came from, so the label
    // changes to "Message 3".
    EXPECT_EQ(Editor().SelectedMessage(), original[0]);
    EXPECT_EQ(Editor().CurrentView().CurrentMessageLabel, "Message 3");
    EXPECT_TRUE(MessageCell(0, 1).startsWith("M2"));
    EXPECT_TRUE(MessageCell(2, 1).startsWith("M1"));
    // Numbers belong to the rows: the moved message is now number 3.
    EXPECT_EQ(MessageCell(2, 0), "03");
    EXPECT_TRUE(workspace->EnvironmentChanged());

    // Back up: row 3 onto row 1 restores the order.
    Editor().MoveMessageRow(2, 0);
    EXPECT_EQ(display.Messages[0].get(), original[0]);
    EXPECT_EQ(display.Messages[2].get(), original[2]);
}

TEST_F(DistWorkspaceTest, DeletingMessagesMovesTheEditorToTheMessageInTheRow) {
    list->AddDisplay();
    TDistributionDisplay& display = *W400s()[0];
    for (int i = 0; i < 3; ++i)
        Editor().AddMessage();
    TDistributionMessage* second = display.Messages[1].get();
    TDistributionMessage* third = display.Messages[2].get();
    Editor().SetActiveRow(1);
    // Only the first delete has a scripted answer, Cancel. The second finds no answer left and is
    // taken as confirmed.
    prompts.Answers = {PromptAnswer::Cancel};
    Editor().DeleteActiveMessage();
    EXPECT_EQ(display.Messages.size(), 3u);
    Editor().DeleteActiveMessage();
    EXPECT_EQ(prompts.TakeShown(), (QStringList{"Q: Are you sure you want to delete message # 2",
                                                "Q: Are you sure you want to delete message # 2"}));
    ASSERT_EQ(display.Messages.size(), 2u);
    // Only the address is compared; the deleted message must not be accessed through this pointer.
    EXPECT_NE(display.Messages[1].get(), second);
    // The third message has slid into row 1. The active row stays the same, so the editor has to
    // switch to the message that is there now.
    EXPECT_EQ(Editor().SelectedMessage(), third);
    EXPECT_EQ(Editor().CurrentView().CurrentMessageLabel, "Message 2");
    Editor().DeleteActiveMessage(); // the last row: the row before takes over
    EXPECT_EQ(Editor().ActiveRow(), 0);
    Editor().DeleteActiveMessage();
    EXPECT_TRUE(display.Messages.empty());
    EXPECT_EQ(Editor().SelectedMessage(), nullptr);
    EXPECT_FALSE(Editor().CurrentView().DeleteMessageEnabled);
    EXPECT_FALSE(Editor().CurrentView().EditorEnabled);
    // The last deletion brings back the single blank row of a display without messages.
    EXPECT_EQ(Editor().MessageList()->rowCount(), 1);
}

TEST_F(DistWorkspaceTest, VariablesMenuListsEveryAcquisitionDisplayWithItsVariables) {
    auto& acq = workspace->Environment.AcqDisplays;
    // The order of insertion matters: the position in this list is the display index that
    // AssignVariable takes, so "005" is index 1.
    acq[dtClock].push_back(test::MakeDisplay(dtClock, "004"));
    acq[dtClock].push_back(test::MakeDisplay(dtClock, "005"));
    acq[dtClock][1]->DisplayName = "Hall clock";
    acq[dtProduction].push_back(test::MakeDisplay(dtProduction, "09"));
    acq[dtProduction][0]->HasUserDefinedDisplay = true;

    TDistributionMessage& message = OneMessage();
    ASSERT_TRUE(EditCell(0, 0, TLineSectionModel::TypeColumn, "Variable"));
    const TVariablesMenu menu = Editor().OpenVariablesMenu(0);
    // One entry per acquisition type, in the order of the type constants, so Types can be indexed
    // with them. Types without displays are listed too, with no items below.
    ASSERT_EQ(menu.Types.size(), 7u);
    EXPECT_EQ(menu.Types[0].Caption, "140 (Count)");
    EXPECT_EQ(menu.Types[6].Caption, "490 (Production)");
    EXPECT_TRUE(menu.Types[0].Items.empty());
    const TVariableMenuItem& clocks = menu.Types[dtClock];
    ASSERT_EQ(clocks.Items.size(), 2u);
    EXPECT_EQ(clocks.Items[1].Caption, "005 - Hall clock");
    // The tag of a display entry is its index in the list of its type, while the tag of a variable
    // entry below it stands for the variable.
    EXPECT_EQ(clocks.Items[1].Tag, 1);
    ASSERT_EQ(clocks.Items[1].Items.size(), 2u);
    EXPECT_EQ(clocks.Items[1].Items[0].Caption, "Clock Time");
    EXPECT_EQ(clocks.Items[1].Items[0].Tag, 15);
    const TVariableMenuItem& production = menu.Types[dtProduction].Items[0];
    QStringList captions;
    QList<int> tags;
    for (const TVariableMenuItem& item : production.Items) {
        captions << item.Caption;
        tags << item.Tag;
    }
    EXPECT_EQ(captions, (QStringList{"Count", "Rate", "Efficiency", "Pace Count", "Avg. Rate",
                                     "Difference", "Display Value", "User Defined"}));
    // Tags do not follow the order of the captions: "Display Value" has 0 and comes second to
    // last. They are compared separately, since a tag and not a position selects the variable.
    EXPECT_EQ(tags, (QList<int>{2, 3, 6, 11, 12, 14, 0, 19}));
    EXPECT_EQ(menu.Types[dtRate].Caption, "260 (Rate)");

    // "Clock Time" of display 005, then "Current Time".
    Editor().AssignVariable(dtClock, 1, 15);
    // A reference into the message, so the checks after each later assignment read the new values
    // through it.
    const TDisplayVariable& variable = message.Lines[0]->Sections[0]->DisplayVariable;
    EXPECT_EQ(variable.DisplayType, dtClock);
    EXPECT_EQ(variable.DisplayAddress, "005");
    EXPECT_EQ(variable.DisplayVariable, "F");
    EXPECT_EQ(SectionCell(0, 0, 3), "005 - Clock Time");
    // Time and date replace only the variable code. The display chosen before stays, which is why
    // the cell still begins with "005".
    Editor().AssignCurrentTime();
    EXPECT_EQ(variable.DisplayVariable, "H");
    EXPECT_EQ(variable.DisplayAddress, "005");
    EXPECT_EQ(SectionCell(0, 0, 3), "005 - Current Time");
    Editor().AssignCurrentDate();
    EXPECT_EQ(variable.DisplayVariable, "G");
    Editor().AssignVariable(dtProduction, 0, 19);
    EXPECT_EQ(variable.DisplayVariable, "J");
    EXPECT_EQ(SectionCell(0, 0, 3), "09 - User Defined");
    // Tag 0 stores an empty code, so an empty code is a real choice, shown as "Display Value".
    Editor().AssignVariable(dtProduction, 0, 0);
    EXPECT_EQ(variable.DisplayVariable, "");
    EXPECT_EQ(SectionCell(0, 0, 3), "09 - Display Value");
    EXPECT_TRUE(prompts.Shown.isEmpty());
}

// Codes are a single character: tag 1 is the digit itself, and from 10 on letters follow, so 15 is
// five after A, "F", and 19 is "J". Tag 0 has no code at all.
TEST(VariableCodeTest, TagsMapToCodes) {
    EXPECT_EQ(VariableCodeOfTag(0), "");
    EXPECT_EQ(VariableCodeOfTag(1), "1");
    EXPECT_EQ(VariableCodeOfTag(10), "A");
    EXPECT_EQ(VariableCodeOfTag(15), "F");
    EXPECT_EQ(VariableCodeOfTag(17), "H");
    EXPECT_EQ(VariableCodeOfTag(18), "I");
    EXPECT_EQ(VariableCodeOfTag(19), "J");
}
