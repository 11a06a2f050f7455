#pragma once
// An environment file whose acquisition displays are those of the simulator's demo network,
// for the tests that run pollara-cli against it.
#include "sim/SimConfig.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

namespace pollara::test {

// Writes "Pollara.ini" of `home` with every demo display, named "Demo " + its address.
inline void WriteDemoEnvironment(const QString& home, const ChannelSettings& channel) {
    TEnvironmentData environment;
    environment.Acquisition = channel;
    for (const sim::SimDisplay& simDisplay : sim::DemoConfig().Displays) {
        const QStringList version = simDisplay.Firmware.split(u'.');
        auto display =
            MakeDisplay(simDisplay.Type, simDisplay.Address, uint8_t(version.value(0).toInt()),
                        uint8_t(version.value(1).toInt()), uint8_t(version.value(2).toInt()));
        display->DisplayName = QStringLiteral("Demo ") + simDisplay.Address;
        environment.AcqDisplays[simDisplay.Type].push_back(std::move(display));
    }
    WriteEnvironmentFile(home, environment);
}

} // namespace pollara::test
