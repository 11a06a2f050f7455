/*
 * Builds the frame for a message display's current message and supplies the values its variable
 * sections show. BuildW400Frame asks BuildMessageLine for each line; that walks the sections,
 * finds the acquisition display a variable names and fetches its value through GetVariableValue.
 * The inner helpers throw, while GetVariableValue and BuildMessageLine catch, report one line to
 * the context's sink and return an empty text. A value that can't be read therefore blanks only
 * its own section, but a failed display lookup costs the whole line.
 */
#include "fieldcomm/MessageProtocol.h"

#include "model/Cp1252.h"
#include "model/NumberText.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace pollara {

namespace {

const QString kLineErrorPrefix = QStringLiteral(
    "Msg Send Thread An error occurred while trying to build an W400 message line: ");
const QString kVariableErrorPrefix =
    QStringLiteral("Msg Send Thread An error occurred while trying to get a variable from an Tarsa "
                   "series display: ");

void Report(const MessageBuildContext& context, const QString& text) {
    if (context.LogError) context.LogError(text);
}

// The message travels as UTF-8 inside the exception, and the catching functions turn it back with
// fromStdString, so accented characters in an address survive.
[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Base 10 is fixed, so leading zeros do not switch to octal: "010" is 10. Blanks around the number
// are accepted, but an empty address throws like any other text that is not a number.
long long AddressNumber(const QString& address) {
    bool ok = false;
    const long long number = address.trimmed().toLongLong(&ok, 10);
    if (!ok) Fail(QStringLiteral("'%1' is not a valid integer value").arg(address));
    return number;
}

// The date and time codes come before the null check because they need no display; with no display
// every other code gives an empty text.
QString VariableValueOrThrow(const TTarsaSeriesDisplay* acqDisplay, const QString& code,
                             const MessageBuildContext& context) {
    if (code == QLatin1String("G"))
        return TrimControls(SystemShortDateText(FromDateTime(context.Now).date()));
    if (code == QLatin1String("H"))
        return TrimControls(SystemLongTimeText(FromDateTime(context.Now).time()));
    if (!acqDisplay) return {};

    // The poll thread writes live values under FieldLock; copy what is needed under it.
    std::unique_lock lock(acqDisplay->FieldLock);
    if (code == QLatin1String("J")) return TrimControls(acqDisplay->UserDefinedValue);
    const int index = LiveValueIndex(code);
    if (index < 0) return {}; // "I" and unknown codes
    const QString stored = acqDisplay->LiveValues[index];
    if (index != 6 || stored.isEmpty()) return TrimControls(stored);

    // Efficiency: shown as stored when the display already computes it, else scaled here.
    if (acqDisplay->ProdMonIsEfficiency) return stored;
    // These fields are read under the same lock as the stored value so that they belong together.
    // The lock can then go, since parsing and formatting use only the copies. With a drop-off of 1
    // and 1 decimal, a stored "1234" is divided by 10^2 and becomes 12.34.
    const int decimals = acqDisplay->EfficiencyDropOff + acqDisplay->EfficiencyDecimal;
    lock.unlock();
    const QString trimmed = TrimControls(stored);
    double number = 0;
    if (!ParseNumber(trimmed, number))
        Fail(QStringLiteral("'%1' is not a valid floating point value").arg(trimmed));
    return FormatGeneralNumber(number / std::pow(10.0, decimals));
}

// The result fills the section's width, so the sections after it keep their columns. At width 3,
// "7" becomes two spaces and "7", and "12345" becomes "345". When no display has the address, the
// value stays empty and the section is all spaces.
QString VariableSectionText(const TDistMsgLineSection& section,
                            const MessageBuildContext& context) {
    const TDisplayVariable& variable = section.DisplayVariable;
    const QString& code = variable.DisplayVariable;
    QString value;
    if (code == QLatin1String("G") || code == QLatin1String("H")) {
        value = GetVariableValue(nullptr, code, context);
    } else {
        // This check must precede the indexing below. Its exception is not caught here but in
        // BuildMessageLine, so the line comes out empty.
        if (!context.AcqDisplayLists || variable.DisplayType >= context.AcqDisplayLists->size())
            Fail(QStringLiteral("there is no acquisition display type %1")
                     .arg(variable.DisplayType));
        const TAcqDisplayList& list = (*context.AcqDisplayLists)[variable.DisplayType];
        if (const TTarsaSeriesDisplay* found =
                FindAcqDisplayByAddress(list, variable.DisplayAddress))
            value = GetVariableValue(found, code, context);
    }
    const int width = section.NumberOfChars;
    if (value.size() < width) return PadLeft(value, width);
    return value.right(width); // a long value keeps its last characters
}

// Writes to the display: an index left too high by deleted messages goes back to 0, also when no
// messages are left. Without messages the result is a blank line. The final padding only
// lengthens, so sections that add up to more than the line width are not cut.
QString BuildLineOrThrow(TDistributionDisplay& display, int line,
                         const MessageBuildContext& context) {
    const auto messageCount = int(display.Messages.size());
    if (display.CurrentMessage < 0 || display.CurrentMessage >= messageCount)
        display.CurrentMessage = 0;
    QString text;
    if (messageCount > 0) {
        const TDistributionMessage& message = *display.Messages[display.CurrentMessage];
        if (line < 0 || line >= int(message.Lines.size()))
            Fail(QStringLiteral("the message has no line %1").arg(line));
        for (const auto& section : message.Lines[line]->Sections) {
            // A text section is padded on the right but never cut: at width 4, "AB" gains two
            // spaces and "ABCDE" stays whole, unlike a variable, which is shortened to its width.
            // Other section types add nothing.
            if (section->Type == stVariable)
                text += VariableSectionText(*section, context);
            else if (section->Type == stText)
                text += section->TextValue.leftJustified(section->NumberOfChars, u' ');
        }
    }
    return text.leftJustified(kMessageLineWidth, u' ');
}

// Kept apart from the letters and digits that follow it: in a single literal, "\x1b1F" would be
// read as one long hex escape.
const QByteArray kEsc("\x1b");

} // namespace

QString PadLeft(const QString& text, int width) {
    return text.rightJustified(width, u' ');
}

// Goes by character code, not by what Qt counts as white space, so a control code such as 1 is
// removed and a no-break space (160) stays. A text made only of such characters becomes empty.
QString TrimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

QString GetVariableValue(const TTarsaSeriesDisplay* acqDisplay, const QString& code,
                         const MessageBuildContext& context) {
    try {
        return VariableValueOrThrow(acqDisplay, code, context);
    } catch (const std::exception& failure) {
        Report(context, kVariableErrorPrefix + QString::fromStdString(failure.what()));
        return {};
    }
}

const TTarsaSeriesDisplay* FindAcqDisplayByAddress(const TAcqDisplayList& list,
                                                   const QString& address) {
    // The variable's address is read as a number only when there is a display to compare it
    // with: in an empty list nothing matches, whatever the address.
    if (list.empty()) return nullptr;
    const long long wanted = AddressNumber(address);
    for (const auto& display : list) {
        QString displayAddress;
        {
            // Only the copy is made under the lock; the conversion, which may throw, runs after it
            // is released. An unreadable address ends the search even if a later display would
            // match.
            std::lock_guard lock(display->FieldLock);
            displayAddress = display->DisplayAddress;
        }
        if (AddressNumber(displayAddress) == wanted) return display.get();
    }
    return nullptr;
}

QString BuildMessageLine(TDistributionDisplay& display, int line,
                         const MessageBuildContext& context) {
    try {
        return BuildLineOrThrow(display, line, context);
    } catch (const std::exception& failure) {
        Report(context, kLineErrorPrefix + QString::fromStdString(failure.what()));
        return {};
    }
}

// Nothing separates the two lines, so the padding of the top line is what sets where the bottom
// line begins. The address stands between the first escape and the "A": "001" gives ESC, "001A".
QByteArray W400Frame::Bytes() const {
    QByteArray bytes;
    // Texts go out in the code page the environment file keeps them in ("€", dashes and
    // curly quotes are single bytes there).
    bytes += kEsc;
    AppendCp1252(bytes, Address);
    bytes += "A";
    bytes += kEsc + "1F";
    bytes += kEsc + "-B";
    bytes += kEsc + "-b";
    bytes += kEsc + "0;3H";
    bytes += kEsc + "1i";
    AppendCp1252(bytes, TopLine);
    AppendCp1252(bytes, BottomLine);
    bytes += '\r';
    return bytes;
}

QString W400Frame::Readable() const {
    return QStringLiteral("W400 ") + Address + QStringLiteral(" | ") + TopLine +
           QStringLiteral(" | ") + BottomLine;
}

// The frame holds its own copies, so it can be sent after DisplayLock is released. The lock must
// cover both calls, or the two lines could come from different messages.
W400Frame BuildW400Frame(TDistributionDisplay& display, const MessageBuildContext& context) {
    W400Frame frame;
    frame.Address = display.DisplayAddress;
    frame.TopLine = BuildMessageLine(display, 0, context);
    frame.BottomLine = BuildMessageLine(display, 1, context);
    return frame;
}

} // namespace pollara
