/*
 * Runs blocking work on a second thread while the caller sits in a local event loop, and carries
 * calls back to the thread an object lives on. That loop serves the blocking calls of
 * CallOnThreadOf, so a prompt raised by the work through TThreadPrompts halts the worker until the
 * caller's thread has shown it.
 */
#include "app/BackgroundWork.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <thread>

namespace pollara {

void RunInBackground(const std::function<void()>& work) {
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so that work ending before exec() starts still ends the loop; a direct quit at
        // that moment would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The caller has locked its window; paint, timers and the worker's calls come through.
    loop.exec();
    // The join comes before the read of failure, which the worker writes.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void CallOnThreadOf(QObject* context, const std::function<void()>& call) {
    // A blocking queued call to the current thread would deadlock.
    if (!context || QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(context, call, Qt::BlockingQueuedConnection);
}

void TThreadPrompts::Information(const QString& text) {
    CallOnThreadOf(m_context, [&] { m_target.Information(text); });
}

void TThreadPrompts::Warning(const QString& text) {
    CallOnThreadOf(m_context, [&] { m_target.Warning(text); });
}

PromptAnswer TThreadPrompts::Confirm(const QString& text) {
    PromptAnswer answer = PromptAnswer::Cancel;
    CallOnThreadOf(m_context, [&] { answer = m_target.Confirm(text); });
    return answer;
}

} // namespace pollara
