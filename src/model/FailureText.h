#pragma once
// The uniform text of a failure report, shared by the protocol pieces that hand finished
// warnings up (the record fill) and the prompts that show them.
#include <QString>

namespace pollara {

// Appended to most reports of unexpected failures (two blanks after "application.").
inline const QString ErrorAdvice = QStringLiteral(
    "Please try to save the current state of your environment and then shut down and restart "
    "the application.  Contact Halcyra and inform them of the error you encountered.");

// prefix (it ends in ": ") + the failure's message, and ": " + ErrorAdvice where the
// operation asks for it.
QString FailureText(const QString& prefix, const QString& message, bool withAdvice);

} // namespace pollara
