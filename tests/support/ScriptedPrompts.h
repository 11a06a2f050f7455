#pragma once
// Prompts of the tests and benchmarks: answers from a script (Yes when the script has run out,
// unless told otherwise) and every text shown kept in order, each prefixed by its kind:
// "I: ", "W: " or "Q: ".
#include "storage/Prompts.h"

#include <deque>

namespace pollara {

class TScriptedPrompts : public TPrompts {
  public:
    std::deque<PromptAnswer> Answers;
    PromptAnswer AnswerWhenEmpty = PromptAnswer::Yes;
    QStringList Shown;

    void Information(const QString& text) override { Shown << QStringLiteral("I: ") + text; }
    void Warning(const QString& text) override { Shown << QStringLiteral("W: ") + text; }
    PromptAnswer Confirm(const QString& text) override {
        Shown << QStringLiteral("Q: ") + text;
        if (Answers.empty()) return AnswerWhenEmpty;
        const PromptAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    // Takes and returns everything shown so far.
    QStringList TakeShown() {
        QStringList shown;
        shown.swap(Shown);
        return shown;
    }
};

} // namespace pollara
