#pragma once

// The sheet in which the account plans the days it will be away: a month grid where a click
// marks or clears a day, the marked days each with « Matin », « Après-midi » or « Toute la
// journée », and « Enregistrer », which sends the absences to the relay. Only the absences are
// this sheet's: the rest of the availability goes back as the relay holds it at the moment of the
// save, so a status set meanwhile on another device stays.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcorotask.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/AbsenceDays.h"
#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

class ConversationDirectory;

// A cell of the month grid: blank before day 1, else a day, marked or not.
struct AbsenceGridCell {
    Q_GADGET
    QML_VALUE_TYPE(absenceGridCell)
    Q_PROPERTY(bool blank MEMBER blank)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(bool selected MEMBER selected)
    Q_PROPERTY(bool enabled MEMBER enabled)
    // The whole date, for screen readers.
    Q_PROPERTY(QString label MEMBER label)

public:
    bool blank = true;
    int number = 0;
    bool selected = false;
    bool enabled = false;
    QString label;
    QDate day;

    bool operator==(const AbsenceGridCell&) const = default;
};

// A marked day of the list under the grid.
struct AbsenceDayRow {
    Q_GADGET
    QML_VALUE_TYPE(absenceDayRow)
    // « lun. 3 mars ».
    Q_PROPERTY(QString label MEMBER label)
    // Index into `portionTitles`.
    Q_PROPERTY(int portion MEMBER portion)

public:
    QString label;
    int portion = 2;
    QDate day;

    bool operator==(const AbsenceDayRow&) const = default;
};

class ProfilePresenceEditor : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfilePresenceEditorModel)
    QML_UNCREATABLE("Opened by the own profile card")
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The grid is usable: loaded and not saving.
    Q_PROPERTY(bool gridEnabled READ gridEnabled NOTIFY changed)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
    Q_PROPERTY(bool canShowPreviousMonth READ canShowPreviousMonth NOTIFY changed)
    Q_PROPERTY(QStringList weekdays READ weekdays CONSTANT)
    Q_PROPERTY(QList<zelvo::AbsenceGridCell> cells READ cells NOTIFY changed)
    Q_PROPERTY(QList<zelvo::AbsenceDayRow> days READ days NOTIFY changed)
    Q_PROPERTY(QStringList portionTitles READ portionTitles CONSTANT)

public:
    struct Environment {
        std::function<QDateTime()> currentDate;
        QTimeZone calendar;
        Qt::DayOfWeek firstWeekday = Qt::Monday;
    };

    ProfilePresenceEditor(ConversationDirectory& directory, Environment environment, QObject* parent = nullptr);
    ~ProfilePresenceEditor() override;

    bool ready() const { return ready_; }
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    bool gridEnabled() const { return ready_ && !saving_; }
    QString monthTitle() const;
    bool canShowPreviousMonth() const;
    QStringList weekdays() const;
    QList<AbsenceGridCell> cells() const;
    QList<AbsenceDayRow> days() const;
    QStringList portionTitles() const;
    const parlume::ProfilePresence& draft() const { return draft_; }

    // Reads the own availability from the relay; started when the sheet opens.
    QCoro::Task<void> load();
    Q_INVOKABLE void start() { parlume::detach(load()); }

    // The grid's cell at `index`: marks an unmarked day for the whole day, clears a marked one.
    Q_INVOKABLE void toggleCell(int index);
    Q_INVOKABLE void moveMonth(int months);
    // The `row`-th marked day gets the `portion`-th of `portionTitles`, or is cleared.
    Q_INVOKABLE void setPortionAt(int row, int portion);
    Q_INVOKABLE void removeAt(int row);

    void toggle(const QDate& day);
    void setPortion(parlume::AbsencePortion portion, const QDate& day);
    void removeAbsence(const QDate& day);

    QCoro::Task<void> save();
    Q_INVOKABLE void confirm() { parlume::detach(save()); }

Q_SIGNALS:
    void changed();
    // The save went through: the sheet closes.
    void finished();

private:
    QDate today() const;
    std::vector<parlume::ProfilePresence::Absence> absences() const;
    void apply(const parlume::AbsenceDayEdit& edit);

    ConversationDirectory& directory_;
    Environment environment_;
    parlume::ProfilePresence draft_;
    QDate month_;
    bool ready_ = false;
    bool saving_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
