#pragma once
// What the acquisition grid shows of one display after a poll, as plain values: its type,
// address, name, comm status and the live value of each code the display is asked. The
// command line prints it, the history records it and the publisher sends it, all in one form.
#include "model/AcqDisplay.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <vector>

namespace pollara {

struct TShownDisplay {
    QString Type; // the type box's label ("Counting", "Rate", ...)
    int TypeIndex = 0;
    QString Address;
    QString Name;
    QString Status;
    QString Detail;
    QList<QPair<QString, QString>> Values; // variable name, value text of each code asked
};

// A snapshot of `display` taken under its field lock.
TShownDisplay ShowDisplay(const TTarsaSeriesDisplay& display);
// Every display of every list, in type order.
std::vector<TShownDisplay> ShowAllDisplays(const TAcqDisplayLists& lists);

// {"type", "address", "name", "status", "detail", "values": {name: text}}: one display as
// `pollara-cli poll --format jsonl` prints it.
QJsonObject ShownDisplayJson(const TShownDisplay& display);

// A value text as a number when it is one ("12.5", "-3"); nothing for "12:30:00" or "".
std::optional<double> ValueAsNumber(const QString& text);

} // namespace pollara
