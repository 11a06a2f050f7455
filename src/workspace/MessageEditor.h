#pragma once
// The message editor of a message display, without a window: the message list (order, add,
// delete), the play duration, the two lines of sections and the variables menu. Every change
// goes into the distribution records through the edit operations the send thread is safe
// against, and marks the environment changed. Questions and refusals go through TPrompts.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace pollara {

class TPrompts;
class TWorkspace;
class TMessageListModel;
class TLineSectionModel;

namespace msgtext {
inline const QString Text = QStringLiteral("Text");
inline const QString Variable = QStringLiteral("Variable");
inline const QString CurrentTime = QStringLiteral("Current Time");
inline const QString CurrentDate = QStringLiteral("Current Date");
inline const QString DeleteSectionQuestion =
    QStringLiteral("Are you sure you want to delete the current section?");
inline const QString TooManyChars = QStringLiteral("You cannot use more than ") +
                                    QString::number(kMessageLineWidth) +
                                    QStringLiteral(" characters total per line.");
inline const QString RefreshFailed =
    QStringLiteral("An error occurred while refreshing the distribution display's current message "
                   "properties: ");
inline const QString ListDataFailed =
    QStringLiteral("An error occurred while trying to update the data in the messages grid: ");
inline const QString AddMessageFailed =
    QStringLiteral("An error occurred while trying to add a message to the current list: ");
inline const QString RowChangeFailed = QStringLiteral(
    "An error occurred while trying to change the current message to the current row: ");
inline const QString ReorderFailed =
    QStringLiteral("An error occurred while trying to change the order of the messages: ");
inline const QString DeleteFailed = QStringLiteral(
    "An error occurred while trying to delete the display from the current display list: ");
inline const QString SectionEditFailed =
    QStringLiteral("An error occurred while trying to set section type: ");
inline const QString ValueCellFailed = QStringLiteral(
    "An error occurred while trying to set the Value cell type after changing a section type: ");
inline const QString AddSectionFailed =
    QStringLiteral("An error occurred while trying to add a message to the current list: ");
inline const QString RemainingCharsFailed = QStringLiteral(
    "An error occurred while trying to determine the number of characters for a new section: ");
inline const QString MenuBuildFailed =
    QStringLiteral("An error occurred while trying to build the variable pop up menu: ");
inline const QString AssignVariableFailed = QStringLiteral(
    "An error occurred while trying to execute the onclick of a varible menu item: ");
inline const QString AssignTimeFailed = QStringLiteral(
    "An error occurred while trying to assign the current time variable to a section: ");
inline const QString AssignDateFailed = QStringLiteral(
    "An error occurred while trying to assign the current date variable to a section: ");
inline const QString AddMessageHint = QStringLiteral("Add a message to the list");
inline const QString DeleteMessageHint =
    QStringLiteral("Delete the currently selected message from the list");
inline const QString AddSectionHint = QStringLiteral("Add a section to the line");
inline const QString DeleteSectionHint =
    QStringLiteral("Delete the currently selected section from the line");
QString DeleteMessageQuestion(int row);
} // namespace msgtext

constexpr int kPreviewMaxLength = 41;

// The one-row preview of a message: variable sections as "^", text sections cut or padded to
// their width; the top line padded to 20 (and one blank added when it ends in a non-blank),
// the whole padded to 40 and cut at 41.
QString MessagePreview(const TDistributionMessage& message);
// 20 minus the widths of the line's sections (0 when they already take 20 or more).
int RemainingChars(const TDistMsgLine& line);
// "005 - Clock Time": the caption of a variable section's cell.
QString VariableCaption(const TDisplayVariable& variable);
// Variable code of a menu tag: "" for 0, "1".."F" for 1..15, "H" 17, "I" 18, "J" 19.
QString VariableCodeOfTag(int tag);

// The variables pop-up menu: under each acquisition type one item per display of that
// type's list ("05 - Line 3", tagged with its list index), each holding the variables of
// its type; after the seven types come "Current Time" and "Current Date".
struct TVariableMenuItem {
    QString Caption;
    int Tag = 0;
    std::vector<TVariableMenuItem> Items;
};
struct TVariablesMenu {
    std::vector<TVariableMenuItem> Types; // seven, tagged 0..6
};
// The variable items of an acquisition display type, in menu order (without "User Defined").
const std::vector<TVariableMenuItem>& VariableItemsOfType(int type);
TVariablesMenu BuildVariablesMenu(const TAcqDisplayLists& lists);
// The caption of top item `type` ("140 (Count)" ...).
QString VariablesMenuTypeCaption(int type);

