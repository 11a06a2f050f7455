// The web page's parts without a browser: the listen address, the token, the metrics' text,
// the feed, and a server that stops at once with a live page connected.
#include "storage/IniFile.h"
#include "web/WebFeed.h"
#include "web/WebMetrics.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

TEST(WebSettings, ListenAddress) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Address;
        int Port;
    };
    // Port 0 is accepted, while 65536 is one past the largest TCP port. The host must be a full
    // dotted IPv4 address: a host name, three numbers, a bracketed IPv6 address and an empty host
    // are all refused.
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:9000", true, "0.0.0.0", 9000},
        {"10.1.2.3:80", true, "10.1.2.3", 80},
        {"127.0.0.1:0", true, "127.0.0.1", 0},
        {"", false, "", 0},
        {"http", false, "", 0},
        {"65536", false, "", 0},
        {"-1", false, "", 0},
        {"plant-pc:80", false, "", 0},
        {"1.2.3:80", false, "", 0},
        {"[::1]:80", false, "", 0},
        {":80", false, "", 0},
    };
    for (const Case& c : cases) {
        QString address;
        // No accepted row expects -1, so a parser that returned true without setting the port
        // would fail the comparison below.
        int port = -1;
        QString error;
        EXPECT_EQ(ParseWebListen(QString::fromLatin1(c.Text), address, port, error), c.Ok)
            << c.Text;
        // A refused row must explain itself in error; its address and port are not compared.
        if (!c.Ok) {
            EXPECT_FALSE(error.isEmpty()) << c.Text;
            continue;
        }
        EXPECT_EQ(address, QString::fromLatin1(c.Address)) << c.Text;
        EXPECT_EQ(port, c.Port) << c.Text;
    }
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("127.3.0.1"));
    EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackAddress("192.0.2.7"));
}

// The steps share the token, the error text and the process environment, so their order matters:
// each source is set up just before the call that reads it.
TEST(WebSettings, TokenFromFileOrEnvironment) {
    QTemporaryDir dir;
    const QString path = dir.filePath("token");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The token is the first line with the blanks around it trimmed, which leaves 19 characters;
    // the second line must not leak into it.
    file.write("  0123456789abcdefXYZ \nsecond line\n");
    // Closing flushes the buffered bytes to disk before ReadWebToken opens the same path.
    file.close();
    // A variable inherited from the shell running the tests could otherwise stand in for the
    // file's token.
    qunsetenv(kWebTokenVariable);

    QByteArray token;
    QString error;
    EXPECT_TRUE(ReadWebToken(path, token, error));
    EXPECT_EQ(token, "0123456789abcdefXYZ");

    qputenv(kWebTokenVariable, "from-the-environment-1234");
    // An empty path makes ReadWebToken turn to the environment variable.
    EXPECT_TRUE(ReadWebToken({}, token, error));
    EXPECT_EQ(token, "from-the-environment-1234");
    qputenv(kWebTokenVariable, "short");
    EXPECT_FALSE(ReadWebToken({}, token, error));
    // The token still held the 25 characters of the successful read, so this shows that a refusal
    // clears the old value.
    EXPECT_TRUE(token.isEmpty());
    EXPECT_FALSE(error.contains("short")); // the refusal does not repeat the token
    // The environment belongs to the whole process. The variable must be gone before the checks
    // below, which expect no token from it, and before later tests.
    qunsetenv(kWebTokenVariable);

    EXPECT_FALSE(ReadWebToken(dir.filePath("none"), token, error));
    EXPECT_TRUE(error.contains("cannot be read"));

    // Loopback needs no token; any other address does.
    TWebSettings settings;
    settings.Enabled = true;
    EXPECT_TRUE(PrepareWebAccess(settings, token, error));
    settings.Address = "0.0.0.0";
    EXPECT_FALSE(PrepareWebAccess(settings, token, error));
    EXPECT_TRUE(error.startsWith("The web page cannot start: ")) << error.toStdString();
    // The file written at the top still exists because dir removes it only at the end of the test,
    // so the address refused a moment ago is now accepted.
    settings.TokenFile = path;
    EXPECT_TRUE(PrepareWebAccess(settings, token, error));
}

