#pragma once
// Blocking work (waits on a line) kept off the thread that paints the windows: the work runs
// on a thread of its own while the calling thread goes on handling its events, and returns
// when the work has ended. Prompts and other calls the work makes into objects of the calling
// thread go through ThreadPrompts / CallOnThreadOf, which the calling thread's event loop
// serves meanwhile.
#include "app/Prompts.h"

#include <QObject>

#include <functional>

namespace pollara {

// Runs `work` on a new thread and handles the calling thread's events until it has ended.
// An exception escaping `work` is passed on to the caller.
void RunInBackground(const std::function<void()>& work);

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
