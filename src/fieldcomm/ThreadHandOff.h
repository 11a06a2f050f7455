#pragma once
// Work handed from one thread to another thread's event loop. Qt orders the hand-off with its
// own lock of the event queue, which ThreadSanitizer cannot see (Qt is not built with it), so
// every such hand-off of this program also passes HandOffLock, which it can: what the poster
// did before posting happens before the call on the other thread (and before the call's
// destruction there, also when it is dropped unrun), and for a blocking hand-off what the call
// did happens before the poster goes on. It costs one uncontended lock per hand-off.
//
//     PostToThreadOf(window, [text] { window->Show(text); });   // from a worker thread
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace pollara {

inline std::recursive_mutex& HandOffLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace handoff {
// The call as posted: taken up under HandOffLock, and destroyed after passing it.
template <typename Call> class THandedOff {
  public:
    explicit THandedOff(Call call) : m_call(std::move(call)) {}
    THandedOff(THandedOff&& other) noexcept : m_call(std::move(other.m_call)) {}
    THandedOff(const THandedOff&) = delete;
    THandedOff& operator=(const THandedOff&) = delete;
    THandedOff& operator=(THandedOff&&) = delete;
    ~THandedOff() { std::lock_guard passed(HandOffLock()); }
    void operator()() {
        { std::lock_guard passed(HandOffLock()); }
        m_call();
    }

  private:
    Call m_call;
};

// Set once a blocking hand-off's call has run, or was dropped unrun.
struct TDone {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    void Set() {
        std::lock_guard lock(Lock);
        Done = true;
        Changed.notify_all();
    }
    void Wait() {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return Done; });
    }
};
// Sets its TDone when destroyed, whether its call ran or not.
class TDoneSignal {
  public:
    explicit TDoneSignal(std::shared_ptr<TDone> done) : m_done(std::move(done)) {}
    TDoneSignal(TDoneSignal&& other) noexcept : m_done(std::move(other.m_done)) {}
    TDoneSignal(const TDoneSignal&) = delete;
    TDoneSignal& operator=(const TDoneSignal&) = delete;
    TDoneSignal& operator=(TDoneSignal&&) = delete;
    ~TDoneSignal() {
        if (m_done) m_done->Set();
    }

  private:
    std::shared_ptr<TDone> m_done;
};
} // namespace handoff

// Queues `call` to the thread of `context`; dropped when `context` goes first. From any thread.
template <typename Call> bool PostToThreadOf(QObject* context, Call call) {
    if (!context) return false;
    std::lock_guard posting(HandOffLock());
    return QMetaObject::invokeMethod(context, handoff::THandedOff<Call>(std::move(call)),
                                     Qt::QueuedConnection);
}

// Runs `call` on the thread of `context` and waits for it (directly when already there); also
// returns when `context` goes before the call is taken up. The thread of `context` must not be
// waiting for the caller.
template <typename Call> void RunOnThreadOfAndWait(QObject* context, Call call) {
    if (!context || QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    // Heard through a lock the sanitizer sees, not Qt's semaphore: what the call did happens
    // before this thread goes on.
    auto done = std::make_shared<handoff::TDone>();
    PostToThreadOf(context, [signal = handoff::TDoneSignal(done), &call]() mutable { call(); });
    done->Wait();
}

} // namespace pollara
