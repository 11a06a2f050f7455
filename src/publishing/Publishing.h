#pragma once
// Publishing as the window and pollara-cli run turn it on: the settings checked, the password
// read, a publisher started and attached to the finished poll passes. One object per program
// run; applying other settings replaces its publisher.
#include "publishing/MqttPublisher.h"
#include "publishing/PassListeners.h"
#include "storage/PublishSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pollara {

// The publisher's options from the settings (with the password read). False with the reason.
bool PublisherOptionsFrom(const TPublishSettings& settings, TPublisherOptions& options,
                          QString& error);

class TPublishing {
  public:
    explicit TPublishing(TPassListeners& listeners) : m_listeners(listeners) {}
    ~TPublishing();

    // Told of every change of the connection's state, on the publisher's threads.
    std::function<void(const QString&)> Notice;
    // Options taken from the settings are changed here before the start (tests shorten the
    // reconnect delays).
    std::function<void(TPublisherOptions&)> AdjustOptions;

    // Publishes with `settings` from the next pass on; settings that are not enabled stop it.
    // False with the whole message ("Publishing cannot start: ...") when they cannot be used.
    // The publisher replaced ends in the background, so this never waits on the broker.
    bool Apply(const TPublishSettings& settings, QString& error);
    // Ends publishing cleanly ("offline"), waiting for the broker a moment at most.
    void Stop();
    // Stops publishing and hands over the publisher, whose destruction ends it cleanly as Stop
    // does: for a caller that waits for the broker on another thread. None when off.
    std::unique_ptr<TMqttPublisher> Detach();
    bool Active() const { return m_publisher != nullptr; }
    // Joins the threads of the publishers replaced by Apply that have ended (Apply does it
    // too); the number still ending.
    size_t JoinEndedPublishers();
    TPublisherCounts Counts() const;
    // For the Link Statistics window: "Publishing to mqtt://...: connected to ...; 120 sent,
    // 0 dropped", or "Publishing is off".
    QString StatusText() const;

  private:
    TPassListeners& m_listeners;
    std::unique_ptr<TMqttPublisher> m_publisher;
    int m_listenerId = 0;
    // Publishers replaced by Apply, each ending on a thread of its own; one that has ended is
    // joined at the next Apply, the rest at the end.
    struct TRetiring {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Ended;
    };
    std::vector<TRetiring> m_retiring;
};

} // namespace pollara
