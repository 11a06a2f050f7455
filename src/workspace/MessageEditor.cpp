/*
 * Edits the messages of one display: a chosen message, its play duration and the sections of its
 * two lines. ShowDisplay sets the display and Select the message; RefreshMessageEditor then
 * rebuilds the view state and the section tables from that message. The edit methods check their
 * input, change the record under the display lock, mark the environment changed and tell the
 * tables what to redraw. m_display and m_selected are plain pointers into records owned elsewhere,
 * so ClearForNoDisplay has to run before the shown display is destroyed.
 */
#include "workspace/MessageEditor.h"

#include "model/Cp1252.h"
#include "model/RecordEdits.h"
#include "storage/Prompts.h"
#include "workspace/MessageModels.h"
#include "workspace/Workspace.h"

#include <exception>

namespace pollara {

// ------------------------------------------------------------------------------- the editor

TMessageEditor::TMessageEditor(TWorkspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_displayLock(workspace.DisplayLock),
      m_prompts(workspace.Prompts()), m_messageList(new TMessageListModel(*this, this)) {
    // The number given to each model is the index of its line in the message: 0 for the top line,
    // 1 for the bottom one.
    m_lines[0] = new TLineSectionModel(*this, 0, this);
    m_lines[1] = new TLineSectionModel(*this, 1, this);
}

TMessageEditor::~TMessageEditor() = default;

// Returns nothing about the outcome. Callers that need to know set a `done` flag as the last act
// of the step and test it afterwards.
void TMessageEditor::Guard(const QString& prefix, bool withAdvice,
                           const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, prefix, failure, withAdvice);
    }
}

int TMessageEditor::MessageCount() const {
    return m_display ? int(m_display->Messages.size()) : 0;
}

// Null without a selected message or when the message has no such line, so callers test the result
// instead of checking the index first.
TDistMsgLine* TMessageEditor::Line(int line) const {
    if (!m_selected || line < 0 || line >= int(m_selected->Lines.size())) return nullptr;
    return m_selected->Lines[std::size_t(line)].get();
}

int TMessageEditor::SectionCount(int line) const {
    // The grids have no rows while the editor is cleared.
    if (!m_view.EditorEnabled) return 0;
    const TDistMsgLine* l = Line(line);
    return l ? int(l->Sections.size()) : 0;
}

// Does not look at EditorEnabled, unlike SectionCount; it depends only on the selected message and
// the two indexes.
TDistMsgLineSection* TMessageEditor::Section(int line, int row) const {
    const TDistMsgLine* l = Line(line);
    if (!l || row < 0 || row >= int(l->Sections.size())) return nullptr;
    return l->Sections[std::size_t(row)].get();
}

// Called after the record has been changed, so a refused or failed edit does not mark the
// environment.
void TMessageEditor::Changed() {
    m_workspace.MarkEnvironmentChanged();
}

void TMessageEditor::ReloadTables() {
    for (int line = 0; line < 2; ++line) {
        m_lines[std::size_t(line)]->Reload();
        // A reload forgets the grid's current row: hand it back.
        emit CurrentSectionRowChanged(line, m_sectionRow[std::size_t(line)]);
    }
}

void TMessageEditor::ClearMessageEditor() {
    // Has to come before ReloadTables: from here on SectionCount gives 0, and the reload finds
    // both lines empty.
    m_view.EditorEnabled = false;
    m_view.CurrentMessageLabel.clear();
    m_view.PlayDuration.clear();
    m_view.AddSectionEnabled = {false, false};
    m_view.DeleteSectionEnabled = {false, false};
    m_sectionRow = {-1, -1};
    ReloadTables();
}

