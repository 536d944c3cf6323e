#pragma once

// The sheet that schedules the draft, with a date-and-time picker of its own: a day that steps
// back and forth, an hour and a minute, kept between a minute from the opening and a year after
// that. "Programmer" hands the caller the start of the chosen minute while it is still ahead.
// Lives on the GUI thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

namespace zelvo {

class ScheduleSendSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composer bar")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString dayText READ dayText NOTIFY dateChanged)
    Q_PROPERTY(int hour READ hour NOTIFY dateChanged)
    Q_PROPERTY(int minute READ minute NOTIFY dateChanged)
    Q_PROPERTY(bool canStepBack READ canStepBack NOTIFY dateChanged)
    Q_PROPERTY(bool canStepForward READ canStepForward NOTIFY dateChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY dateChanged)
    Q_PROPERTY(QString lifetimeText READ lifetimeText NOTIFY shownChanged)

public:
    static inline const QString titleText = QStringLiteral("Programmer l’envoi");
    static inline const QString pickerLabel = QStringLiteral("Date et heure");
    static inline const QString lifetimePrefix = QStringLiteral("Durée après l’envoi · ");
    static constexpr qint64 initialDelaySeconds = 3600;
    static constexpr qint64 earliestDelaySeconds = 60;
    static constexpr qint64 rangeSeconds = 31'536'000;

    // `currentDate` is the wall clock; `confirm` receives the start of the chosen minute.
    ScheduleSendSheetModel(std::function<QDateTime()> currentDate, QObject* parent = nullptr);

    void setConfirm(std::function<void(QDateTime)> confirm) { confirm_ = std::move(confirm); }
    // Opens on a date an hour from now; `lifetime` is the next message's own lifetime, shown only.
    void open(std::optional<parlume::MessageLifetime> lifetime);
    Q_INVOKABLE void dismiss();

    bool shown() const { return shown_; }
    const QDateTime& date() const { return date_; }
    const QDateTime& earliest() const { return earliest_; }
    // Sets the date, kept inside the sheet's range.
    void setDate(const QDateTime& date);
    QString dayText() const;
    int hour() const;
    int minute() const;
    bool canStepBack() const;
    bool canStepForward() const;
    // The chosen minute starts after now.
    bool canConfirm() const;
    QString lifetimeText() const;

    Q_INVOKABLE void stepDay(int days);
    Q_INVOKABLE void setHour(int hour);
    Q_INVOKABLE void setMinute(int minute);
    // Schedules the start of the chosen minute and closes, when that minute is still ahead.
    Q_INVOKABLE void confirm();

    // The start of the calendar minute holding `date`, in the user's time zone.
    static QDateTime minuteStart(const QDateTime& date);

Q_SIGNALS:
    void shownChanged();
    void dateChanged();

private:
    QDateTime local() const { return parlume::inLocalZone(date_); }
    QDateTime latest() const { return earliest_.addSecs(rangeSeconds); }

    std::function<QDateTime()> currentDate_;
    std::function<void(QDateTime)> confirm_;
    bool shown_ = false;
    QDateTime date_;
    QDateTime earliest_;
    std::optional<parlume::MessageLifetime> lifetime_;
};

} // namespace zelvo
