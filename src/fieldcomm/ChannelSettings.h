#pragma once
// How one channel reaches its displays: a COM port, or TCP when the port number is 0.
#include <QString>

namespace pollara {

struct ChannelSettings {
    int ComPort = 1;       // 0 means TCP
    int BaudRate = 9600;   // 9600 or 19200
    QString HostAddress;   // TCP host
    QString HostPort;      // TCP port, a number or a service name
    bool TransLog = false; // write the transaction log for this channel's thread
    // Device path that replaces the COM port number (USB adapters, pseudo-terminals);
    // empty maps COM n to /dev/ttyS(n-1) on Linux and COMn on Windows.
    QString SerialDevice;

    bool UsesTcp() const { return ComPort == 0; }
    bool operator==(const ChannelSettings&) const = default;
};

inline ChannelSettings DefaultAcquisitionChannel() {
    return {1, 9600, {}, {}, false, {}};
}
inline ChannelSettings DefaultDistributionChannel() {
    return {2, 19200, {}, {}, false, {}};
}

} // namespace pollara
