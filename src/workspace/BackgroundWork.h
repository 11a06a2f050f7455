#pragma once
// Calls from a line's thread (a job of its owner, LineOwner.h) into objects of the window's
// thread: prompts (TThreadPrompts) and page updates (CallOnThreadOf) are carried out there
// while the job waits. The window's thread never waits for the line, so its own event loop
// serves them.
#include "storage/Prompts.h"

#include <QObject>

#include <functional>

namespace pollara {

// Runs `call` on the thread of `context` and waits for it (directly when already there).
void CallOnThreadOf(QObject* context, const std::function<void()>& call);

// Shows every prompt through `target` on the thread of `context`, whichever thread asks.
class TThreadPrompts : public TPrompts {
  public:
    TThreadPrompts(TPrompts& target, QObject* context) : m_target(target), m_context(context) {}
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    PromptAnswer Confirm(const QString& text) override;

  private:
    TPrompts& m_target;
    QObject* m_context;
};

} // namespace pollara
