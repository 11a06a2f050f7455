/*
 * Carries calls and prompts over to the thread of a context object and blocks the caller until
 * they are done.
 */
#include "workspace/BackgroundWork.h"

#include "fieldcomm/ThreadHandOff.h"

#include <QMetaObject>
#include <QThread>

namespace pollara {

void CallOnThreadOf(QObject* context, const std::function<void()>& call) {
    RunOnThreadOfAndWait(context, [&call] { call(); });
}

void TThreadPrompts::Information(const QString& text) {
    CallOnThreadOf(m_context, [&] { m_target.Information(text); });
}

void TThreadPrompts::Warning(const QString& text) {
    CallOnThreadOf(m_context, [&] { m_target.Warning(text); });
}

PromptAnswer TThreadPrompts::Confirm(const QString& text) {
    // The lambda writes this local by reference, which works because CallOnThreadOf returns only
    // after the call.
    PromptAnswer answer = PromptAnswer::Cancel;
    CallOnThreadOf(m_context, [&] { answer = m_target.Confirm(text); });
    return answer;
}

} // namespace pollara
