#include "ZelvoChat/Bubble/CalendarDay.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"

#include <QTime>

namespace zelvo {

CalendarDay::CalendarDay(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate, QTimeZone zone,
                         QObject* parent)
    : QObject(parent), clock_(clock), currentDate_(std::move(currentDate)), zone_(std::move(zone))
{
    if (!currentDate_) currentDate_ = [] { return QDateTime::currentDateTimeUtc(); };
    if (!zone_.isValid()) zone_ = QTimeZone::utc();
    refresh();
}

CalendarDay::~CalendarDay()
{
    lifetime_.cancel();
}

void CalendarDay::refresh()
{
    const QDateTime now = currentDate_().toTimeZone(zone_);
    const QDate day = now.date();
    if (wait_) wait_->cancel();
    wait_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    // The first moment of the next day; a day that starts later than midnight (a time change at
    // 00:00) starts at its first valid time.
    QDateTime next(day.addDays(1), QTime(0, 0), zone_);
    if (!next.isValid()) next = QDateTime(day.addDays(1), QTime(1, 0), zone_);
    const auto wait = parlume::ContinuousClock::durationUntil(now, next);
    parlume::detach(clock_.runAfter(wait, wait_->token(), [this] { refresh(); }));
    if (day == day_) return;
    day_ = day;
    Q_EMIT dayChanged();
}

} // namespace zelvo

#include "moc_CalendarDay.cpp"
