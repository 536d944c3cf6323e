/*
 * Keeps the chosen send time as one instant and derives the day, hour and minute shown from it in
 * the local zone. Opening fixes the allowed range; the day, hour and minute setters then change a
 * local copy and pass it through setDate, which clamps it and signals. Confirming cuts the instant
 * to its minute and checks it against the clock once more before the callback gets it.
 */
#include "ZelvoChat/Composer/ScheduleSendSheetModel.h"

#include <QLocale>
#include <QTime>

#include <algorithm>

namespace zelvo {

ScheduleSendSheetModel::ScheduleSendSheetModel(std::function<QDateTime()> currentDate, QObject* parent)
    : QObject(parent), currentDate_(std::move(currentDate))
{}

void ScheduleSendSheetModel::open(std::optional<parlume::MessageLifetime> lifetime)
{
    // The range is taken when the sheet opens, and stays while it is open.
    const QDateTime now = currentDate_();
    // Opened at 10:00:30, the earliest is 10:01:30, whose minute starts at 10:01:00, still ahead
    // of the opening.
    earliest_ = now.addSecs(earliestDelaySeconds);
    date_ = now.addSecs(initialDelaySeconds);
    lifetime_ = lifetime;
    // The signals below go out even if the sheet was already open, since lifetimeText is renewed
    // by shownChanged.
    shown_ = true;
    Q_EMIT dateChanged();
    Q_EMIT shownChanged();
}

void ScheduleSendSheetModel::dismiss()
{
    if (!shown_) return;
    shown_ = false;
    Q_EMIT shownChanged();
}

void ScheduleSendSheetModel::setDate(const QDateTime& date)
{
    // Kept by value: std::clamp returns a reference, which may be to the temporary from latest().
    const QDateTime kept = std::clamp(date, earliest_, latest());
    if (kept == date_) {
        // A field set outside the range shows again what the sheet keeps, not what was typed.
        if (kept != date) Q_EMIT dateChanged();
        return;
    }
    date_ = kept;
    Q_EMIT dateChanged();
}

QString ScheduleSendSheetModel::dayText() const
{
    return QLocale(QLocale::French, QLocale::France).toString(local().date(), QStringLiteral("ddd d MMM yyyy"));
}

int ScheduleSendSheetModel::hour() const
{
    return local().time().hour();
}

int ScheduleSendSheetModel::minute() const
{
    return local().time().minute();
}

bool ScheduleSendSheetModel::canStepBack() const
{
    // Compares calendar days, not instants. With the earliest at Monday 10:01 and the choice at
    // Tuesday 09:00, a step back is allowed, and setDate then lifts Monday 09:00 to 10:01.
    return local().date() > parlume::inLocalZone(earliest_).date();
}

bool ScheduleSendSheetModel::canStepForward() const
{
    return local().date() < parlume::inLocalZone(latest()).date();
}

bool ScheduleSendSheetModel::canConfirm() const
{
    // Tests the minute's start, which is what gets sent: at 10:05:20, a choice of 10:05:50 starts
    // at 10:05:00 and is refused.
    return date_.isValid() && minuteStart(date_) > currentDate_();
}

QString ScheduleSendSheetModel::lifetimeText() const
{
    return lifetime_ ? lifetimePrefix + parlume::label(*lifetime_) : QString();
}

void ScheduleSendSheetModel::stepDay(int days)
{
    // Days are added in local time, so the hour shown stays the same across a clock change.
    setDate(local().addDays(days).toUTC());
}

void ScheduleSendSheetModel::setHour(int hour)
{
    QDateTime next = local();
    // QTime is invalid outside 0 to 23, so an hour of 30 becomes 23. The seconds drop to zero.
    next.setTime(QTime(std::clamp(hour, 0, 23), next.time().minute()));
    setDate(next.toUTC());
}

void ScheduleSendSheetModel::setMinute(int minute)
{
    QDateTime next = local();
    next.setTime(QTime(next.time().hour(), std::clamp(minute, 0, 59)));
    setDate(next.toUTC());
}

void ScheduleSendSheetModel::confirm()
{
    // Checked again at the press: the minute may have gone by while the sheet stayed open.
    if (!shown_ || !canConfirm()) return;
    const QDateTime start = minuteStart(date_);
    // Closed before the callback runs, so the callback sees the sheet as no longer shown.
    dismiss();
    if (confirm_) confirm_(start);
}

QDateTime ScheduleSendSheetModel::minuteStart(const QDateTime& date)
{
    QDateTime local = parlume::inLocalZone(date);
    local.setTime(QTime(local.time().hour(), local.time().minute()));
    return local.toUTC();
}

} // namespace zelvo

#include "moc_ScheduleSendSheetModel.cpp"
