#pragma once
// One simulated acquisition display: its configuration and the state its live values move from.
#include "sim/SimConfig.h"
#include <chrono>
#include <random>

namespace pollara::sim {

class SimDisplayState {
  public:
    using Clock = std::chrono::steady_clock;

    SimDisplayState(SimDisplay config, Clock::time_point now);

    // The value text the display answers for a variable code 0..15 at that moment.
    QString ValueText(int code, Clock::time_point now);

    void Reset(Clock::time_point now); // counts and timers back to their initial value
    void Trigger(int input);           // one pulse on input 1 or 2: one more count
    void SetValue(int code, const QString& value, Clock::time_point now);

    SimDisplay Config;
    int UserValueIndex = -1; // sub-display last written by a user value command
    QString UserValue;

  private:
    double SecondsSinceOrigin(Clock::time_point now) const;
    long long Count(Clock::time_point now) const;
    void Restart(Clock::time_point now);

    Clock::time_point m_origin; // when the moving value last started from Values[0]
    double m_start = 0;         // count, or seconds for a timer, at m_origin
    long long m_pulses = 0;     // input pulses since m_origin
    double m_analogMin = 0;
    double m_analogMax = 0;
    bool m_analogSeen = false;
    std::mt19937 m_random;
};

// The code that carries a type's own reading beside the plain value ("Unit Count" for
// counting, rate and production, "Parallel Value", "Analog Value", "Clock Time"); -1 for a timer.
int MainCode(int type);

// "H:MM:SS", "M:SS" or plain seconds; false when it is none of them.
bool ParseSeconds(const QString& text, double& seconds);
QString SecondsText(double seconds); // "HH:MM:SS"

} // namespace pollara::sim
