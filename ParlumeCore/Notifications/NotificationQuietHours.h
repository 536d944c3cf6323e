#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace parlume {

// The daily window in which notifications still arrive, but silently and at the lowest
// interruption level. The preferences window edits the three settings below; whoever posts a
// notification asks isQuiet() first. The store is read at every call, so a change applies to the
// very next notification.
struct NotificationQuietHours {
    NotificationQuietHours() = delete;

    // Boolean, on when absent or not a Boolean.
    static inline const QString enabledKey = QStringLiteral("zelvochat.notifications.quiet-hours.enabled");
    // Integers, minutes after midnight: the first minute of the window and the first one after it.
    static inline const QString startKey = QStringLiteral("zelvochat.notifications.quiet-hours.start");
    static inline const QString endKey = QStringLiteral("zelvochat.notifications.quiet-hours.end");

    // By default, every night from 00:00 up to (not including) 06:00.
    static constexpr std::int64_t defaultStart = 0;
    static constexpr std::int64_t defaultEnd = 360;

    // The application's own settings store.
    static SettingsStore& defaults();

    // Whether quiet hours apply at `moment`, read as an hour and minute in `timeZone` (callers
    // pass the user's current time zone).
    static bool isQuiet(const QDateTime& moment, const QTimeZone& timeZone = parlume::localZone(),
                        const SettingsStore& store = defaults());

    // The window rule alone. Bounds and minute must lie in 0...1439 and the bounds differ;
    // otherwise there are no quiet hours at all. A start above the end spans midnight.
    static bool contains(std::int64_t minute, std::int64_t start, std::int64_t end);
};

} // namespace parlume
