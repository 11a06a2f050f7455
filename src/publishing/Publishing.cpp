/*
 * Turns publish settings into a running publisher and attaches it to the finished poll passes.
 * Apply detaches the publisher in use, leaves its slow end to a thread of its own, then checks the
 * new settings, starts a new publisher and registers its listener. Detach is the one way out of
 * use, shared by Apply, Stop and the destructor.
 */
#include "publishing/Publishing.h"

#include "storage/ProgramHome.h"

#include <QDir>

#include <algorithm>

namespace pollara {

bool PublisherOptionsFrom(const TPublishSettings& settings, TPublisherOptions& options,
                          QString& error) {
    if (!ParseBrokerUrl(settings.BrokerUrl.trimmed(), options.Broker, error)) return false;
    if (!options.Broker.Tls && !settings.CaFile.isEmpty()) {
        error = QStringLiteral("a CA file is used with an mqtts:// address only");
        return false;
    }
    // Files named in the environment file are the program folder's, wherever it was started.
    TPublishSettings resolved = settings;
    // An absolute path comes back from absoluteFilePath unchanged; an empty one is skipped, as it
    // would otherwise become the program folder itself and no longer mean "not set".
    for (QString* path : {&resolved.CaFile, &resolved.PasswordFile})
        if (!path->isEmpty()) *path = QDir(ProgramHome()).absoluteFilePath(*path);
    options.CaFile = resolved.CaFile;
    options.UserName = resolved.UserName;
    options.Password.clear();
    // Without a user name the broker takes no password either.
    return resolved.UserName.isEmpty() || ReadBrokerPassword(resolved, options.Password, error);
}

TPublishing::~TPublishing() {
    Stop();
    // A std::thread destroyed while still joinable terminates the program, so even the publishers
    // still ending are waited for here.
    for (TRetiring& ending : m_retiring)
        ending.Thread.join();
}

bool TPublishing::Apply(const TPublishSettings& settings, QString& error) {
    JoinEndedPublishers();
    // The old publisher goes before the new settings are checked, so an Apply that fails leaves
    // publishing off instead of going on with the former settings.
    if (std::unique_ptr<TMqttPublisher> old = Detach()) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        // The flag is set only after the publisher's destructor has returned, so joining a thread
        // whose flag is true hardly waits. Thread and list entry share the flag, which therefore
        // stays valid when the vector moves its entries.
        std::thread thread([old = std::move(old), ended]() mutable {
            old.reset();
            *ended = true;
        });
        m_retiring.push_back({std::move(thread), std::move(ended)});
    }
    if (!settings.Enabled) return true;
    TPublisherOptions options;
    QString reason;
    if (PublisherOptionsFrom(settings, options, reason)) {
        if (AdjustOptions) AdjustOptions(options);
        auto publisher = std::make_unique<TMqttPublisher>(std::move(options));
        // Set before Start, since the publisher's threads may call it from then on. It is a copy:
        // a Notice assigned later reaches only the next publisher.
        publisher->Notice = Notice;
        if (publisher->Start(reason)) {
            m_publisher = std::move(publisher);
            // Registered only after a successful start, so a publisher that failed never gets a
            // pass.
            m_listenerId = m_listeners.Add(m_publisher->Listener());
            return true;
        }
    }
    error = QStringLiteral("Publishing cannot start: ") + reason;
    return false;
}

size_t TPublishing::JoinEndedPublishers() {
    std::erase_if(m_retiring, [](TRetiring& ending) {
        if (!*ending.Ended) return false;
        ending.Thread.join();
        return true;
    });
    return m_retiring.size();
}

void TPublishing::Stop() {
    Detach().reset();
}

std::unique_ptr<TMqttPublisher> TPublishing::Detach() {
    if (m_publisher) m_listeners.Remove(m_listenerId);
    // The move leaves m_publisher null, so Active() turns false and a second Detach returns null
    // without removing a listener again.
    return std::move(m_publisher);
}

TPublisherCounts TPublishing::Counts() const {
    return m_publisher ? m_publisher->Counts() : TPublisherCounts{};
}

QString TPublishing::StatusText() const {
    if (!m_publisher) return QStringLiteral("Publishing is off");
    const TPublisherCounts counts = m_publisher->Counts();
    return QStringLiteral("Publishing to %1: %2; %3 sent, %4 dropped")
        .arg(BrokerUrlText(m_publisher->Broker()), m_publisher->StateText())
        .arg(counts.Sent)
        .arg(counts.Dropped);
}

} // namespace pollara
