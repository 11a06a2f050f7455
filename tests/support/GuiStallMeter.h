#pragma once
// Records the longest stall of the GUI thread: a thread of its own posts a probe to the GUI
// thread every millisecond or two, and the GUI thread notes how long each probe waited before
// its event loop took it up. A GUI thread that waits on a line (or on anything) shows here as
// a long wait, whatever it was doing meanwhile.
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace pollara::test {

class GuiStallMeter {
  public:
    // Starts measuring; to be made on the GUI thread.
    GuiStallMeter()
        : m_state(std::make_shared<State>()), m_thread([state = m_state] { Post(state); }) {}
    ~GuiStallMeter() {
        m_state->Stop = true;
        m_thread.join();
    }
    GuiStallMeter(const GuiStallMeter&) = delete;
    GuiStallMeter& operator=(const GuiStallMeter&) = delete;

    // The longest wait of a probe so far, in milliseconds; Reset starts again.
    double LongestMs() const { return m_state->LongestUs.load() / 1000.0; }
    void Reset() { m_state->LongestUs = 0; }

  private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::atomic<bool> Stop{false};
        std::atomic<long long> LongestUs{0};
        std::atomic<int> InFlight{0};
    };
    // One probe at a time: the next is posted once the last was taken up.
    static void Post(const std::shared_ptr<State>& state) {
        while (!state->Stop) {
            if (state->InFlight.load() == 0) {
                state->InFlight = 1;
                const Clock::time_point posted = Clock::now();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [state, posted] {
                        const long long waited =
                            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                                  posted)
                                .count();
                        long long longest = state->LongestUs.load();
                        while (waited > longest &&
                               !state->LongestUs.compare_exchange_weak(longest, waited)) {
                        }
                        state->InFlight = 0;
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace pollara::test
