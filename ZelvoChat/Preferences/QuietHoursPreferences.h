#pragma once

// "Heures silencieuses" of the notifications pane: the switch "Ne pas déranger" and the two times
// "De" and "À", each a minute of the day in the user's time zone. Only minutes 0 to 1439 are
// written; a stored minute out of range shows as midnight until the user picks a time. The
// schedule of the cover traffic (the days of the week and two times of day) is kept the same way.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <QStringList>

#include <cstdint>
#include <optional>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// The moment a time picker shows for a stored minute: on 15 January 2024 in `zone`; a minute that
// makes no time of day shows that day's midnight.
QDateTime quietHoursDate(std::int64_t minutes, const QTimeZone& zone);
// The minute of the day a picked moment stands for, in `zone`.
std::int64_t quietHoursMinutes(const QDateTime& date, const QTimeZone& zone);
// The minute of the day typed or picked as "HH:mm"; none for anything else.
std::optional<std::int64_t> minuteOfDayFromText(const QString& text, const QTimeZone& zone);
// How a time picker shows a stored minute: "HH:mm", midnight for a minute that makes no time of day.
QString minuteOfDayText(std::int64_t minutes, const QTimeZone& zone);

class QuietHoursPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    // "HH:mm", as the pickers show them.
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)

public:
    QuietHoursPreferences(parlume::SettingsStore& store, QTimeZone zone, QObject* parent = nullptr);

    bool enabled() const;
    void setEnabled(bool on);
    QString startText() const;
    QString endText() const;
    QString footer() const;

    // A time typed or picked as "HH:mm"; anything else is refused (false) and nothing is stored.
    Q_INVOKABLE bool setStartText(const QString& text);
    Q_INVOKABLE bool setEndText(const QString& text);

Q_SIGNALS:
    void changed();

private:
    std::int64_t stored(const QString& key, std::int64_t fallback) const;
    QString shown(const QString& key, std::int64_t fallback) const;

    parlume::SettingsStore& store_;
    QTimeZone zone_;
};

// The schedule of the cover traffic in « Confidentialité et sécurité »: the days it runs on (a bit
// per day, bit 0 Sunday to bit 6 Saturday; Monday to Friday at first) and from when to when
// (09:00 to 18:00 at first; an end before the start runs past midnight). The schedule is only
// kept: nothing reads it yet, and the pane says calls use the usual connection. Bits above the
// seven days' are left as stored, so a later version's days survive an edit made here.
class TrafficCoverSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    // The days as the rows show them, in the calendar's week from its first day, and whether each
    // is in the schedule.
    Q_PROPERTY(QStringList dayTitles READ dayTitles CONSTANT)
    Q_PROPERTY(QList<bool> days READ days NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    // The note under the two times: the same time twice, or a range ending the next day.
    Q_PROPERTY(QString rangeNote READ rangeNote NOTIFY changed)

public:
    // `locale` gives the week's first day and the days' names.
    TrafficCoverSettings(parlume::SettingsStore& store, QTimeZone zone,
                         QLocale locale = QLocale(QLocale::French, QLocale::France), QObject* parent = nullptr);

    QStringList dayTitles() const;
    QList<bool> days() const;
    // The stored bit set, with its default, every bit as stored.
    std::int64_t weekdays() const;
    QString startText() const;
    QString endText() const;
    QString rangeNote() const;

    // The `row`-th day of `dayTitles` in or out of the schedule; any other row changes nothing.
    Q_INVOKABLE void setDay(int row, bool on);
    // A time typed or picked as "HH:mm"; anything else is refused (false) and nothing is stored.
    Q_INVOKABLE bool setStartText(const QString& text);
    Q_INVOKABLE bool setEndText(const QString& text);

    static inline const QString weekdaysKey = QStringLiteral("traffic-cover.weekdays");
    static inline const QString startKey = QStringLiteral("traffic-cover.start-minute");
    static inline const QString endKey = QStringLiteral("traffic-cover.end-minute");
    static constexpr std::int64_t defaultWeekdays = 62;
    static constexpr std::int64_t defaultStart = 540;
    static constexpr std::int64_t defaultEnd = 1080;
    static inline const QString sameTimesText = QStringLiteral("Choisis des heures de début et de fin différentes.");
    static inline const QString nextDayText = QStringLiteral("La plage se termine le lendemain.");

Q_SIGNALS:
    void changed();

private:
    // The bit of the `row`-th row (0 Sunday to 6 Saturday).
    int dayIndex(int row) const;

    parlume::SettingsStore& store_;
    QTimeZone zone_;
    QLocale locale_;
};

} // namespace zelvo
