// The message editor's plain rules: the preview of a message, the characters left on a
// line, the captions of variables and the variables menu.
#include "workspace/MessageEditor.h"

#include "model/RecordEdits.h"
#include "storage/Prompts.h"
#include "workspace/MessageModels.h"
#include "workspace/Workspace.h"

#include <exception>

namespace pollara {

// The number is printed as given, so a zero-based row needs one added to agree with the "#" column
// of the list.
QString msgtext::DeleteMessageQuestion(int row) {
    return QStringLiteral("Are you sure you want to delete message # ") + QString::number(row);
}

// ------------------------------------------------------------------------------ plain rules

QString MessagePreview(const TDistributionMessage& message) {
    // Each section takes up its full width: a text "AB" of width 4 followed by a variable of width
    // 3 gives "AB  ^^^". Text longer than its section is cut, so it can't push the later sections
    // to the right.
    QString preview;
    for (std::size_t line = 0; line < message.Lines.size(); ++line) {
        for (const auto& section : message.Lines[line]->Sections) {
            const int width = section->NumberOfChars;
            if (section->Type == stVariable)
                preview += QString(width, u'^');
            else if (section->Type == stText)
                preview += section->TextValue.left(width).leftJustified(width, u' ');
        }
        // Padding puts the second line at a fixed column. When the first line fills its width to
        // the last character, one extra blank keeps the two lines apart; that blank then counts
        // toward the double width the second line is padded to.
        if (line == 0) {
            preview = preview.leftJustified(kMessageLineWidth, u' ');
            if (!preview.endsWith(u' ')) preview += u' ';
        } else if (line == 1) {
            preview = preview.leftJustified(2 * kMessageLineWidth, u' ');
        }
    }
    return preview.left(kPreviewMaxLength);
}

int RemainingChars(const TDistMsgLine& line) {
    // Sections of every type use up width. An overfull line reports 0 left, not a negative number.
    int used = 0;
    for (const auto& section : line.Sections)
        used += section->NumberOfChars;
    return qMax(0, kMessageLineWidth - used);
}

QString VariableCaption(const TDisplayVariable& variable) {
    return variable.DisplayAddress + QStringLiteral(" - ") + VariableName(variable.DisplayVariable);
}

QString VariableCodeOfTag(int tag) {
    // Tags 1 to 15 become one hexadecimal digit, so 10 gives "A" and 15 gives "F". Tag 0, carried
    // by "Display Value", and tags without a code, such as 16, give an empty string.
    if (tag == 0) return {};
    if (tag >= 1 && tag <= 15) return QString::number(tag, 16).toUpper();
    switch (tag) {
    case 17:
        return QStringLiteral("H");
    case 18:
        return QStringLiteral("I");
    case 19:
        return QStringLiteral("J");
    default:
        return {};
    }
}

namespace {

// Must stay equal to the tag that VariableCodeOfTag turns into "J".
constexpr int kUserDefinedTag = 19;

TVariableMenuItem Item(const char* caption, int tag) {
    return {QString::fromLatin1(caption), tag, {}};
}

} // namespace

const std::vector<TVariableMenuItem>& VariableItemsOfType(int type) {
    // The position in the array is the display type, so the lists have to keep the order of the
    // type numbers. They are built on the first call and shared afterwards.
    static const std::array<std::vector<TVariableMenuItem>, kAcqTypeCount> items = {{
        {Item("Count", 2), Item("Rate", 3), Item("Minimum Rate", 4), Item("Maximum Rate", 5),
         Item("Display Value", 0)},
        {Item("Count", 2), Item("Rate", 3), Item("Minimum Rate", 4), Item("Maximum Rate", 5),
         Item("Down Time", 1), Item("Display Value", 0)},
        {Item("Timer Value", 1), Item("Display Value", 0)},
        {Item("Clock Time", 15), Item("Display Value", 0)},
        {Item("Parallel Value", 10), Item("Display Value", 0)},
        {Item("Analog Value", 7), Item("Minimum Analog", 8), Item("Maximum Analog", 9),
         Item("Display Value", 0)},
        {Item("Count", 2), Item("Rate", 3), Item("Efficiency", 6), Item("Pace Count", 11),
         Item("Avg. Rate", 12), Item("Difference", 14), Item("Display Value", 0)},
    }};
    // A type out of range falls to the nearest end: -1 gets the first list, and a number too high
    // gets the last.
    return items[std::size_t(qBound(0, type, kAcqTypeCount - 1))];
}

QString VariablesMenuTypeCaption(int type) {
    return AcqTypeBoxLabel(type);
}

TVariablesMenu BuildVariablesMenu(const TAcqDisplayLists& lists) {
    // The tag means something different on each level: the display type at the top, the position
    // in that type's list below it, and the variable's tag in the innermost items.
    TVariablesMenu menu;
    for (int type = 0; type < kAcqTypeCount; ++type) {
        TVariableMenuItem top{VariablesMenuTypeCaption(type), type, {}};
        const TAcqDisplayList& list = lists[std::size_t(type)];
        for (std::size_t index = 0; index < list.size(); ++index) {
            // Address, name and the user-defined flag are taken from the same snapshot.
            const TTarsaSeriesDisplayFields display = list[index]->Snapshot();
            TVariableMenuItem item{display.DisplayAddress + QStringLiteral(" - ") +
                                       display.DisplayName,
                                   int(index), VariableItemsOfType(type)};
            // The item holds its own copy of the type's list, so the extra entry doesn't reach the
            // shared one or other displays.
            if (display.HasUserDefinedDisplay)
                item.Items.push_back(Item("User Defined", kUserDefinedTag));
            top.Items.push_back(std::move(item));
        }
        menu.Types.push_back(std::move(top));
    }
    return menu;
}

} // namespace pollara
