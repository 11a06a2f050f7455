#include "fieldcomm/PollaraThread.h"

#include "model/DateTime.h"
#include "model/NumberText.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <future>

namespace pollara {

namespace {

constexpr auto kMinimumCycle = std::chrono::milliseconds(100);
constexpr int kCycleFillSleepMs = 100;

} // namespace

TGenericPollaraThread::TGenericPollaraThread(TLogFiles& logs) : m_logs(logs) {}

TGenericPollaraThread::~TGenericPollaraThread() { StopThread(); }

void TGenericPollaraThread::StartThread(std::function<void()> body) {
    StopThread();
    m_terminated = false;
    m_bodyDone = false;
    m_thread = std::thread([this, body = std::move(body)] {
        // Serial ports and sockets want an event dispatcher in their thread for their
        // notifiers, even when only their blocking waits are used; an event loop object
        // makes Qt create one for this thread (it needs the application object).
        if (QCoreApplication::instance()) QEventLoop dispatcherMaker;
        body();
        {
            std::lock_guard lock(m_sleepLock);
            m_bodyDone = true;
        }
        m_wake.notify_all();
    });
}

void TGenericPollaraThread::StopThread() {
    if (!m_thread.joinable()) return;
    Terminate();
    m_thread.join();
}

void TGenericPollaraThread::Terminate() {
    {
        std::lock_guard lock(m_sleepLock);
        m_terminated = true;
    }
    m_wake.notify_all();
}

void TGenericPollaraThread::StopAndWait() {
    RunState = rsStopped;
    Terminate();
    Wait();
}

bool TGenericPollaraThread::Wait(int timeoutMs) {
    if (!m_thread.joinable()) return true;
    {
        std::unique_lock lock(m_sleepLock);
        if (timeoutMs < 0)
            m_wake.wait(lock, [this] { return m_bodyDone; });
        else if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bodyDone; }))
            return false;
    }
    m_thread.join();
    return true;
}

bool TGenericPollaraThread::IsRunning() const {
    std::lock_guard lock(m_sleepLock);
    return !m_bodyDone;
}

void TGenericPollaraThread::Sleep(int ms) {
    std::unique_lock lock(m_sleepLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminated.load(); });
}

void TGenericPollaraThread::LogTransaction() { m_logs.WriteTransaction(TransactionText); }

void TGenericPollaraThread::LogError() { m_logs.WriteError(ErrorText, TransactionLogging); }

void TGenericPollaraThread::Transaction(const QString& text) {
    if (!TransactionLogging) return;
    TransactionText = text;
    LogTransaction();
}

TPollaraCommThread::TPollaraCommThread(TLogFiles& logs, const ChannelSettings& settings,
                                       ChannelBackendFactory factory)
    : TGenericPollaraThread(logs), Port(settings, std::move(factory)) {}

TPollaraCommThread::~TPollaraCommThread() { StopThread(); }

bool TPollaraCommThread::Start(QString* openError) {
    // Shared with the thread, so that it outlives the thread's report even when the starter
    // has already gone on.
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> openResult = opened->get_future();
    RunState = rsRunning;
    {
        std::lock_guard lock(m_passLock);
        m_ended = false;
    }
    StartThread([this, opened] {
        const bool ok = OpenChannel();
        opened->set_value(ok);
        if (ok) {
            m_cycleStart = std::chrono::steady_clock::now();
            Execute();
        }
        MarkEnded();
        Port.Close(); // the channel's device belongs to this thread: it goes with it
    });
    const bool ok = openResult.get();
    if (!ok) {
        Wait();
        RunState = rsStopped;
        if (openError) *openError = m_lastOpenError;
    }
    return ok;
}

bool TPollaraCommThread::OpenChannel() {
    QString error;
    if (!Port.Open(error)) {
        m_lastOpenError = error;
        ErrorText = ThreadName + QStringLiteral(" Thread Error opening com port: ") + error;
        LogError();
        return false;
    }
    Transaction(ThreadName + QStringLiteral(" Thread successfully opened communication port."));
    return true;
}

bool TPollaraCommThread::CloseChannel() {
    Port.Close();
    Transaction(ThreadName + QStringLiteral(" Thread successfully closed communication port."));
    return true;
}

bool TPollaraCommThread::CloseBrokenChannel() {
    if (!Port.IsOpen() || !Port.IsBroken()) return false;
    ErrorText = ThreadName + QStringLiteral(" Thread lost the communication port: ") +
                Port.ErrorString();
    LogError();
    CloseChannel();
    return true;
}

uint64_t TPollaraCommThread::PassCount() const {
    std::lock_guard lock(m_passLock);
    return m_passCount;
}

bool TPollaraCommThread::WaitForPass(uint64_t after, int timeoutMs) const {
    std::unique_lock lock(m_passLock);
    m_passDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return m_passCount > after || m_ended; });
    return m_passCount > after;
}

void TPollaraCommThread::FinishPass() {
    const uint64_t pass = PassCount() + 1;
    if (PassFinished) PassFinished(pass);
    {
        std::lock_guard lock(m_passLock);
        m_passCount = pass;
    }
    m_passDone.notify_all();
}

void TPollaraCommThread::MarkEnded() {
    {
        std::lock_guard lock(m_passLock);
        m_ended = true;
    }
    m_passDone.notify_all();
}

void TPollaraCommThread::FillMinimumCycle() {
    const std::chrono::duration<double, std::milli> cycle =
        std::chrono::steady_clock::now() - m_cycleStart;
    if (cycle < kMinimumCycle) {
        Transaction(ThreadName +
                    QStringLiteral(" Thread pausing to fill minimum cycle time of 100 milliseconds. "
                                   "CycleTime = ") +
                    FormatGeneralNumber(cycle.count() / kMillisecondsPerDay));
        Sleep(kCycleFillSleepMs);
    }
    m_cycleStart = std::chrono::steady_clock::now();
}

} // namespace pollara
