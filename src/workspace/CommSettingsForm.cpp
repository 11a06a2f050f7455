/*
 * Converts a channel's settings to dialog texts and back, with one parser deciding everywhere what
 * counts as a COM port number. CommSettingsRefusal has to be asked before ApplyCommSettingsForm,
 * which stores host and port without checking them.
 */
#include "workspace/CommSettingsForm.h"

#include "fieldcomm/Channel.h"

namespace pollara {

namespace {
// The COM port the text names, or nothing when it names none.
std::optional<int> ComPortNumber(const QString& text) {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    // A negative number counts as none: "-1" is treated like "abc", while " 3 " gives 3.
    if (!ok || number < 0) return std::nullopt;
    return number;
}
} // namespace

QString CommTaskName(TCommTask task) {
    return task == TCommTask::DataAcquisition ? QStringLiteral("Data Acquisition")
                                              : QStringLiteral("Data Distribution");
}

TCommSettingsForm CommSettingsFormFor(const ChannelSettings& settings) {
    TCommSettingsForm form;
    form.ComPort = QString::number(settings.ComPort);
    // 9600 is item 0; every other rate shows as item 1.
    form.BaudIndex = settings.BaudRate == 9600 ? 0 : 1;
    form.HostAddress = settings.HostAddress;
    form.HostPort = settings.HostPort;
    form.TransactionLogging = settings.TransLog;
    form.SerialDevice = settings.SerialDevice;
    return form;
}

std::optional<bool> ComPortTextSelectsTcp(const QString& comPortText) {
    const std::optional<int> number = ComPortNumber(comPortText);
    if (!number) return std::nullopt;
    return *number == 0;
}

QString CommSettingsRefusal(const TCommSettingsForm& form, const ChannelSettings& current) {
    // Judged by the port that would be stored: an empty text with current port 0 stays TCP, so the
    // host fields are still checked.
    const int comPort = ComPortNumber(form.ComPort).value_or(current.ComPort);
    if (comPort != 0) return {};
    if (form.HostAddress.trimmed().isEmpty())
        return QStringLiteral("Please enter the host address of the TCP/IP channel (COM port 0).");
    quint16 port = 0;
    // The resolved number is dropped; the settings keep the text, so a service name stays a name.
    if (!ResolveTcpPort(form.HostPort, port))
        return QStringLiteral("The host port must be a number from 1 to 65535 or the name of a "
                              "TCP service, not \"") +
               form.HostPort.trimmed() + QStringLiteral("\".");
    return {};
}

void ApplyCommSettingsForm(const TCommSettingsForm& form, ChannelSettings& settings) {
    if (const std::optional<int> number = ComPortNumber(form.ComPort)) settings.ComPort = *number;
    settings.HostAddress = form.HostAddress.trimmed();
    settings.HostPort = form.HostPort.trimmed();
    // An index outside the items, such as -1, falls back to the first, 9600.
    settings.BaudRate = BaudRateItems.value(form.BaudIndex, BaudRateItems[0]).toInt();
    settings.TransLog = form.TransactionLogging;
    settings.SerialDevice = form.SerialDevice.trimmed();
}

} // namespace pollara
