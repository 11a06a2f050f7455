/*
 * Turns a failure, given as text or as an exception, into one warning; the exception form decodes
 * what() as local 8-bit text and passes it to the text form.
 */
#include "storage/Prompts.h"

namespace pollara {

void ReportFailure(TPrompts& prompts, const QString& prefix, const QString& message,
                   bool withAdvice) {
    prompts.Warning(FailureText(prefix, message, withAdvice));
}

void ReportFailure(TPrompts& prompts, const QString& prefix, const std::exception& failure,
                   bool withAdvice) {
    ReportFailure(prompts, prefix, QString::fromLocal8Bit(failure.what()), withAdvice);
}

} // namespace pollara
