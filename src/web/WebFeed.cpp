/*
 * Holds the latest poll pass, its grid and the last message for each address, and turns them into
 * JSON frames for readers on other threads. Each publish stores its data, raises m_serial and
 * wakes the waiting readers. A reader calls WaitNewer with the serial it last saw and gets a frame
 * from Latest, which builds the JSON once per serial and shares it. m_lock guards the published
 * data, m_buildLock the finished frame; where both are needed, m_buildLock is taken first.
 */
#include "web/WebFeed.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace pollara {

namespace {

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Either pointer may be null, as before the first pass: the object then has pass 0, an empty time
// and empty lists, so its shape stays the same for the reader.
QByteArray GridJson(const TPassResult* pass, const TWebGrid* grid) {
    QJsonArray types;
    QJsonArray rows;
    if (grid) {
        for (const TWebGridType& type : grid->Types) {
            QJsonArray left;
            for (const bool isLeft : type.Left)
                left.append(isLeft);
            types.append(QJsonObject{{"label", type.Label},
                                     {"headings", QJsonArray::fromStringList(type.Headings)},
                                     {"left", left}});
        }
        for (const TWebGridRow& row : grid->Rows)
            rows.append(QJsonObject{{"type", row.Type},
                                    {"address", row.Address},
                                    {"name", row.Name},
                                    {"values", QJsonArray::fromStringList(row.Values)},
                                    {"status", row.Status},
                                    {"detail", row.Detail},
                                    {"lastPoll", row.LastPoll},
                                    {"active", row.Active},
                                    {"failed", row.Failed}});
    }
    return Compact(QJsonObject{{"pass", pass ? qint64(pass->Pass) : 0},
                               {"time", pass ? pass->Time.toString(Qt::ISODateWithMs) : QString()},
                               {"types", types},
                               {"rows", rows}});
}

QByteArray PassJson(const TPassResult* pass) {
    QJsonArray displays;
    if (pass)
        for (const TShownDisplay& display : pass->Displays)
            displays.append(ShownDisplayJson(display));
    return Compact(QJsonObject{{"pass", pass ? qint64(pass->Pass) : 0},
                               {"time", pass ? pass->Time.toString(Qt::ISODate) : QString()},
                               {"displays", displays}});
}

QByteArray MessagesJson(const std::map<QString, TWebMessageRow>& messages) {
    QJsonArray list;
    // The map is sorted by address, so the rows keep their order from frame to frame.
    for (const auto& [address, row] : messages)
        list.append(QJsonObject{{"address", row.Address},
                                {"name", row.Name},
                                {"top", row.TopLine},
                                {"bottom", row.BottomLine},
                                {"time", row.Time},
                                {"sent", row.Sent}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace

// Detached first, so that no further pass is delivered to a feed being destroyed; Close then wakes
// the readers still waiting.
TWebFeed::~TWebFeed() {
    Detach();
    Close();
}

void TWebFeed::Attach(TPassListeners& listeners, TWebGridMaker maker) {
    // A feed listens to one source at a time. Without this the id of the earlier listener would be
    // overwritten and it could not be removed.
    Detach();
    m_listeners = &listeners;
    m_listenerId = listeners.Add([this, maker = std::move(maker)](const TPassResultPtr& pass) {
        // The grid is made inside the listener call, before PublishPass takes the lock, so a slow
        // maker does not hold up readers. Without a maker the pass goes out with no grid.
        PublishPass(pass, maker ? std::make_shared<const TWebGrid>(maker()) : nullptr);
    });
}

void TWebFeed::Detach() {
    // The list of listeners must still exist here. Clearing the pointer makes a second Detach do
    // nothing.
    if (m_listeners) m_listeners->Remove(m_listenerId);
    m_listeners = nullptr;
}

void TWebFeed::PublishPass(const TPassResultPtr& pass, std::shared_ptr<const TWebGrid> grid) {
    {
        // Pass, grid and serial change under one lock, so a reader never pairs a pass with the
        // grid of another.
        std::lock_guard lock(m_lock);
        m_pass = pass;
        m_grid = std::move(grid);
        ++m_serial;
    }
    m_changed.notify_all();
}

void TWebFeed::PublishMessage(const QString& address, const QString& topLine,
                              const QString& bottomLine, bool sent) {
    const QString time = QDateTime::currentDateTime().toString(Qt::ISODate);
    {
        std::lock_guard lock(m_lock);
        // Each address has one row, and a new message replaces the old one. If the address has no
        // known name, the row keeps the name it had.
        TWebMessageRow& row = m_messages[address];
        row.Address = address;
        const auto name = m_messageNames.find(address);
        if (name != m_messageNames.end()) row.Name = name->second;
        row.TopLine = topLine;
        row.BottomLine = bottomLine;
        row.Time = time;
        row.Sent = sent;
        ++m_serial;
    }
    m_changed.notify_all();
}

void TWebFeed::SetMessageNames(std::map<QString, QString> names) {
    std::lock_guard lock(m_lock);
    // Does not raise m_serial: rows already published keep their names, and a new name shows with
    // the next message to its address.
    m_messageNames = std::move(names);
}

std::map<QString, QString> TWebFeed::MessageNames() const {
    std::lock_guard lock(m_lock);
    return m_messageNames;
}

std::shared_ptr<const TWebFeed::TFrame> TWebFeed::Latest() {
    // Held during the whole build, so of several readers asking for the same serial one builds the
    // frame and the others get it finished.
    std::lock_guard build(m_buildLock);
    TPassResultPtr pass;
    std::shared_ptr<const TWebGrid> grid;
    std::map<QString, TWebMessageRow> messages;
    uint64_t serial = 0;
    {
        // Only copies are taken under m_lock; the JSON is made after its release, so publishers do
        // not wait for it.
        std::lock_guard lock(m_lock);
        if (m_built && m_built->Serial == m_serial) return m_built;
        pass = m_pass;
        grid = m_grid;
        messages = m_messages;
        serial = m_serial;
    }
    auto frame = std::make_shared<TFrame>();
    // The serial that belongs to the copies, not the current one. If something was published
    // during the build, the next call sees the difference and builds again.
    frame->Serial = serial;
    frame->GridJson = GridJson(pass.get(), grid.get());
    frame->PassJson = PassJson(pass.get());
    frame->MessagesJson = MessagesJson(messages);
    m_built = std::move(frame);
    return m_built;
}

std::shared_ptr<const TWebFeed::TFrame> TWebFeed::WaitNewer(uint64_t serial, int timeoutMs) {
    {
        std::unique_lock lock(m_lock);
        // Returns at once if something newer is already there: a reader at serial 7 does not wait
        // when m_serial is 9, and gets the latest state without 8 on its own. A timeout and a
        // closed feed both give null.
        const bool newer = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [&] { return m_closed || m_serial > serial; });
        if (!newer || m_closed) return nullptr;
    }
    // Called after the block has released m_lock, because Latest locks it again.
    return Latest();
}

void TWebFeed::Close() {
    {
        std::lock_guard lock(m_lock);
        // Stays set until Reopen, so later waits also return null at once, while Latest still
        // gives frames.
        m_closed = true;
    }
    m_changed.notify_all();
}

void TWebFeed::Reopen() {
    std::lock_guard lock(m_lock);
    m_closed = false;
}

TPassResultPtr TWebFeed::LatestPass() const {
    std::lock_guard lock(m_lock);
    return m_pass;
}

std::shared_ptr<const TWebGrid> TWebFeed::LatestGrid() const {
    std::lock_guard lock(m_lock);
    return m_grid;
}

} // namespace pollara
