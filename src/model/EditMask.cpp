/*
 * Turns an edit mask into a list of positions, and derives from that list a Qt input mask for
 * typing and a regular expression for the final check. Text then passes through the same list in
 * both directions: ShownText lays a stored value out over the positions, and FieldText reads it
 * back. Everything relies on one position per shown character, so markers such as "!" and ">"
 * never become positions. A mask without positions lets text through unchanged.
 */
#include "model/EditMask.h"

#include <QRegularExpression>

namespace pollara {

namespace {

using Kind = TEditMaskPosition::PositionKind;

// Characters with a meaning of their own in a Qt input mask; as literals they need "\".
const QString kQtMaskSpecials = QStringLiteral("AaNnXx90Dd#HhBb<>!\\[]{};");

// The digit codes swap meaning between the two syntaxes: a required digit is "0" in our masks but
// "9" in Qt's, and the optional one the reverse.
QString QtMaskCharacter(const TEditMaskPosition& p) {
    switch (p.Kind) {
    case Kind::AnyChar:
        return p.Required ? QStringLiteral("X") : QStringLiteral("x");
    case Kind::Digit:
        return p.Required ? QStringLiteral("9") : QStringLiteral("0");
    case Kind::DigitOrSign:
        return QStringLiteral("#");
    case Kind::Letter:
        return p.Required ? QStringLiteral("A") : QStringLiteral("a");
    case Kind::LetterOrDigit:
        return p.Required ? QStringLiteral("N") : QStringLiteral("n");
    case Kind::Literal:
        break;
    }
    return kQtMaskSpecials.contains(p.Character) ? QStringLiteral("\\") + p.Character
                                                 : QString(p.Character);
}

// Gives the expression for one shown character. An optional position also takes the blank
// character, which is escaped because a blank such as "]" or "^" would otherwise change the class.
// With "_" as blank, "0" gives [0-9] and "9" gives [0-9_].
QString PatternOf(const TEditMaskPosition& p, QChar blank) {
    if (p.Kind == Kind::Literal) return QRegularExpression::escape(QString(p.Character));
    const QString blankClass = p.Required ? QString() : QRegularExpression::escape(QString(blank));
    switch (p.Kind) {
    case Kind::AnyChar:
        return p.Required ? QStringLiteral("[^") + QRegularExpression::escape(QString(blank)) + u']'
                          : QStringLiteral(".");
    case Kind::Digit:
        return QStringLiteral("[0-9") + blankClass + u']';
    case Kind::DigitOrSign:
        return QStringLiteral("[0-9+\\-") + blankClass + u']';
    case Kind::Letter:
        return QStringLiteral("[A-Za-z") + blankClass + u']';
    case Kind::LetterOrDigit:
        return QStringLiteral("[A-Za-z0-9") + blankClass + u']';
    case Kind::Literal:
        break;
    }
    return {};
}

// Upper and lower case of the same letter differ only in Required. On false, p is left alone and
// the caller treats the character as a literal.
bool PositionOf(QChar c, TEditMaskPosition& p) {
    switch (c.unicode()) {
    case u'0':
        p = {Kind::Digit, true, {}};
        return true;
    case u'9':
        p = {Kind::Digit, false, {}};
        return true;
    case u'#':
        p = {Kind::DigitOrSign, false, {}};
        return true;
    case u'C':
        p = {Kind::AnyChar, true, {}};
        return true;
    case u'c':
        p = {Kind::AnyChar, false, {}};
        return true;
    case u'L':
        p = {Kind::Letter, true, {}};
        return true;
    case u'l':
        p = {Kind::Letter, false, {}};
        return true;
    case u'A':
        p = {Kind::LetterOrDigit, true, {}};
        return true;
    case u'a':
        p = {Kind::LetterOrDigit, false, {}};
        return true;
    default:
        return false;
    }
}

} // namespace

// Reads the positions up to the first unescaped ";", then the two optional fields, and only then
// builds what depends on the blank character. "!000:00:00.99" gives 12 positions, LeadingBlanks
// and the Qt mask "999:99:99.00;_". Case markers go only into the Qt mask, so Accepts() does not
// check upper or lower case.
TEditMask ParseEditMask(const QString& mask) {
    TEditMask result;
    QString caseChanges; // Qt case markers waiting for the next position
    qsizetype i = 0;
    const qsizetype n = mask.size();
    auto add = [&](const TEditMaskPosition& p) {
        result.Positions.push_back(p);
        result.QtInputMask += caseChanges + QtMaskCharacter(p);
        caseChanges.clear();
    };
    for (; i < n && mask[i] != u';'; ++i) {
        const QChar c = mask[i];
        TEditMaskPosition p;
        // Tested first so that an escaped marker or ";" stays a literal. A backslash at the very
        // end has nothing to escape and becomes a literal itself.
        if (c == u'\\' && i + 1 < n) {
            add({Kind::Literal, false, mask[++i]});
        } else if (c == u'!') {
            result.LeadingBlanks = true;
        } else if (c == u'<' && i + 1 < n && mask[i + 1] == u'>') {
            caseChanges += u'!'; // Qt's "case change off"
            ++i;
        } else if (c == u'<' || c == u'>') {
            caseChanges += c;
        } else if (c == u'_') {
            add({Kind::Literal, false, u' '});
        } else if (PositionOf(c, p)) {
            add(p);
        } else {
            add({Kind::Literal, false, c});
        }
    }
    result.QtInputMask += caseChanges;
    if (i < n) { // the two fields after the positions
        // For "ccccc;0; " the rest is "0; ": keep is "0", so literals are left out, and the blank
        // becomes a space. With nothing after the second ";" the default blank stays.
        const QString rest = mask.mid(i + 1);
        const qsizetype second = rest.indexOf(u';');
        const QString keep = second < 0 ? rest : rest.left(second);
        result.KeepLiterals = keep != QStringLiteral("0");
        if (second >= 0 && second + 1 < rest.size()) result.Blank = rest[second + 1];
    }
    // A mask of markers alone, such as ">", has no positions and must end as a free text field, so
    // the markers already collected are dropped.
    if (result.Positions.empty()) {
        result.QtInputMask.clear();
        return result;
    }
    result.QtInputMask += u';' + QString(result.Blank);
    QString pattern;
    for (const TEditMaskPosition& p : result.Positions)
        pattern += PatternOf(p, result.Blank);
    result.Pattern = QRegularExpression::anchoredPattern(pattern);
    return result;
}

bool TEditMask::Accepts(const QString& shownText) const {
    if (Positions.empty()) return true;
    // The option lets "." match line breaks too, so an optional any-character position really
    // takes any character.
    const QRegularExpression expression(Pattern, QRegularExpression::DotMatchesEverythingOption);
    return expression.match(shownText).hasMatch();
}

QString TEditMask::FieldText(const QString& shownText) const {
    if (Positions.empty()) return shownText;
    QString text;
    for (size_t i = 0; i < Positions.size(); ++i) {
        const TEditMaskPosition& p = Positions[i];
        // A text shorter than the mask reads as if its missing end were blank. Literals are later
        // taken from the mask, not from the text, so the text has to line up with the positions.
        const QChar c = qsizetype(i) < shownText.size() ? shownText[i] : Blank;
        if (p.Kind == Kind::Literal) {
            if (KeepLiterals) text += p.Character;
        } else {
            text += c == Blank ? QChar(u' ') : c;
        }
    }
    return text;
}

QString TEditMask::ShownText(const QString& value) const {
    if (Positions.empty()) return value;
    // The value is cut into the pieces that go between the mask's literals: at each literal
    // that the value itself carries (only when the field keeps literals); a value without
    // them flows through all the open positions in order.
    std::vector<QString> pieces;
    // Each run holds the indexes of the open positions between two literals, so there is one run
    // more than there are literals: "00:00" gives {0,1} and {3,4}. Adjacent literals leave an
    // empty run between them.
    std::vector<std::vector<size_t>> runs(1);
    for (size_t i = 0; i < Positions.size(); ++i) {
        if (Positions[i].Kind == Kind::Literal)
            runs.emplace_back();
        else
            runs.back().push_back(i);
    }
    QString rest = value;
    bool splitAtLiterals = KeepLiterals;
    if (splitAtLiterals) {
        for (const TEditMaskPosition& p : Positions) {
            if (p.Kind != Kind::Literal) continue;
            const qsizetype at = rest.indexOf(p.Character);
            if (at < 0) {
                // If not even the first literal is found, the value is taken as plain characters.
                // If a later one is missing, the pieces cut so far stand: "1:30" in "000:00:00"
                // gives "1" and "30", and the last run stays blank.
                splitAtLiterals = !pieces.empty();
                break;
            }
            pieces.push_back(rest.left(at));
            rest = rest.mid(at + 1);
        }
    }
    if (!splitAtLiterals) {
        pieces.clear();
        std::vector<size_t> all;
        for (const auto& run : runs)
            all.insert(all.end(), run.begin(), run.end());
        // All open positions become one run, so padding applies to the whole value: "730" in
        // "!00:00" is padded to "_730" and shown as "_7:30".
        runs.assign(1, all);
        rest = value;
    }
    pieces.push_back(rest);
    pieces.resize(runs.size());

    QString shown;
    for (const TEditMaskPosition& p : Positions)
        shown += p.Kind == Kind::Literal ? p.Character : Blank;
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::vector<size_t>& run = runs[r];
        // Cutting first keeps the padding from going negative, and padding then makes the piece
        // exactly as long as its run, which the index loop below needs. A long piece loses its
        // end, even with LeadingBlanks.
        QString piece = pieces[r].left(qsizetype(run.size()));
        const qsizetype padding = qsizetype(run.size()) - piece.size();
        if (LeadingBlanks)
            piece = QString(padding, Blank) + piece;
        else
            piece += QString(padding, Blank);
        for (size_t k = 0; k < run.size(); ++k)
            shown[run[k]] = piece[k];
    }
    return shown;
}

} // namespace pollara
