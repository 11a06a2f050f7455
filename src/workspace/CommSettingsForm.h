#pragma once
// What the channel settings dialog shows of one channel, as the texts of its fields, and the
// rules between those texts and the channel's settings.
#include "fieldcomm/ChannelSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pollara {

enum class TCommTask { DataAcquisition, DataDistribution };

// "Data Acquisition" or "Data Distribution".
QString CommTaskName(TCommTask task);

// The items of the baud box, in order.
inline const QStringList BaudRateItems = {QStringLiteral("9600"), QStringLiteral("19200")};

struct TCommSettingsForm {
    QString ComPort;   // COM port number as typed; 0 means TCP
    int BaudIndex = 0; // index into BaudRateItems
    QString HostAddress;
    QString HostPort; // a number or a service name
    bool TransactionLogging = false;
    QString SerialDevice; // device path; empty: the one COM port number maps to
};

// The fields as the dialog opens on `settings`.
TCommSettingsForm CommSettingsFormFor(const ChannelSettings& settings);

// The channel kind a COM port text selects, on every change of the text: true for TCP (0),
// false for serial (any other number), nothing when the text is not a number (the fields then
// stay as they are).
std::optional<bool> ComPortTextSelectsTcp(const QString& comPortText);

// Why OK cannot take the form, or empty when it can: a TCP channel needs a host address and a
// host port that is a number from 1 to 65535 or a known service name. `current` supplies the
// COM port number an empty COM port text keeps.
QString CommSettingsRefusal(const TCommSettingsForm& form, const ChannelSettings& current);

// OK: the form's values into `settings` (an empty COM port text keeps the old number).
void ApplyCommSettingsForm(const TCommSettingsForm& form, ChannelSettings& settings);

} // namespace pollara
