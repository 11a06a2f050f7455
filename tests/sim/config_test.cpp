// The network file: its reader, its error messages and the demo network.
#include "sim/SimConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pollara::sim;

namespace {

TEST(SimConfigFile, ReadsEveryKey) {
    // The text mixes the forms the reader accepts: both comment signs, blanks around "=", a CRLF
    // line end, and section names and keys in another letter case.
    const QByteArray text = "# a comment\n"
                            "; another\n"
                            "[Network]\n"
                            "Baud = 9600\n"
                            "LatencyMs=20\r\n"
                            "LateAnswerMs=900\n"
                            "LogPolls=yes\n"
                            "Bind=0.0.0.0\n"
                            "\n"
                            "[Display 05]\n"
                            "Type=production\n"
                            "Firmware=1.2.4\n"
                            "Motion=fixed\n"
                            "Rate=2.5\n"
                            "Value0=\"  12 \"\n"
                            "ValueF=23:59:00\n"
                            "Fault=LowerCaseChecksum\n"
                            "ProgFault=waitforever\n"
                            "ProgFaultCount=20\n"
                            "ByteDelay=5\n"
                            "[display 001]\n"
                            "type=3\n"
                            "[W400 001]\n";
    SimConfig config;
    QString error;
    ASSERT_TRUE(ParseConfig(text, config, error)) << error.toStdString();
    EXPECT_EQ(config.Baud, 9600);
    EXPECT_EQ(config.LatencyMs, 20);
    EXPECT_EQ(config.LateAnswerMs, 900);
    EXPECT_TRUE(config.LogPolls);
    EXPECT_EQ(config.BindAddress, "0.0.0.0");
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(config.Displays.size(), 2u);
    const SimDisplay& first = config.Displays[0];
    EXPECT_EQ(first.Address, "05");
    // A type can be given by name or by number: "production" becomes 6 here, and the second
    // display writes 3 directly.
    EXPECT_EQ(first.Type, 6);
    EXPECT_EQ(first.Firmware, "1.2.4");
    EXPECT_EQ(first.Motion, Motion::Fixed);
    EXPECT_EQ(first.Rate, 2.5);
    // The quotes are removed but the blanks inside them stay, two in front and one behind.
    EXPECT_EQ(first.Values[0], "  12 ");
    // The last character of the key is a hexadecimal digit, so ValueF fills index 15. ValueG is
    // refused in the next test.
    EXPECT_EQ(first.Values[15], "23:59:00");
    EXPECT_EQ(first.Fault, Fault::LowerCaseChecksum);
    EXPECT_EQ(first.ProgFault, ProgFault::WaitForever);
    EXPECT_EQ(first.ProgFaultCount, 20);
    EXPECT_EQ(first.ByteDelayMs, 5);
    EXPECT_EQ(config.Displays[1].ProgFault, ProgFault::None);
    // Addresses stay text with their leading zeros; "001" is not shortened to "1".
    EXPECT_EQ(config.Displays[1].Address, "001");
    EXPECT_EQ(config.Displays[1].Type, 3);
    EXPECT_EQ(config.Displays[1].Motion, Motion::CountUp); // the default
    // A W400 section goes into a list of its own, so address 001 may be used there and by a
    // display as well.
    EXPECT_EQ(config.MessageDisplays, QStringList{"001"});
}

TEST(SimConfigFile, BadInputNamesItsLine) {
    // The message holds only the start of the expected error, so the wording after it may change
    // freely.
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Baud=9600\n", "line 1: \"Baud\" comes before any section"},
        {"[Network]\nBaud=fast\n", "line 2: Baud must be"},
        {"[Network]\nSpeed=1\n", "line 2: unknown key \"Speed\""},
        {"[Display 00]\nType=7\n", "line 2: Type must be"},
        {"[Display 00]\nFirmware=1.3\n", "line 2: Firmware must be"},
        {"[Display 00]\nMotion=Sideways\n", "line 2: Motion must be"},
        {"[Display 00]\nFault=Smoke\n", "line 2: unknown fault \"Smoke\""},
        {"[Display 00]\nProgFault=Smoke\n", "line 2: unknown programming fault \"Smoke\""},
        {"[Display 00]\nByteDelay=-1\n", "line 2: ByteDelay must be"},
        {"[Display 00]\nValueG=1\n", "line 2: unknown key \"ValueG\""},
        {"[Display 00]\nRate=-1\n", "line 2: Rate must be"},
        {"[Display 00]\njust text\n", "line 2: expected Key=Value"},
        {"[Display 00]\n[Display 00]\n", "line 2: display 00 is defined twice"},
        {"[Display 0 0]\n", "line 1: [Display ADDRESS] needs"},
        {"[Display]\n", "line 1: [Display ADDRESS] needs"},
        {"[W400 01A]\n", "line 1: [W400 ADDRESS] needs"},
        {"[W400 001]\nText=x\n", "line 2: a [W400] section has no keys"},
        {"[Screens]\n", "line 1: unknown section [Screens]"},
        {"[Network\n", "line 1: a section name ends with"},
    };
    for (const Case& c : cases) {
        SimConfig config;
        // The odd value acts as a marker. A reader that stored 9600 from the first case before
        // refusing the text would be caught by the last check.
        config.Baud = 1234;
        QString error;
        EXPECT_FALSE(ParseConfig(c.text, config, error)) << c.text;
        EXPECT_TRUE(error.startsWith(c.message)) << c.text << " gave " << error.toStdString();
        EXPECT_EQ(config.Baud, 1234) << "a failed read leaves the configuration alone";
    }
}