// Writes settings to an ini, checks the exact text, then reads it back. Port stays at its default
// in the changed settings, which is why the expected section has no line for it.
TEST(WebSettings, SectionHoldsOnlyWhatDiffersFromTheDefaults) {
    TIniFile ini;
    WriteWebSettings(TWebSettings(), ini);
    EXPECT_EQ(ini.SaveToBytes(), QByteArray());
    TWebSettings changed;
    changed.Enabled = true;
    changed.Address = "0.0.0.0";
    changed.TokenFile = "/etc/pollara/token";
    WriteWebSettings(changed, ini);
    // Dropping the carriage returns lets the comparison hold with either kind of line ending; the
    // read below gets the bytes unaltered.
    EXPECT_EQ(ini.SaveToBytes().replace("\r", "").toStdString(),
              "[Web]\nEnabled=1\nAddress=0.0.0.0\nTokenFile=/etc/pollara/token\n\n");
    TIniFile back;
    back.LoadFromBytes(ini.SaveToBytes());
    TWebSettings read;
    ReadWebSettings(back, read);
    EXPECT_EQ(read, changed);
}

// Fills the counters with distinct values and looks for the finished lines in the text, which
// shows the unit conversion, the label escaping and the name given to each traffic line.
TEST(WebMetrics, TextFormat) {
    TLinkCounters link;
    link.Line = TrafficLine::Poll;
    link.Address = "0\"7\\";
    link.QueriesSent = 10;
    link.AnswersTaken = 8;
    link.TimeOuts = 2;
    // Times go in as milliseconds and come out as seconds: 12.5 becomes 0.0125 and the maximum of
    // 40 becomes 0.04.
    link.LastAnswerMs = 12.5;
    link.MeanAnswerMs = 10;
    link.MaxAnswerMs = 40;
    TWebGrid grid;
    TWebGridRow row;
    row.Address = "07";
    // 1797550000250 ms must print as 1797550000.25, with neither an exponent nor a lost fraction.
    row.LastPollMs = 1797550000250;
    grid.Rows.push_back(row);
    TWebServiceCounts service;
    service.History = THistoryRecorder::TCounts{5, 1, 0};
    const QByteArray text = MetricsText({link}, {{TrafficLine::Message, TLineTotals{120, 0, 3}}},
                                        &grid, 42, service, TWebServerCounts{3, 1, 2});
    const char* const expected[] = {
        "# TYPE pollara_poll_passes_total counter\npollara_poll_passes_total 42\n",
        "pollara_display_polls_total{line=\"acquisition\",address=\"0\\\"7\\\\\"} 10\n",
        "pollara_display_failures_total{line=\"acquisition\",address=\"0\\\"7\\\\\",kind="
        "\"timeout\"} 2\n",
        "pollara_display_round_trip_seconds{line=\"acquisition\",address=\"0\\\"7\\\\\"} 0.0125\n",
        "pollara_display_round_trip_max_seconds{line=\"acquisition\",address=\"0\\\"7\\\\\"} "
        "0.04\n",
        "pollara_display_last_poll_timestamp_seconds{line=\"acquisition\",address=\"07\"} "
        "1797550000.25\n",
        "pollara_history_queue_passes 1\n",
        "pollara_line_sent_bytes_total{line=\"distribution\"} 120\n",
        "pollara_line_reconnects_total{line=\"distribution\"} 3\n",
        "pollara_http_refused_requests_total 1\n",
        "pollara_http_streams 2\n",
    };
    // Searching for each line separately leaves the order of the metrics free and lets new ones be
    // added without changing this test.
    for (const char* line : expected)
        EXPECT_TRUE(text.contains(line)) << line << "\nin:\n" << text.toStdString();
    EXPECT_FALSE(text.contains("pollara_publisher")); // no publisher: not shown
}

