#include "ParlumeCore/Notifications/NotificationQuietHours.h"

namespace parlume {

namespace {
constexpr std::int64_t minutesPerDay = 24 * 60;
}

SettingsStore& NotificationQuietHours::defaults()
{
    return SettingsStore::standard();
}

bool NotificationQuietHours::isQuiet(const QDateTime& moment, const QTimeZone& timeZone, const SettingsStore& store)
{
    // Only a real Boolean false switches them off: a value written by something else must not
    // silence the choice the user made.
    if (!store.value<bool>(enabledKey, true)) return false;
    const auto start = store.value<std::int64_t>(startKey, defaultStart);
    const auto end = store.value<std::int64_t>(endKey, defaultEnd);

    const QTime time = moment.toTimeZone(timeZone).time();
    const std::int64_t minute = time.isValid() ? time.hour() * 60 + time.minute() : 0;
    return contains(minute, start, end);
}

bool NotificationQuietHours::contains(std::int64_t minute, std::int64_t start, std::int64_t end)
{
    auto inDay = [](std::int64_t m) { return m >= 0 && m < minutesPerDay; };
    if (start == end || !inDay(start) || !inDay(end) || !inDay(minute)) return false;
    if (start < end) return start <= minute && minute < end;
    return minute >= start || minute < end;
}

} // namespace parlume