TEST(SimConfigFile, LoadReportsThePath) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString missing = home.filePath("missing.ini");
    SimConfig config;
    QString error;
    EXPECT_FALSE(LoadConfig(missing, config, error));
    EXPECT_TRUE(error.startsWith(missing));

    const QString bad = home.filePath("bad.ini");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text holds a zero byte, where a plain C string would end. It
    // is 10 bytes for the first line, 3 raw bytes and 9 for the rest, 22 in all.
    file.write(QByteArray("[Network]\n\0\xff\xfe garbage\n", 22));
    // Closing flushes the buffered bytes to disk before LoadConfig opens the same path.
    file.close();
    EXPECT_FALSE(LoadConfig(bad, config, error));
    EXPECT_TRUE(error.startsWith(bad + " line 2:")) << error.toStdString();
}

TEST(SimConfigFile, DemoNetworkHasEveryTypeReadyForEveryCode) {
    SimConfig fromFile;
    QString error;
    ASSERT_TRUE(LoadConfig(POLLARA_SOURCE_DIR "/data/sim/demo.ini", fromFile, error))
        << error.toStdString();
    const SimConfig demo = DemoConfig();
    // The shipped file and the built-in network are compared by their number of displays only; the
    // checks below look at the built-in one.
    ASSERT_EQ(demo.Displays.size(), fromFile.Displays.size());

    int perType[7] = {};
    for (const SimDisplay& display : demo.Displays) {
        // The two range checks must come before the increment, as the type is used as an index
        // into seven counters.
        ASSERT_GE(display.Type, 0);
        ASSERT_LE(display.Type, 6);
        ++perType[display.Type];
        // Analog codes need 1.1.9, parallel 1.2.4, the clock 1.3.3.
        const QStringList version = display.Firmware.split('.');
        ASSERT_EQ(version.size(), 3);
        // The version becomes one number with two decimal digits per part, so 1.3.3 gives 10303
        // and 1.2.4 gives 10204. Every display has to reach the highest of the three needs,
        // whatever its type.
        EXPECT_GE(version[0].toInt() * 10000 + version[1].toInt() * 100 + version[2].toInt(), 10303)
            << display.Address.toStdString();
    }
    for (int type = 0; type < 7; ++type)
        EXPECT_GE(perType[type], 1) << TypeName(type).toStdString();
    // The order of the first four displays is fixed as well as their addresses, so a new demo
    // display belongs after them.
    EXPECT_EQ(demo.Displays[0].Address, "00");
    EXPECT_EQ(demo.Displays[1].Address, "01");
    EXPECT_EQ(demo.Displays[2].Address, "02");
    EXPECT_EQ(demo.Displays[3].Address, "03");
    EXPECT_EQ(demo.Displays[3].Type, 1);
    EXPECT_EQ(demo.MessageDisplays, QStringList({"001", "002"}));
}

} // namespace