void TMessageEditor::RefreshMessageEditor() {
    // The reloads below emit signals, and a receiver that leads back here would start a second
    // rebuild in the middle of the first. The flag is cleared after Guard, so a reported failure
    // does not leave it set.
    if (m_refreshing) return;
    m_refreshing = true;
    Guard(msgtext::RefreshFailed, true, [this] {
        ClearMessageEditor();
        if (m_selected) {
            // Must be set before the loop: SectionCount returns 0 while the editor is disabled,
            // which would switch off deleting and leave both lines without a current row.
            m_view.EditorEnabled = true;
            for (int line = 0; line < 2; ++line) {
                const int rows = SectionCount(line);
                m_view.AddSectionEnabled[std::size_t(line)] = rows < kMaxSectionsPerLine;
                m_view.DeleteSectionEnabled[std::size_t(line)] = rows >= 1;
                // A line with sections starts on its first one; an empty line has no current row.
                m_sectionRow[std::size_t(line)] = rows > 0 ? 0 : -1;
            }
            m_view.PlayDuration = QString::number(m_selected->PlayDuration);
            m_view.CurrentMessageLabel =
                QStringLiteral("Message ") + QString::number(m_activeRow + 1);
            // The second reload, after the one in ClearMessageEditor, brings the rows in and
            // announces the section rows chosen above.
            ReloadTables();
        }
    });
    m_refreshing = false;
    emit ViewChanged();
}

void TMessageEditor::ClearForNoDisplay() {
    // The pointers go first, so that the reloads and signals below can no longer reach the old
    // display.
    m_display = nullptr;
    m_selected = nullptr;
    m_activeRow = -1;
    m_view.MessageListEnabled = false;
    m_view.AddMessageEnabled = false;
    m_view.DeleteMessageEnabled = false;
    m_messageList->Reload();
    ClearMessageEditor();
    emit ViewChanged();
}

void TMessageEditor::ShowDisplay(TDistributionDisplay* display) {
    if (!display) {
        ClearForNoDisplay();
        return;
    }
    m_display = display;
    m_view.MessageListEnabled = true;
    m_view.AddMessageEnabled = true;
    m_messageList->Reload();
    // An empty display is still shown: messages can be added to it, but none is selected and the
    // editor part stays cleared.
    Select(MessageCount() > 0 ? 0 : -1);
    m_view.DeleteMessageEnabled = m_selected != nullptr;
    // The active row is already set here, so a window that answers with SetActiveRow for the same
    // row changes nothing.
    emit ActiveRowChanged(m_activeRow);
    RefreshMessageEditor();
}

// Moves m_activeRow and m_selected together; a row outside the list clears both. It sends no
// signal and refreshes nothing, which is left to the caller.
void TMessageEditor::Select(int row) {
    if (row >= 0 && row < MessageCount()) {
        m_activeRow = row;
        m_selected = m_display->Messages[std::size_t(row)].get();
    } else {
        m_activeRow = -1;
        m_selected = nullptr;
    }
}

void TMessageEditor::AddMessage() {
    if (!m_display) return;
    Guard(msgtext::AddMessageFailed, false, [this] {
        auto message = std::make_unique<TDistributionMessage>();
        // Done before the message joins the list, so code that walks the list does not meet it
        // without its lines.
        message->AddDefaultLines();
        pollara::AddMessage(m_displayLock, *m_display, std::move(message));
        m_messageList->Reload();
        // The first message becomes the active one, as after a page refresh.
        Select(0);
        m_view.DeleteMessageEnabled = true;
        emit ActiveRowChanged(m_activeRow);
        RefreshMessageEditor();
        Changed();
    });
}

void TMessageEditor::DeleteActiveMessage() {
    if (m_display && MessageCount() > 0 && m_activeRow >= 0) DeleteMessage(m_activeRow);
}

void TMessageEditor::DeleteMessage(int row) {
    if (!m_display || row < 0 || row >= MessageCount()) return;
    // The row is 0-based here, but the question counts from 1: row 0 is asked about as message 1.
    if (!m_prompts.ConfirmYes(msgtext::DeleteMessageQuestion(row + 1))) return;
    Guard(msgtext::DeleteFailed, true, [this, row] {
        // m_selected may point to the message destroyed here; the Select below has to replace it
        // before the selection is used again.
        pollara::DeleteMessage(m_displayLock, *m_display, row);
        m_messageList->Reload();
        // The message that takes the active row's place is shown; the row stays in the
        // list's range.
        Select(qMin(m_activeRow, MessageCount() - 1));
        m_view.DeleteMessageEnabled = m_selected != nullptr;
        emit ActiveRowChanged(m_activeRow);
        RefreshMessageEditor();
        Changed();
    });
}

