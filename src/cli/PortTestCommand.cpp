// pollara-cli test-port: the port test of Tools > Test Com Port on the environment's
// acquisition or distribution channel, with the connector's transmit and receive lines bridged.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "lines/LoopbackTest.h"

#include <QEventLoop>

namespace pollara::cli {

namespace {

const QString kTestPassed = QStringLiteral("Status : Test completed successfully.");

int RunTestPort(const QStringList& arguments) {
    CliOptions options(arguments, {"home", "line"});
    const QString line = options.Value("line").value_or(QStringLiteral("acquisition"));
    if (!options.Ok() ||
        (line != QLatin1String("acquisition") && line != QLatin1String("distribution"))) {
        PrintError(options.Ok() ? QStringLiteral("--line is acquisition or distribution")
                                : options.Error());
        return kExitUsage;
    }
    TEnvironmentData environment;
    if (!LoadCliEnvironment(environment)) return kExitEnvironment;

    TStderrPrompts prompts; // the test asks nothing
    TLoopbackTest test(line == QLatin1String("acquisition") ? environment.Acquisition
                                                            : environment.Distribution,
                       prompts);
    QObject::connect(&test, &TLoopbackTest::StatusChanged,
                     [](const QString& status) { PrintLine(status); });
    QEventLoop running;
    QObject::connect(&test, &TLoopbackTest::RunningChanged, &running, [&](bool isRunning) {
        if (!isRunning) running.quit();
    });
    test.Run();
    if (test.IsRunning()) running.exec();
    PrintLine(QStringLiteral("Characters sent:     ") + test.CharsSent());
    PrintLine(QStringLiteral("Characters received: ") + test.CharsReceived());
    const bool passed = test.Status() == kTestPassed;

    // The port stays open between runs of the dialog; here it is closed once the output left.
    bool closed = false;
    QEventLoop closing;
    test.ClosePort([&] {
        closed = true;
        closing.quit();
    });
    if (!closed) closing.exec();
    return passed ? kExitOk : kExitCommandFailed;
}

const CliCommandRegistration registration{
    {"test-port", "[--home DIR] [--line acquisition|distribution]",
     "Tests the line's port with its transmit and receive pins bridged, as Tools > Test Com Port "
     "does: sends 12345 one character at a time and checks that the same comes back.",
     &RunTestPort}};

} // namespace

} // namespace pollara::cli
