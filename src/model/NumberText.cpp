#include "model/NumberText.h"

#include <QLocale>

#include <cmath>

namespace pollara {

QString FormatGeneralNumber(double value) {
    if (value == 0) return QStringLiteral("0"); // also folds -0
    QString text = QString::number(value, 'g', 15);
    // Exponent form as the plant's program wrote it: "1E20", "1.5E-7".
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        if (exponent.startsWith(u'+') || negative) exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        text = mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

bool ParseNumber(const QString& text, double& value) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    // The C locale would otherwise take "1,500" for 1500, where a user with a decimal
    // comma meant one and a half.
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double parsed = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

double RoundHalfEven(double value) {
    // std::nearbyint follows the current rounding mode, which is to-nearest-even unless a
    // caller changed it; remainder() gives the same result without relying on that.
    return value - std::remainder(value, 1.0);
}

double RoundToTwoDecimals(double value) {
    return RoundHalfEven(value * 100) / 100;
}

QString NotANumberMessage(const QString& text) {
    return QStringLiteral("The value ") + text + QStringLiteral(" is not a valid number.");
}

} // namespace pollara
