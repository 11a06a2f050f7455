// The channel's device choice and its failures to open.
#include "fieldcomm/Channel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

TEST(Channel, SerialDevicePathOfTheComPort) {
    ChannelSettings settings;
    settings.ComPort = 1;
#ifdef _WIN32
    EXPECT_EQ(SerialDevicePath(settings), "COM1");
#else
    // COM ports count from 1 and the ttyS devices from 0, so port 1 is ttyS0 and port 4 is ttyS3.
    EXPECT_EQ(SerialDevicePath(settings), "/dev/ttyS0");
    settings.ComPort = 4;
    EXPECT_EQ(SerialDevicePath(settings), "/dev/ttyS3");
#endif
    // ComPort is still 4 here: a device given by path takes precedence over the port number.
    settings.SerialDevice = "/dev/ttyUSB0";
    EXPECT_EQ(SerialDevicePath(settings), "/dev/ttyUSB0");
}

TEST(Channel, OpenFailuresCarryTheirReason) {
    QTemporaryDir dir;
    struct Case {
        const char* Name;
        ChannelSettings Settings;
    };
    // The first field is ComPort, and 0 selects TCP. The serial case uses a path inside the new
    // temporary directory, so the device cannot exist on the machine running the test.
    const Case cases[] = {
        {"serial device that does not exist",
         {1, 9600, {}, {}, false, dir.filePath("no-such-tty")}},
        {"TCP without host", {0, 9600, "", "4001", false, {}}},
        {"TCP port that is not a number or service",
         {0, 9600, "127.0.0.1", "no-such-service", false, {}}},
        {"TCP port zero", {0, 9600, "127.0.0.1", "0", false, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Channel channel(c.Settings);
        QString error;
        EXPECT_FALSE(channel.Open(error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(channel.IsOpen());
        // A channel that failed to open can still be called: writing reports failure and the input
        // count is zero.
        QString writeError;
        EXPECT_FALSE(channel.Write("x", writeError));
        EXPECT_EQ(channel.InputCount(), 0);
    }
}

TEST(Channel, DescriptionNamesTheDevice) {
    EXPECT_EQ(Channel(ChannelSettings{0, 9600, "10.0.0.5", "4001", false, {}}).Description(),
              "TCP 10.0.0.5:4001");
    // A serial channel is described by its port number as well as the device path that overrides
    // it.
    EXPECT_EQ(Channel(ChannelSettings{2, 19200, {}, {}, false, "/dev/ttyUSB0"}).Description(),
              "COM2 (/dev/ttyUSB0) at 19200 baud");
}

} // namespace
} // namespace pollara
