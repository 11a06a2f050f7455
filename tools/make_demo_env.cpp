// Writes a demo "Pollara.ini" that matches a simulated display network: every simulated
// display, already scanned, on an acquisition channel pointing at the simulator, and two
// message displays whose messages show live values.
//   pollara-demo-env --home DIR --poll HOST:PORT --dist HOST:PORT [--config SIM.ini]
#include "sim/SimConfig.h"
#include "storage/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

using namespace pollara;

namespace {

// Builds a name from the type and the address: type 1 at "03" gives "Rate 03". The type indexes
// names directly, so the array must follow the type numbers and hold at least kAcqTypeCount
// entries. A type outside the range falls back to "Display".
QString DemoName(int type, const QString& address) {
    static const char* names[] = {"Counter",  "Rate",   "Timer",     "Clock",
                                  "Parallel", "Analog", "Production"};
    const QString kind = (type >= 0 && type < kAcqTypeCount) ? QString::fromLatin1(names[type])
                                                             : QStringLiteral("Display");
    return kind + u' ' + address;
}

bool SplitHostPort(const QString& text, QString& host, QString& port) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0 || colon == text.size() - 1) return false;
    host = text.left(colon);
    port = text.mid(colon + 1);
    return true;
}

// Type is left as AddDefaultSection set it. The number is read from Sections after that call, so
// it counts the section just added. The width is stored in one byte and must not exceed 255.
void AddTextSection(TDistMsgLine& line, const QString& text, int width) {
    TDistMsgLineSection& section = line.AddDefaultSection();
    section.Number = uint8_t(line.Sections.size());
    section.TextValue = text;
    section.NumberOfChars = uint8_t(width);
}

// Adds a section that shows a value from an acquisition display instead of fixed text. Type and
// address together pick the display, and code picks which of its values is shown. The address is
// text, so "00" keeps its leading zero.
void AddVariableSection(TDistMsgLine& line, int type, const QString& address, const QString& code,
                        int width) {
    TDistMsgLineSection& section = line.AddDefaultSection();
    section.Number = uint8_t(line.Sections.size());
    section.Type = stVariable;
    section.NumberOfChars = uint8_t(width);
    section.DisplayVariable.DisplayType = uint8_t(type);
    section.DisplayVariable.DisplayAddress = address;
    section.DisplayVariable.DisplayVariable = code;
}

