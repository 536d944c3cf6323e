#pragma once

// How a bubble writes a moment: the clock time alone for today, "Hier · " and the clock time for
// yesterday, else the day and abbreviated month (and the year when it is another one), " · " and
// the clock time. The patterns come from ICU's French data; "today" is the reference day the
// transcript holds, refreshed at local midnight, so a text never changes between two refreshes.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <memory>

#include "ParlumeCore/Async/LocalZone.h"

namespace zelvo {

class MessageTimeText {
public:
    static inline const QString yesterdayPrefix = QStringLiteral("Hier · ");
    static inline const QString separator = QStringLiteral(" · ");

    // French texts in `zone` (the system's when none is given).
    explicit MessageTimeText(QTimeZone zone = parlume::localZone());
    ~MessageTimeText();
    MessageTimeText(const MessageTimeText&) = delete;
    MessageTimeText& operator=(const MessageTimeText&) = delete;

    // The text of `date` against the reference day `day` (a calendar day of the zone).
    QString text(const QDateTime& date, QDate day) const;
    QString text(std::int64_t seconds, QDate day) const;
    // The day that `date` falls on in the zone.
    QDate dayOf(const QDateTime& date) const;
    const QTimeZone& zone() const { return zone_; }

private:
    struct Formats;
    QTimeZone zone_;
    std::unique_ptr<Formats> formats_;
};

} // namespace zelvo