void TMessageEditor::SetActiveRow(int row) {
    if (!m_display || row < 0 || row >= MessageCount() || row == m_activeRow) return;
    Guard(msgtext::RowChangeFailed, false, [this, row] {
        Select(row);
        RefreshMessageEditor();
    });
}

// Dragging row 1 to row 3 in A B C D gives A C B D and then A C D B. A drag upward does the same
// with step -1.
void TMessageEditor::MoveMessageRow(int from, int to) {
    const int count = MessageCount();
    if (!m_display || from == to || from < 0 || to < 0 || from >= count || to >= count) return;
    Guard(msgtext::ReorderFailed, false, [this, from, to] {
        // One exchange of neighbours per step: the dragged message ends at the drop row and
        // the ones between move one place toward its old row.
        const int step = to > from ? 1 : -1;
        for (int row = from; row != to; row += step) {
            pollara::MoveMessage(m_displayLock, *m_display, row, row + step);
            // Selection and change mark follow each exchange, not just the last, so they fit the
            // list even if a later exchange throws.
            Select(row + step);
            Changed();
        }
        m_messageList->Reload();
        emit ActiveRowChanged(m_activeRow);
        RefreshMessageEditor();
    });
}

void TMessageEditor::PlayDurationEdited(const QString& text) {
    if (!m_selected) return;
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    // Runs while the user is still typing, so an empty field, letters, 0 or 100 are passed over
    // without a message and the stored value stays. Accepted values are 1 to 99, which also fit
    // the uint8_t field.
    if (!ok || seconds <= 0 || seconds > 99) return;
    TDistributionMessage* message = m_selected;
    if (message->PlayDuration == seconds) return;
    EditUnderDisplayLock(m_displayLock, [&] { message->PlayDuration = uint8_t(seconds); });
    // Keeps the view state in step without sending ViewChanged, so the field is not redrawn under
    // the user's typing.
    m_view.PlayDuration = QString::number(seconds);
    Changed();
}

// The row is stored unchecked; a row outside the line does no harm, as Section and DeleteSection
// test it when it is used.
void TMessageEditor::SetCurrentSectionRow(int line, int row) {
    if (line < 0 || line > 1) return;
    m_sectionRow[std::size_t(line)] = row;
}

void TMessageEditor::AddSection(int line) {
    TDistMsgLine* l = Line(line);
    if (!l || int(l->Sections.size()) >= kMaxSectionsPerLine) return;
    Guard(msgtext::AddSectionFailed, false, [this, l, line] {
        m_menuLine = line;
        auto section = std::make_unique<TDistMsgLineSection>();
        section->DisplayVariable.DisplayVariable = QStringLiteral("I");
        // Taken before the section is added, so the numbers count from 1: the third section of a
        // line gets 3.
        section->Number = uint8_t(l->Sections.size() + 1);
        int width = 0;
        // The new section takes what is left of the line: next to sections of 8 and 5 characters
        // it gets 20 - 13 = 7. The inner Guard lets the add go on with width 0 if the calculation
        // fails.
        Guard(msgtext::RemainingCharsFailed, false, [&] { width = RemainingChars(*l); });
        section->NumberOfChars = uint8_t(width);
        pollara::AddSection(m_displayLock, *l, std::move(section));
        const int rows = int(l->Sections.size());
        m_sectionRow[std::size_t(line)] = rows - 1;
        m_view.DeleteSectionEnabled[std::size_t(line)] = true;
        m_view.AddSectionEnabled[std::size_t(line)] = rows < kMaxSectionsPerLine;
        Changed();
        m_lines[std::size_t(line)]->Reload();
        m_messageList->Repaint();
        emit CurrentSectionRowChanged(line, rows - 1);
        emit ViewChanged();
    });
}

