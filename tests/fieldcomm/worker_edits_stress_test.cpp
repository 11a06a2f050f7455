// Both workers run while records are edited from the test's thread, as the window edits
// them: every edit goes through the record edits and waits only for a few field copies of a
// worker, never for the wire, even while a silent display is being polled. Meant for
// ThreadSanitizer as much as for the waits it measures.
#include "fieldcomm/FieldcommTestSupport.h"

#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MemoryChannel.h"
#include "fieldcomm/MsgSendThread.h"
#include "model/RecordEdits.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace pollara {
namespace {

using Clock = std::chrono::steady_clock;

// Display "01" answers every query of one poll with the same number, one more for each poll
// (its plain query comes first); display "02" never answers.
QByteArray CountingAnswer(const QByteArray& frame, std::atomic<int>& polls) {
    if (!frame.startsWith("\x01T01:X")) return {};
    if (frame.startsWith("\x01T01:X\r")) ++polls;
    const QByteArray framed = "01:0" + QByteArray::number(polls.load()) + '\r';
    return framed + test::DisplayChecksum(framed);
}

// A message showing the plain value and the value of code "2" of counting display "01".
std::unique_ptr<TDistributionMessage> TwoValuesMessage(uint8_t playDuration) {
    auto message = std::make_unique<TDistributionMessage>();
    message->AddDefaultLines();
    message->PlayDuration = playDuration;
    TDistMsgLine& top = *message->Lines[0];
    top.Sections.clear();
    for (const char* code : {"", "2"}) {
        TDistMsgLineSection& section = top.AddDefaultSection();
        section.Type = stVariable;
        section.NumberOfChars = 10;
        section.DisplayVariable.DisplayType = dtCounting;
        section.DisplayVariable.DisplayAddress = "1";
        section.DisplayVariable.DisplayVariable = code;
    }
    return message;
}

TEST(WorkerEditsStress, EditsNeverWaitOnTheWireAndFramesShowWholePolls) {
    QTemporaryDir home;
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    std::mutex displayLock;
    TAcqDisplayLists acq;
    TDistDisplayLists dist;
    AddAcqDisplay(displayLock, acq[dtCounting], test::MakeDisplay(dtCounting, "01"));
    AddAcqDisplay(displayLock, acq[dtCounting], test::MakeDisplay(dtCounting, "02")); // silent
    TDistributionDisplay& shown =
        AddDistDisplay(displayLock, dist[0], std::make_unique<TDistributionDisplay>());
    AddMessage(displayLock, shown, TwoValuesMessage(0));

    std::atomic<int> polls{0};
    auto pollPeer = MemoryPeer::Create();
    pollPeer->SetResponder([&](const QByteArray& frame) { return CountingAnswer(frame, polls); });
    auto sendPeer = MemoryPeer::Create();

    // Both values of display "01" in a frame must come from the same poll.
    std::atomic<int> frames{0};
    std::atomic<int> mixedFrames{0};
    TDataPollThread poller(acq, displayLock, logs, ChannelSettings{}, pollPeer->Factory());
    TMsgSendThread sender(acq, dist, displayLock, logs, ChannelSettings{}, sendPeer->Factory());
    sender.FrameSent = [&](const W400Frame& frame, bool) {
        ++frames;
        if (frame.TopLine.left(10).trimmed() != frame.TopLine.mid(10, 10).trimmed()) ++mixedFrames;
    };
    QString error;
    ASSERT_TRUE(poller.Start(&error)) << error.toStdString();
    ASSERT_TRUE(sender.Start(&error)) << error.toStdString();

    // Edits as the window makes them, for a few polls of the silent display (about a second
    // each), timing how long each waits.
    Clock::duration worst{};
    int edits = 0;
    auto timed = [&](auto&& edit) {
        const Clock::time_point start = Clock::now();
        edit();
        worst = std::max(worst, Clock::now() - start);
        ++edits;
    };
    const int silentPollsBefore = [&] {
        return int(test::ReadAll(logs.ErrorLogPath()).count("response never received"));
    }();
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(2500);
    for (int round = 0; Clock::now() < end; ++round) {
        timed([&] { AddMessage(displayLock, shown, TwoValuesMessage(uint8_t(round % 2))); });
        timed([&] {
            EditUnderDisplayLock(displayLock, [&] {
                shown.Messages.front()->Lines[1]->Sections[0]->TextValue =
                    QStringLiteral("round ") + QString::number(round);
            });
        });
        timed([&] { AddAcqDisplay(displayLock, acq[dtRate], test::MakeDisplay(dtRate, "09")); });
        timed([&] { DeleteAcqDisplay(displayLock, acq[dtRate], 0); });
        timed([&] {
            while (EditUnderDisplayLock(displayLock, [&] { return shown.Messages.size(); }) > 3)
                DeleteMessage(displayLock, shown, 1);
        });
        timed([&] { MoveMessage(displayLock, shown, 0, 1); });
        timed([&] { ReadDistDisplayState(displayLock, shown); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int silentPolls =
        int(test::ReadAll(logs.ErrorLogPath()).count("response never received")) -
        silentPollsBefore;

    const double worstMs = std::chrono::duration<double, std::milli>(worst).count();
    std::printf("%d edits while both workers ran, %d frames sent, %d silent polls; worst edit "
                "wait %.3f ms (bound 50 ms)\n",
                edits, frames.load(), silentPolls, worstMs);
    EXPECT_TRUE(sender.StopWithin(5000));
    EXPECT_TRUE(poller.StopWithin(5000));

    EXPECT_GE(silentPolls, 1) << "the silent display was never waited for";
    EXPECT_GT(polls.load(), 1);
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(mixedFrames.load(), 0);
    EXPECT_LT(worstMs, 50.0);
}

} // namespace
} // namespace pollara
