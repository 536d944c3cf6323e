/*
 * Converts a stored minute of the day to the "HH:mm" a picker shows and back, and puts two groups
 * of settings on top of the store. The free functions do the conversion, and both classes read and
 * write their times through them. Neither class caches a setting: a setter writes to the store,
 * the store's change signal comes back with a key, and the class emits its own signal when that
 * key is one it shows. The store is held by reference, so it has to outlive both objects.
 */
#include "ZelvoChat/Preferences/QuietHoursPreferences.h"

#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

namespace {

using parlume::NotificationQuietHours;

// The day only supplies a calendar date for the time zone arithmetic. Typed and shown times share
// it, so a minute meets the same clock offset in both directions.
const QDate referenceDay(2024, 1, 15);

} // namespace

QDateTime quietHoursDate(std::int64_t minutes, const QTimeZone& zone)
{
    const QDateTime midnight(referenceDay, QTime(0, 0), zone);
    // 1439 (23:59) is the last minute that makes a time; 1440 would give hour 24, which QTime does
    // not accept.
    if (minutes < 0 || minutes >= 24 * 60) return midnight;
    const QTime time(int(minutes / 60), int(minutes % 60));
    QDateTime date(referenceDay, time, zone);
    // A time the clock skips that day is read as the first one after the change.
    if (!date.isValid()) date = midnight.addSecs(minutes * 60);
    return date;
}

std::int64_t quietHoursMinutes(const QDateTime& date, const QTimeZone& zone)
{
    // The moment is brought to `zone` before its clock is read, since it may carry another zone.
    // Seconds are dropped: 22:30:45 gives 22 * 60 + 30 = 1350.
    const QTime time = date.toTimeZone(zone).time();
    if (!time.isValid()) return 0;
    return time.hour() * 60 + time.minute();
}

std::optional<std::int64_t> minuteOfDayFromText(const QString& text, const QTimeZone& zone)
{
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm"));
    if (!time.isValid()) return std::nullopt;
    return quietHoursMinutes(QDateTime(referenceDay, time, zone), zone);
}

QString minuteOfDayText(std::int64_t minutes, const QTimeZone& zone)
{
    return quietHoursDate(minutes, zone).toTimeZone(zone).toString(QStringLiteral("HH:mm"));
}

namespace {

// A time typed or picked, stored under `key` as its minute of the day; false, and nothing stored,
// for anything else.
bool storeMinuteOfDay(parlume::SettingsStore& store, const QString& key, const QString& text, const QTimeZone& zone)
{
    const std::optional<std::int64_t> minutes = minuteOfDayFromText(text, zone);
    if (!minutes) return false;
    store.setValue(key, *minutes);
    return true;
}

} // namespace

QuietHoursPreferences::QuietHoursPreferences(parlume::SettingsStore& store, QTimeZone zone, QObject* parent)
    : QObject(parent), store_(store), zone_(std::move(zone))
{
    // The setters emit nothing themselves. This connection is what leads to changed(), and it also
    // covers writes made to the store by other code.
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
    return minuteOfDayText(stored(key, fallback), zone_);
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

bool QuietHoursPreferences::setStartText(const QString& text)
{
    return storeMinuteOfDay(store_, NotificationQuietHours::startKey, text, zone_);
}

bool QuietHoursPreferences::setEndText(const QString& text)
{
    return storeMinuteOfDay(store_, NotificationQuietHours::endKey, text, zone_);
}

TrafficCoverSettings::TrafficCoverSettings(parlume::SettingsStore& store, QTimeZone zone, QLocale locale,
                                           QObject* parent)
    : QObject(parent), store_(store), zone_(std::move(zone)), locale_(std::move(locale))
{
    connect(&store_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == weekdaysKey || key == startKey || key == endKey) Q_EMIT changed();
    });
}

int TrafficCoverSettings::dayIndex(int row) const
{
    // Qt numbers Monday 1 to Sunday 7; the stored bits run Sunday 0 to Saturday 6.
    const int first = int(locale_.firstDayOfWeek()) % 7;
    // With Monday first, `first` is 1: row 0 gives 1 and row 6 gives (1 + 6) % 7 = 0, Sunday. A
    // week starting on Sunday has 7 % 7 = 0, so rows and bits then agree.
    return (first + row) % 7;
}

QStringList TrafficCoverSettings::dayTitles() const
{
    QStringList titles;
    for (int row = 0; row < 7; ++row) {
        const int index = dayIndex(row);
        // dayName() counts Sunday as 7, so bit 0 is turned back before the lookup.
        QStringList words = locale_.dayName(index == 0 ? 7 : index, QLocale::LongFormat).split(QLatin1Char(' '));
        for (QString& word : words)
            if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
        titles << words.join(QLatin1Char(' '));
    }
    return titles;
}

std::int64_t TrafficCoverSettings::weekdays() const
{
    return store_.value(weekdaysKey, defaultWeekdays);
}

QList<bool> TrafficCoverSettings::days() const
{
    // The default 62 is binary 0111110, bits 1 to 5: with Monday first the list is true five
    // times, then false for Saturday and Sunday.
    const std::int64_t set = weekdays();
    QList<bool> out;
    for (int row = 0; row < 7; ++row)
        out.append((set & (std::int64_t(1) << dayIndex(row))) != 0);
    return out;
}

void TrafficCoverSettings::setDay(int row, bool on)
{
    // The row is checked before it becomes a shift. One bit changes and the rest are written back:
    // 62 with Saturday (bit 6, value 64) switched on becomes 126.
    if (row < 0 || row >= 7) return;
    const std::int64_t bit = std::int64_t(1) << dayIndex(row);
    store_.setValue(weekdaysKey, on ? (weekdays() | bit) : (weekdays() & ~bit));
}

QString TrafficCoverSettings::rangeNote() const
{
    const std::int64_t start = store_.value(startKey, defaultStart);
    const std::int64_t end = store_.value(endKey, defaultEnd);
    // Equality is tested first, so the order test below only sees two different times. 1320 to 420
    // (22:00 to 07:00) has its end before its start and gets the next-day note.
    if (start == end) return sameTimesText;
    return end < start ? nextDayText : QString();
}

QString TrafficCoverSettings::startText() const
{
    return minuteOfDayText(store_.value(startKey, defaultStart), zone_);
}

QString TrafficCoverSettings::endText() const
{
    return minuteOfDayText(store_.value(endKey, defaultEnd), zone_);
}

bool TrafficCoverSettings::setStartText(const QString& text)
{
    return storeMinuteOfDay(store_, startKey, text, zone_);
}

bool TrafficCoverSettings::setEndText(const QString& text)
{
    return storeMinuteOfDay(store_, endKey, text, zone_);
}

} // namespace zelvo

#include "moc_QuietHoursPreferences.cpp"