// SectionCount is 0 while the editor is cleared, so nothing is deleted then even if a row is still
// remembered.
void TMessageEditor::DeleteCurrentSection(int line) {
    if (SectionCount(line) > 0 && CurrentSectionRow(line) >= 0)
        DeleteSection(line, CurrentSectionRow(line));
}

void TMessageEditor::DeleteSection(int line, int row) {
    TDistMsgLine* l = Line(line);
    if (!l || row < 0 || row >= int(l->Sections.size())) return;
    m_menuLine = line;
    if (!m_prompts.ConfirmYes(msgtext::DeleteSectionQuestion)) return;
    Guard(msgtext::DeleteFailed, true, [this, l, line, row] {
        pollara::DeleteSection(m_displayLock, *l, row);
        const int rows = int(l->Sections.size());
        // The section that moves up becomes current, or the one before it at the end of the line.
        // Deleting the only section gives min(0, -1) = -1, no current row.
        m_sectionRow[std::size_t(line)] = qMin(row, rows - 1);
        m_view.DeleteSectionEnabled[std::size_t(line)] = rows > 0;
        // Needs no count: one section has just gone, so the line is below its limit.
        m_view.AddSectionEnabled[std::size_t(line)] = true;
        m_lines[std::size_t(line)]->Reload();
        Changed();
        m_messageList->Repaint();
        emit CurrentSectionRowChanged(line, m_sectionRow[std::size_t(line)]);
        emit ViewChanged();
    });
}

bool TMessageEditor::SetSectionType(int line, int row, const QString& typeText) {
    TDistMsgLineSection* section = Section(line, row);
    if (!section) return false;
    // Any text other than the "Text" caption selects a variable section.
    const uint8_t type = typeText == msgtext::Text ? stText : stVariable;
    if (section->Type == type) return true;
    bool done = false;
    Guard(msgtext::SectionEditFailed, true, [&] {
        EditUnderDisplayLock(m_displayLock, [&] { section->Type = type; });
        done = true;
    });
    // Guard has already reported the failure; returning here keeps an edit that did not happen
    // from being announced or marked.
    if (!done) return false;
    // The "Value" cell gets or loses its button at once.
    Guard(msgtext::ValueCellFailed, true, [&] {
        const QModelIndex first = m_lines[std::size_t(line)]->index(row, 0);
        const QModelIndex last = m_lines[std::size_t(line)]->index(row, 3);
        emit m_lines[std::size_t(line)]->dataChanged(first, last);
    });
    m_messageList->Repaint();
    Changed();
    return true;
}

// An empty cell means width 0. More than two characters are refused, even "007", so the width is
// at most 99 and fits its uint8_t field.
bool TMessageEditor::SetSectionChars(int line, int row, const QString& charsText) {
    TDistMsgLineSection* section = Section(line, row);
    if (!section) return false;
    const QString text = charsText.trimmed();
    int width = 0;
    if (!text.isEmpty()) {
        bool ok = false;
        width = text.toInt(&ok);
        if (!ok || width < 0 || text.size() > 2) return false;
    }
    const TDistMsgLine* l = Line(line);
    int others = 0;
    // Leaves out the section being edited, since its old width is about to be replaced. If the
    // others take 12 of 20 characters, 8 is accepted and 9 is refused.
    for (const auto& other : l->Sections)
        if (other.get() != section) others += other->NumberOfChars;
    if (others + width > kMessageLineWidth) {
        m_prompts.Information(msgtext::TooManyChars);
        return false;
    }
    if (section->NumberOfChars == width) return true;
    bool done = false;
    Guard(msgtext::SectionEditFailed, true, [&] {
        // Only the width changes: a text longer than the new width stays stored in full.
        EditUnderDisplayLock(m_displayLock, [&] { section->NumberOfChars = uint8_t(width); });
        done = true;
    });
    if (!done) return false;
    emit m_lines[std::size_t(line)]->dataChanged(m_lines[std::size_t(line)]->index(row, 0),
                                                 m_lines[std::size_t(line)]->index(row, 3));
    m_messageList->Repaint();
    Changed();
    return true;
}

