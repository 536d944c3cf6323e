#pragma once

// The day the transcript's time texts call "today". It rolls over at local midnight, waiting on
// the continuous clock, which keeps counting while the machine sleeps: a night spent suspended
// ends its wait as the machine wakes. It is checked again whenever asked (the window becoming
// active), so a changed clock or time zone is caught too.

#include "ParlumeCore/Async/Cancellation.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <functional>
#include <memory>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class CalendarDay : public QObject {
    Q_OBJECT

public:
    CalendarDay(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate, QTimeZone zone,
                QObject* parent = nullptr);
    ~CalendarDay() override;

    QDate day() const { return day_; }
    // Reads the day again and waits for the next midnight.
    void refresh();

Q_SIGNALS:
    void dayChanged();

private:
    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> currentDate_;
    QTimeZone zone_;
    QDate day_;
    std::unique_ptr<parlume::CancellationSource> wait_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
