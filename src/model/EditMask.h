#pragma once
// Edit masks in the syntax the settings page and the stored timer formats use ("!00:00",
// "ccccc;0; ", "!000:00:00.99"), turned into something a Qt edit can enforce.
//
// Mask syntax: "0" a required digit, "9" an optional digit, "#" an optional digit or sign,
// "c" any character or blank, "C" any character, "L"/"l" a letter (required/optional),
// "A"/"a" a letter or digit (required/optional), ">" / "<" / "<>" upper, lower, no case
// change for what follows, "!" optional positions show as leading blanks, "\" makes the next
// character a literal, "_" a literal blank, anything else (":", ".") a literal. After the
// first ";" comes "0" when the field's text leaves the literals out (any other character, or
// no such part: it keeps them); after the second ";" the character shown in an empty
// position ("_" when there is none).
//
// A Qt edit gets QtInputMask (QLineEdit::setInputMask) for typing and Pattern (for example
// through a QRegularExpressionValidator on the shown text) or Accepts() for the final check;
// FieldText() turns the shown text into the text the program reads.
#include <QString>

#include <vector>

namespace pollara {

struct TEditMaskPosition {
    enum PositionKind { Literal, AnyChar, Digit, DigitOrSign, Letter, LetterOrDigit };
    PositionKind Kind = Literal;
    bool Required = false; // an empty (blank) position is refused
    QChar Character;       // the literal itself
};

struct TEditMask {
    std::vector<TEditMaskPosition> Positions; // one per character of the shown text
    bool KeepLiterals = true;                 // the field's text includes the literals
    bool LeadingBlanks = false;               // "!": a short text is aligned to the right
    QChar Blank = u'_';                       // shown in an empty position
    QString QtInputMask;                      // same positions in QLineEdit's input mask syntax
    QString Pattern; // anchored regular expression for the whole shown text

    bool IsEmpty() const { return Positions.empty(); }
    // The shown text (every position present, Blank in the empty ones) fits the mask.
    bool Accepts(const QString& shownText) const;
    // The text the program reads: literals left out when the mask says so, empty positions
    // as blanks. Callers trim it.
    QString FieldText(const QString& shownText) const;
    // A value put into the edit: its characters fill the positions, literals of the mask are
    // added, a short value is padded with Blank (in front when LeadingBlanks) and a long one
    // is cut.
    QString ShownText(const QString& value) const;
};

// Reads a mask. An empty mask gives an empty TEditMask (a free text field).
TEditMask ParseEditMask(const QString& mask);

} // namespace pollara