// Publishes a pass and a message, then closes the feed while a reader waits. The serial of the
// last snapshot seen tells WaitNewer what counts as newer.
TEST(WebFeed, BuildsOncePerChangeAndWakesWaiters) {
    TWebFeed feed;
    auto pass = std::make_shared<TPassResult>();
    pass->Pass = 7;
    pass->Time = QDateTime(QDate(2026, 12, 18), QTime(1, 2, 3));
    pass->Displays.push_back({"140 (Count)", 0, "01", "Line 1", "Waiting", "", {{"Count", "5"}}});
    feed.PublishPass(pass, nullptr);
    const auto first = feed.Latest();
    // This compares pointers, not contents: with nothing published in between, both calls must
    // return the same snapshot object.
    EXPECT_EQ(first, feed.Latest()); // built once
    EXPECT_EQ(first->PassJson,
              "{\"displays\":[{\"address\":\"01\",\"detail\":\"\",\"name\":\"Line 1\",\"status\":"
              "\"Waiting\",\"type\":\"140 (Count)\",\"values\":{\"Count\":\"5\"}}],\"pass\":7,"
              "\"time\":\"2026-12-18T01:02:03\"}");
    // Nothing is newer than the first snapshot, so the wait runs out after 20 ms and returns null.
    EXPECT_EQ(feed.WaitNewer(first->Serial, 20), nullptr);
    feed.PublishMessage("001", "top", "bottom", true);
    const auto second = feed.WaitNewer(first->Serial, 1000);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->MessagesJson.contains("\"top\":\"top\""));

    // The close comes about 50 ms later, while the main thread is normally already inside the long
    // wait below.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        feed.Close();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(feed.WaitNewer(second->Serial, 10000), nullptr);
    // Null alone could also mean that the 10 second limit ran out; returning in under 5 seconds
    // shows that Close ended the wait.
    EXPECT_LT(clock.elapsed(), 5000);
    closer.join();
}

TEST(WebServer, PushesPassesAndStopsAtOnceWithALivePageConnected) {
    // The server keeps using the feed, so the feed is declared first and destroyed last.
    TWebFeed feed;
    TWebServer server(feed, {});
    QString error;
    TWebServerOptions options;
    // Port 0 lets the system pick a free port, so the test cannot collide with another program;
    // Port() then tells which one it was.
    options.Port = 0;
    ASSERT_TRUE(server.Start(options, error)) << error.toStdString();
    ASSERT_GT(server.Port(), 0);
    QTcpSocket page;
    page.connectToHost("127.0.0.1", quint16(server.Port()));
    ASSERT_TRUE(page.waitForConnected(2000));
    // The empty line ends the request headers; without it the server would go on waiting for more
    // of them.
    page.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray seen;
    // TCP may split the reply anywhere, so the pieces are gathered until the text appears. Two
    // seconds without data ends the loop, and the checks below then report what did arrive.
    while (!seen.contains("event: grid") && page.waitForReadyRead(2000))
        seen += page.readAll();
    EXPECT_TRUE(seen.contains("text/event-stream")) << seen.toStdString();
    EXPECT_EQ(server.Counts().Streams, 1);
    // Passes published on another thread, as the poll thread does, reach the page.
    std::thread poll([&feed] {
        for (uint64_t n = 1; n <= 5; ++n) {
            auto pass = std::make_shared<TPassResult>();
            pass->Pass = n;
            feed.PublishPass(pass, std::make_shared<const TWebGrid>());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Only the last pass is awaited, so the test does not depend on each earlier pass reaching the
    // page as its own event.
    while (!seen.contains("\"pass\":5,") && page.waitForReadyRead(2000))
        seen += page.readAll();
    poll.join();
    EXPECT_TRUE(seen.contains("\"pass\":5,")) << seen.toStdString();
    QElapsedTimer clock;
    clock.start();
    // The page socket is still open here, so Stop has to end a live stream itself instead of
    // waiting for the client to leave.
    server.Stop();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(server.Running());
}

} // namespace
} // namespace pollara
