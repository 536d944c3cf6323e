#pragma once

// « Absences prévues »: the read-only strip of the days from today on on which a person planned
// to be away, each a whole day, a morning or an afternoon. It reads the person's published profile
// (a contact's, or the account's own) and follows the shared minute tick while that profile has
// absences, working its days out again only once a day began or an absence ended; a profile
// without any follows no tick and shows nothing.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Friends/AbsenceDays.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ZelvoChat/Profiles/AbsenceMinuteTick.h"

namespace zelvo {

class ConversationDirectory;

// A day of the strip as drawn.
struct AbsenceStripDay {
    Q_GADGET
    QML_VALUE_TYPE(absenceStripDay)
    // « lun. », « 3 », « mars » (« mars » in full when the strip holds one day).
    Q_PROPERTY(QString weekday MEMBER weekday)
    Q_PROPERTY(QString number MEMBER number)
    Q_PROPERTY(QString month MEMBER month)
    // « Matin » or « Après-midi » for a half day; empty for a whole one.
    Q_PROPERTY(QString half MEMBER half)
    // The month and year before the first day of a new month; empty otherwise.
    Q_PROPERTY(QString separator MEMBER separator)
    // « jeudi 5 mars 2026, Matin », for screen readers and the tooltip.
    Q_PROPERTY(QString label MEMBER label)

public:
    QString weekday;
    QString number;
    QString month;
    QString half;
    QString separator;
    QString label;

    bool operator==(const AbsenceStripDay&) const = default;
};

// The strip's days at `now` for these absences.
QList<AbsenceStripDay> absenceStripDays(const std::vector<parlume::ProfilePresence::Absence>& absences,
                                        const QDateTime& now, const QTimeZone& calendar);

// A strip's days and until when they hold, so that a minute's tick costs a comparison.
class AbsenceStripContent {
public:
    // Works the days out again at `now`; whether they changed.
    bool update(const std::vector<parlume::ProfilePresence::Absence>& absences, const QDateTime& now,
                const QTimeZone& calendar);
    // Whether the days can have changed by `now`.
    bool due(const QDateTime& now) const { return !validUntil_ || now.toSecsSinceEpoch() >= *validUntil_; }
    const QList<AbsenceStripDay>& days() const { return days_; }

private:
    QList<AbsenceStripDay> days_;
    std::optional<std::int64_t> validUntil_;
};

class ProfileAbsenceCalendar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileAbsenceCalendarModel)
    QML_UNCREATABLE("Made by the panels that show a profile")
    Q_PROPERTY(QList<zelvo::AbsenceStripDay> days READ days NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The space on both sides and under the strip, as its host asks.
    Q_PROPERTY(int horizontalInset READ horizontalInset CONSTANT)
    Q_PROPERTY(int bottomInset READ bottomInset CONSTANT)
    // Pages slide to their day unless the user asked the desktop for less motion.
    Q_PROPERTY(bool animatesPaging READ animatesPaging CONSTANT)

public:
    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        QTimeZone calendar;
        int horizontalInset = 0;
        int bottomInset = 0;
        bool reduceMotion = false;
    };

    // A contact's strip; with no contact, the account's own.
    ProfileAbsenceCalendar(ConversationDirectory& directory, std::optional<QUuid> contact, Environment environment,
                           QObject* parent = nullptr);
    ~ProfileAbsenceCalendar() override;

    QList<AbsenceStripDay> days() const { return content_.days(); }
    bool shown() const { return !content_.days().isEmpty(); }
    int horizontalInset() const { return environment_.horizontalInset; }
    int bottomInset() const { return environment_.bottomInset; }
    bool animatesPaging() const { return !environment_.reduceMotion; }
    // Whether the strip follows the minute tick.
    bool ticking() const { return bool(tick_); }

    // The day a page moves to from the `current`-th, for a viewport `width` wide, in `direction`.
    Q_INVOKABLE int pageTarget(int current, double width, int direction) const
    {
        return parlume::absenceCalendarPageTarget(current, width, direction, int(content_.days().size()));
    }

Q_SIGNALS:
    void changed();

private:
    std::vector<parlume::ProfilePresence::Absence> absences() const;
    // The profile changed: its days are worked out again.
    void refresh();
    // A minute went by: the days are worked out again only if they can have changed.
    void tick();
    void update(const std::vector<parlume::ProfilePresence::Absence>& list);

    ConversationDirectory& directory_;
    std::optional<QUuid> contact_;
    Environment environment_;
    AbsenceStripContent content_;
    AbsenceMinuteTick::Follower tick_;
};

} // namespace zelvo
