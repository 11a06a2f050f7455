/*
 * Joins the parts as they are, so a prefix must bring its own separator.
 */
#include "model/FailureText.h"

namespace pollara {

QString FailureText(const QString& prefix, const QString& message, bool withAdvice) {
    QString text = prefix + message;
    if (withAdvice) text += QStringLiteral(": ") + ErrorAdvice;
    return text;
}

} // namespace pollara
