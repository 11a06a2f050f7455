// pollara-cli query: asks one acquisition display one poll query on the acquisition channel of
// the environment, without the data poll thread, and prints the value it answers.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "fieldcomm/Channel.h"
#include "fieldcomm/MessageProtocol.h"
#include "fieldcomm/PollExchange.h"
#include "fieldcomm/PollProtocol.h"

namespace pollara::cli {

namespace {

// The empty first entry lets a missing --code pass: RunQuery turns it into an empty string, which
// contains() finds here. The letters are upper case because the code is upper-cased before the
// lookup, so "b" is accepted as "B".
const QStringList kCodes = {"",  "1", "2", "3", "4", "5", "6", "7",
                            "8", "9", "A", "B", "C", "D", "E", "F"};

int RunQuery(const QStringList& arguments) {
    CliOptions options(arguments, {"home", "address", "code"});
    const QString address = options.Value("address").value_or(QString()).trimmed();
    const QString code = options.Value("code").value_or(QString()).trimmed().toUpper();
    // Each later check runs only while this text is empty, so the first problem found is the one
    // reported, and no channel is opened for a wrong command line.
    QString usageError = options.Error();
    if (usageError.isEmpty() && address.isEmpty())
        usageError = "--address is needed (the display's address as stored, for example 05)";
    else if (usageError.isEmpty() && !kCodes.contains(code))
        usageError = "--code is one of 1..9 or A..F, or left out for the plain value";
    if (!usageError.isEmpty()) {
        PrintError(usageError);
        return kExitUsage;
    }

    TCliEnvironment cliEnvironment;
    if (!cliEnvironment.Load()) return kExitEnvironment;
    const TEnvironmentData& environment = cliEnvironment.Data();
    TLogFiles& logs = cliEnvironment.Logs();
    Channel port(environment.Acquisition);
    QString error;
    if (!port.Open(error)) {
        PrintError("cannot open the acquisition channel (" + port.Description() + "): " + error);
        return kExitChannel;
    }
    TPollExchange exchange(port);
    if (environment.Acquisition.TransLog)
        exchange.TransactionLine = [&](const QString& text) { logs.WriteTransaction(text); };
    // Poll returns only a result, so the reason for a failure is caught here. Several error lines
    // may be logged, but the last one is what the user sees.
    QString failure;
    exchange.ErrorLine = [&](const QString& text) {
        logs.WriteError(text, environment.Acquisition.TransLog);
        failure = text;
    };
    QByteArray value;
    const bool answered =
        exchange.Poll(BuildQuery(address, code), value) == TPollExchange::Result::Answered;
    // Closed before the result is looked at, so the answered and the failed path both release the
    // channel.
    port.Close();
    if (!answered) {
        PrintError(failure);
        return kExitFailed;
    }
    // Latin-1 turns each byte of the answer into exactly one character, so decoding cannot fail on
    // an odd byte.
    PrintLine(TrimControls(QString::fromLatin1(value)));
    return kExitOk;
}

const CliCommandRegistration registration{
    {"query", "[--home DIR] --address A [--code C]",
     "Asks one acquisition display one poll query and prints the value it answers.", &RunQuery}};

} // namespace

} // namespace pollara::cli