// Returns true for an unchanged text without marking the environment, and false for a variable
// section, whose value comes from the menu.
bool TMessageEditor::SetSectionText(int line, int row, const QString& text) {
    TDistMsgLineSection* section = Section(line, row);
    if (!section || section->Type != stText) return false;
    // A text wider than the section is not stored; the section keeps its text.
    if (text.size() > section->NumberOfChars) return false;
    if (section->TextValue == text) return true;
    // The display would show "?" for a character outside its code page.
    if (const QString problem = Cp1252Refusal(QStringLiteral("section text"), text);
        !problem.isEmpty()) {
        m_prompts.Information(problem);
        return false;
    }
    bool done = false;
    Guard(msgtext::SectionEditFailed, true, [&] {
        EditUnderDisplayLock(m_displayLock, [&] { section->TextValue = text; });
        done = true;
    });
    if (!done) return false;
    const QModelIndex cell = m_lines[std::size_t(line)]->index(row, 3);
    emit m_lines[std::size_t(line)]->dataChanged(cell, cell);
    m_messageList->Repaint();
    Changed();
    return true;
}

TVariablesMenu TMessageEditor::OpenVariablesMenu(int line) {
    // Remembers the line for the menu choice that follows, because the assign methods are not told
    // which line they work on. The mask keeps it at 0 or 1.
    m_menuLine = line & 1;
    TVariablesMenu menu;
    try {
        menu = BuildVariablesMenu(m_workspace.Environment.AcqDisplays);
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, msgtext::MenuBuildFailed,
                      QString::fromLocal8Bit(failure.what()) + QStringLiteral(": "), false);
    }
    // After a failed build this is an empty menu, not an error the caller has to handle.
    return menu;
}

// Combines the remembered line with that line's current row at the time of the choice. With no
// current section the result is null, and the assign methods do nothing.
TDistMsgLineSection* TMessageEditor::MenuSection() const {
    return Section(m_menuLine, CurrentSectionRow(m_menuLine));
}

void TMessageEditor::AssignVariable(int type, int index, int tag) {
    TDistMsgLineSection* section = MenuSection();
    if (!section || type < 0 || type >= kAcqTypeCount) return;
    try {
        const TAcqDisplayList& list = m_workspace.Environment.AcqDisplays[std::size_t(type)];
        if (index < 0 || index >= int(list.size())) return;
        // The section stores the display's address, not its place in the list. Address and code
        // are worked out before the lock is taken, so a failure here leaves the section untouched.
        const QString address = list[std::size_t(index)]->Snapshot().DisplayAddress;
        const QString code = VariableCodeOfTag(tag);
        EditUnderDisplayLock(m_displayLock, [&] {
            TDisplayVariable& variable = section->DisplayVariable;
            variable.DisplayType = uint8_t(type);
            variable.DisplayAddress = address;
            variable.DisplayVariable = code;
            // Comes last because the caption is built from the variable itself, which must already
            // hold its new values.
            variable.Caption = VariableCaption(variable);
        });
        // Shows the new caption in the tables and hands the current section rows back, so the same
        // section stays current for another choice.
        ReloadTables();
        Changed();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, msgtext::AssignVariableFailed,
                      QString::fromLocal8Bit(failure.what()) + QStringLiteral(": "), false);
    }
}

// Shared by the two menu entries that belong to no acquisition display, so there is no list index
// to check.
void TMessageEditor::AssignCode(const QString& code, const QString& failurePrefix) {
    TDistMsgLineSection* section = MenuSection();
    if (!section) return;
    Guard(failurePrefix, true, [&] {
        // The type and address stay: only the code changes.
        EditUnderDisplayLock(m_displayLock, [&] {
            section->DisplayVariable.DisplayVariable = code;
            section->DisplayVariable.Caption = VariableCaption(section->DisplayVariable);
        });
        ReloadTables();
        Changed();
    });
}

void TMessageEditor::AssignCurrentTime() {
    AssignCode(QStringLiteral("H"), msgtext::AssignTimeFailed);
}

void TMessageEditor::AssignCurrentDate() {
    AssignCode(QStringLiteral("G"), msgtext::AssignDateFailed);
}

} // namespace pollara
