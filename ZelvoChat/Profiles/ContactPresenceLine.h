#pragma once

// What a contact's published profile says of their availability right now, in a few short lines:
// in focus, the status (or the day they are back), the next planned absence; then the custom
// status message. The lines follow the clock every 30 seconds; the message does not depend on it.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"

namespace zelvo {

class ConversationDirectory;

struct PresenceLine {
    Q_GADGET
    QML_VALUE_TYPE(presenceLine)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool orange MEMBER orange)
    Q_PROPERTY(bool accent MEMBER accent)
    Q_PROPERTY(QString tooltip MEMBER tooltip)

public:
    QString text;
    QString symbol;
    bool orange = false;
    bool accent = false;
    QString tooltip;

    bool operator==(const PresenceLine&) const = default;
};

// The time-dependent lines at `now`: focus, then the status (focus hides a temporary one), then,
// when asked, the next absence.
QList<PresenceLine> contactPresenceLines(const std::optional<parlume::DeviceProfile>& profile,
                                         bool showsUpcomingAbsence, const QDateTime& now, const QTimeZone& calendar);

class ContactPresenceLine : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactPresenceLineModel)
    QML_UNCREATABLE("Made by the settings of a direct conversation")
    Q_PROPERTY(QList<zelvo::PresenceLine> lines READ lines NOTIFY changed)
    Q_PROPERTY(bool showsMessage READ showsMessage NOTIFY changed)
    Q_PROPERTY(zelvo::StatusMessage message READ message NOTIFY changed)

public:
    ContactPresenceLine(ConversationDirectory& directory, QUuid contact, parlume::ContinuousClock& clock,
                        std::function<QDateTime()> currentDate, QTimeZone calendar, bool showsMessage,
                        bool showsUpcomingAbsence, QObject* parent = nullptr);
    ~ContactPresenceLine() override;

    QList<PresenceLine> lines() const { return lines_; }
    bool showsMessage() const;
    StatusMessage message() const;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> timeline(ContactPresenceLine* model, parlume::CancellationToken token);
    std::optional<parlume::DeviceProfile> profile() const;
    void refresh();

    ConversationDirectory& directory_;
    QUuid contact_;
    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> currentDate_;
    QTimeZone calendar_;
    bool showsMessage_;
    bool showsUpcomingAbsence_;
    QList<PresenceLine> lines_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