// A message whose lines start empty; the caller fills them.
TDistributionMessage& AddMessage(TDistributionDisplay& display, int seconds) {
    auto message = std::make_unique<TDistributionMessage>();
    message->PlayDuration = uint8_t(seconds);
    // The callers fill Lines[0] and Lines[1] by index, so both must exist before the message is
    // returned.
    message->Lines.push_back(std::make_unique<TDistMsgLine>());
    message->Lines.push_back(std::make_unique<TDistMsgLine>());
    display.Messages.push_back(std::move(message));
    // The local pointer is empty after the move, so the reference is taken through the list. It
    // refers to the message on the heap, which stays in place when Messages grows.
    return *display.Messages.back();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);
    QString home, poll, dist, configPath;
    const QStringList args = application.arguments();
    // Arguments are read as name and value pairs. An unknown name is skipped along with its value,
    // a last name without a value is not read, and a repeated option keeps its last value.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--home"))
            home = args[i + 1];
        else if (args[i] == QLatin1String("--poll"))
            poll = args[i + 1];
        else if (args[i] == QLatin1String("--dist"))
            dist = args[i + 1];
        else if (args[i] == QLatin1String("--config"))
            configPath = args[i + 1];
    }
    TEnvironmentData data;
    // A missing --poll or --dist needs no check of its own: the string is then empty, has no
    // colon, and SplitHostPort refuses it. The parts go straight into data, which is dropped on
    // this path.
    if (home.isEmpty() ||
        !SplitHostPort(poll, data.Acquisition.HostAddress, data.Acquisition.HostPort) ||
        !SplitHostPort(dist, data.Distribution.HostAddress, data.Distribution.HostPort)) {
        err << "usage: pollara-demo-env --home DIR --poll HOST:PORT --dist HOST:PORT "
               "[--config SIM.ini]\n";
        return 2;
    }
    // The built-in network is used unless --config names another. A file that fails to load ends
    // the program before anything is written.
    sim::SimConfig network = sim::DemoConfig();
    QString error;
    if (!configPath.isEmpty() && !sim::LoadConfig(configPath, network, error)) {
        err << error << '\n';
        return 1;
    }
    data.Acquisition.ComPort = 0;
    data.Distribution.ComPort = 0;

    for (const sim::SimDisplay& simulated : network.Displays) {
        // DemoName could cope with an unknown type, but AcqDisplays is indexed by it below, so
        // such displays are left out.
        if (simulated.Type < 0 || simulated.Type >= kAcqTypeCount) continue;
        auto display = std::make_unique<TTarsaSeriesDisplay>();
        display->DisplayType = uint8_t(simulated.Type);
        display->DisplayAddress = simulated.Address;
        display->DisplayName = DemoName(simulated.Type, simulated.Address);
        const QStringList version = simulated.Firmware.split(u'.');
        // Firmware "1.2.3" marks the display as already scanned, with major 1, minor 2 and release
        // 3. Text without exactly three parts leaves the version fields as they were constructed.
        // A part that is not a number becomes 0.
        if (version.size() == 3) {
            display->VersionInfoObtained = true;
            display->MajorVersion = uint8_t(version[0].toInt());
            display->MinorRevision = uint8_t(version[1].toInt());
            display->RevisionRelease = uint8_t(version[2].toInt());
            display->StatusDetail = status::UnitNotPolled;
        }
        // The simulated production displays give their efficiency in tenths of a percent.
        if (simulated.Type == dtProduction) display->EfficiencyDropOff = 1;
        // This must come last in the loop, since the move leaves display empty. Within a type the
        // displays keep the network's order.
        data.AcqDisplays[simulated.Type].push_back(std::move(display));
    }

    // Message display 001: the first counter's count and the first rate display's rate.
    auto first = std::make_unique<TDistributionDisplay>();
    first->DisplayAddress = QStringLiteral("001");
    first->DisplayName = QStringLiteral("Line 1 Board");
    {
        // The messages name their source displays by fixed type and address, whichever network was
        // loaded. A network given with --config therefore needs a counting display at 00 and a
        // rate display at 03 for these values to have a source.
        TDistributionMessage& count = AddMessage(*first, 3);
        // The label's 8 characters and the value's 12 fill a line of 20, and the other lines of
        // this message display are divided the same way.
        AddTextSection(*count.Lines[0], QStringLiteral("Count"), 8);
        AddVariableSection(*count.Lines[0], dtCounting, QStringLiteral("00"), QString(), 12);
        AddTextSection(*count.Lines[1], QStringLiteral("Time"), 8);
        AddVariableSection(*count.Lines[1], dtCounting, QStringLiteral("00"), QStringLiteral("H"),
                           12);
        TDistributionMessage& rate = AddMessage(*first, 3);
        AddTextSection(*rate.Lines[0], QStringLiteral("Rate"), 8);
        AddVariableSection(*rate.Lines[0], dtRate, QStringLiteral("03"), QString(), 12);
        AddTextSection(*rate.Lines[1], QStringLiteral("Units"), 8);
        AddVariableSection(*rate.Lines[1], dtRate, QStringLiteral("03"), QStringLiteral("2"), 12);
    }
    // Both message displays go into the list at index 0, 001 before 002.
    data.DistDisplays[0].push_back(std::move(first));

    // Message display 002: a greeting with the date and time.
    auto second = std::make_unique<TDistributionDisplay>();
    second->DisplayAddress = QStringLiteral("002");
    second->DisplayName = QStringLiteral("Gate Board");
    {
        TDistributionMessage& welcome = AddMessage(*second, 4);
        // The greeting has 17 characters and fits its 20. The second line has no label: its two
        // values take 11 and 9 characters, again 20 together.
        AddTextSection(*welcome.Lines[0], QStringLiteral("Welcome to Line 1"), 20);
        AddVariableSection(*welcome.Lines[1], dtCounting, QStringLiteral("00"), QStringLiteral("G"),
                           11);
        AddVariableSection(*welcome.Lines[1], dtCounting, QStringLiteral("00"), QStringLiteral("H"),
                           9);
    }
    data.DistDisplays[0].push_back(std::move(second));

    // mkpath creates missing parent directories too and accepts a directory that already exists,
    // so the tool can be run again on the same home.
    QDir().mkpath(home);
    const QString path = QDir(home).filePath(QStringLiteral("Pollara.ini"));
    if (!SaveEnvironment(path, data, error)) {
        err << error << '\n';
        return 1;
    }
    // The path goes to standard output and errors go to standard error, so a script can capture
    // one without the other.
    QTextStream(stdout) << "wrote " << path << '\n';
    return 0;
}
