#pragma once
// Every question and notice the program puts to the user goes through TPrompts, so that the
// workspace logic runs without a window: the program answers with message boxes.
#include "model/FailureText.h"

#include <QString>
#include <QStringList>

#include <exception>

namespace pollara {

enum class PromptAnswer { Yes, No, Cancel };

class TPrompts {
  public:
    virtual ~TPrompts() = default;
    // A refusal of user input or a plain notice: one "OK" button.
    virtual void Information(const QString& text) = 0;
    // An unexpected failure: a warning box with one "OK" button.
    virtual void Warning(const QString& text) = 0;
    // A question with Yes, No and Cancel; only Yes lets the caller go on.
    virtual PromptAnswer Confirm(const QString& text) = 0;

    bool ConfirmYes(const QString& text) { return Confirm(text) == PromptAnswer::Yes; }
};

// The uniform failure report: a warning with FailureText (model/FailureText.h).
void ReportFailure(TPrompts& prompts, const QString& prefix, const QString& message,
                   bool withAdvice);
void ReportFailure(TPrompts& prompts, const QString& prefix, const std::exception& failure,
                   bool withAdvice);

} // namespace pollara
