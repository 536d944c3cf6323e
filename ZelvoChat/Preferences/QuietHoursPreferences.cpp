#include "ZelvoChat/Preferences/QuietHoursPreferences.h"

#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

namespace {

using parlume::NotificationQuietHours;

const QDate referenceDay(2024, 1, 15);

} // namespace

QDateTime quietHoursDate(std::int64_t minutes, const QTimeZone& zone)
{
    const QDateTime midnight(referenceDay, QTime(0, 0), zone);
    if (minutes < 0 || minutes >= 24 * 60) return midnight;
    const QTime time(int(minutes / 60), int(minutes % 60));
    QDateTime date(referenceDay, time, zone);
    // A time the clock skips that day is read as the first one after the change.
    if (!date.isValid()) date = midnight.addSecs(minutes * 60);
    return date;
}

std::int64_t quietHoursMinutes(const QDateTime& date, const QTimeZone& zone)
{
    const QTime time = date.toTimeZone(zone).time();
    if (!time.isValid()) return 0;
    return time.hour() * 60 + time.minute();
}

QuietHoursPreferences::QuietHoursPreferences(parlume::SettingsStore& store, QTimeZone zone, QObject* parent)
    : QObject(parent), store_(store), zone_(std::move(zone))
{
    connect(&store_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == NotificationQuietHours::enabledKey || key == NotificationQuietHours::startKey ||
            key == NotificationQuietHours::endKey)
            Q_EMIT changed();
    });
}

bool QuietHoursPreferences::enabled() const
{
    return store_.value(NotificationQuietHours::enabledKey, true);
}

void QuietHoursPreferences::setEnabled(bool on)
{
    store_.setValue(NotificationQuietHours::enabledKey, on);
}

std::int64_t QuietHoursPreferences::stored(const QString& key, std::int64_t fallback) const
{
    return store_.value(key, fallback);
}

QString QuietHoursPreferences::shown(const QString& key, std::int64_t fallback) const
{
    return quietHoursDate(stored(key, fallback), zone_).toTimeZone(zone_).toString(QStringLiteral("HH:mm"));
}

QString QuietHoursPreferences::startText() const
{
    return shown(NotificationQuietHours::startKey, NotificationQuietHours::defaultStart);
}

QString QuietHoursPreferences::endText() const
{
    return shown(NotificationQuietHours::endKey, NotificationQuietHours::defaultEnd);
}

QString QuietHoursPreferences::footer() const
{
    if (enabled() && stored(NotificationQuietHours::startKey, NotificationQuietHours::defaultStart) ==
                         stored(NotificationQuietHours::endKey, NotificationQuietHours::defaultEnd))
        return QStringLiteral("Choisis deux heures différentes pour activer le silence.");
    return QStringLiteral(
        "Pendant cette plage, les notifications sont livrées en silence. Les appels entrants gardent leur sonnerie.");
}

bool QuietHoursPreferences::store(const QString& key, const QString& text)
{
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm"));
    if (!time.isValid()) return false;
    store_.setValue(key, quietHoursMinutes(QDateTime(referenceDay, time, zone_), zone_));
    return true;
}

bool QuietHoursPreferences::setStartText(const QString& text)
{
    return store(NotificationQuietHours::startKey, text);
}

bool QuietHoursPreferences::setEndText(const QString& text)
{
    return store(NotificationQuietHours::endKey, text);
}

} // namespace zelvo

#include "moc_QuietHoursPreferences.cpp"