class TMessageEditor : public QObject {
    Q_OBJECT
  public:
    // What the window shows besides the three tables.
    struct View {
        bool MessageListEnabled = false;
        bool AddMessageEnabled = false;
        bool DeleteMessageEnabled = false;
        bool EditorEnabled = false; // play duration and both line grids
        QString CurrentMessageLabel;
        QString PlayDuration;
        std::array<bool, 2> AddSectionEnabled{};
        std::array<bool, 2> DeleteSectionEnabled{};
    };

    explicit TMessageEditor(TWorkspace& workspace, QObject* parent = nullptr);
    ~TMessageEditor() override;

    const View& CurrentView() const { return m_view; }
    TMessageListModel* MessageList() const { return m_messageList; }
    TLineSectionModel* LineModel(int line) const { return m_lines[std::size_t(line & 1)]; }

    // The display page was cleared: no display, nothing to edit.
    void ClearForNoDisplay();
    // The display page shows `display`: its first message is selected.
    void ShowDisplay(TDistributionDisplay* display);
    TDistributionDisplay* Display() const { return m_display; }
    int MessageCount() const;
    // The message list's active row (0-based), -1 without messages.
    int ActiveRow() const { return m_activeRow; }
    TDistributionMessage* SelectedMessage() const { return m_selected; }

    // Message list.
    void AddMessage();
    // Asks, then deletes the message of 0-based `row`.
    void DeleteMessage(int row);
    void DeleteActiveMessage();
    void SetActiveRow(int row);
    // The user dragged the row `from` onto the row `to` (both 0-based).
    void MoveMessageRow(int from, int to);

    // Every key release in the play duration field.
    void PlayDurationEdited(const QString& text);

    // Sections of line 0 (top) or 1 (bottom); rows 0-based.
    TDistMsgLine* Line(int line) const;
    int SectionCount(int line) const;
    void AddSection(int line);
    void DeleteSection(int line, int row);
    void DeleteCurrentSection(int line);
    void SetCurrentSectionRow(int line, int row);
    int CurrentSectionRow(int line) const { return m_sectionRow[std::size_t(line & 1)]; }
    // Cell edits; false when refused (the refusal has been shown where there is one).
    bool SetSectionType(int line, int row, const QString& typeText);
    bool SetSectionChars(int line, int row, const QString& charsText);
    bool SetSectionText(int line, int row, const QString& text);

    // The "Value" button of a variable section of `line` was pressed.
    TVariablesMenu OpenVariablesMenu(int line);
    int MenuLine() const { return m_menuLine; }
    // The menu item `tag` under display `index` under type `type` was chosen.
    void AssignVariable(int type, int index, int tag);
    void AssignCurrentTime();
    void AssignCurrentDate();

  signals:
    void ViewChanged();
    // The window should make 0-based `row` the table's active row.
    void ActiveRowChanged(int row);
    void CurrentSectionRowChanged(int line, int row);

  private:
    friend class TLineSectionModel;
    void RefreshMessageEditor();
    void ClearMessageEditor();
    void Select(int row);
    void Changed();
    void ReloadTables();
    TDistMsgLineSection* Section(int line, int row) const;
    TDistMsgLineSection* MenuSection() const;
    void AssignCode(const QString& code, const QString& failurePrefix);
    // Runs `step`; a failure is shown as a warning with `prefix` (and the advice).
    void Guard(const QString& prefix, bool withAdvice, const std::function<void()>& step);

    TWorkspace& m_workspace;
    std::mutex& m_displayLock;
    TPrompts& m_prompts;
    View m_view;
    TDistributionDisplay* m_display = nullptr;
    TDistributionMessage* m_selected = nullptr;
    int m_activeRow = -1;
    int m_menuLine = 0;
    std::array<int, 2> m_sectionRow{-1, -1};
    bool m_refreshing = false;
    TMessageListModel* m_messageList;
    std::array<TLineSectionModel*, 2> m_lines{};
};

} // namespace pollara
