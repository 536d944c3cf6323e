#pragma once

// « Absences prévues »: the read-only strip of the days from today on on which a person planned
// to be away, each a whole day, a morning or an afternoon. It reads the person's published profile
// (a contact's, or the account's own) and follows the clock once a minute while that profile has
// absences; a profile without any runs no timer and shows nothing.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <QCoroTask>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Friends/AbsenceDays.h"
#include "ParlumeCore/Friends/DeviceProfile.h"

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

class ProfileAbsenceCalendar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileAbsenceCalendarModel)
    QML_UNCREATABLE("Made by the panels that show a profile")
    Q_PROPERTY(QList<zelvo::AbsenceStripDay> days READ days NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The space on both sides and under the strip, as its host asks.
    Q_PROPERTY(int horizontalInset READ horizontalInset CONSTANT)
    Q_PROPERTY(int bottomInset READ bottomInset CONSTANT)

public:
    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        QTimeZone calendar;
        int horizontalInset = 0;
        int bottomInset = 0;
    };

    // A contact's strip; with no contact, the account's own.
    ProfileAbsenceCalendar(ConversationDirectory& directory, std::optional<QUuid> contact, Environment environment,
                           QObject* parent = nullptr);
    ~ProfileAbsenceCalendar() override;

    QList<AbsenceStripDay> days() const { return days_; }
    bool shown() const { return !days_.isEmpty(); }
    int horizontalInset() const { return environment_.horizontalInset; }
    int bottomInset() const { return environment_.bottomInset; }
    // Whether the once-a-minute timeline runs.
    bool ticking() const { return ticking_; }

    // The day a page moves to from the `current`-th, for a viewport `width` wide, in `direction`.
    Q_INVOKABLE int pageTarget(int current, double width, int direction) const
    {
        return parlume::absenceCalendarPageTarget(current, width, direction, int(days_.size()));
    }

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> timeline(ProfileAbsenceCalendar* model, parlume::CancellationToken token);
    std::vector<parlume::ProfilePresence::Absence> absences() const;
    void refresh();

    ConversationDirectory& directory_;
    std::optional<QUuid> contact_;
    Environment environment_;
    QList<AbsenceStripDay> days_;
    bool ticking_ = false;
    parlume::CancellationSource tick_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
