#pragma once

// « Notifications et sons » of a conversation's settings: whether the conversation is muted now,
// and the mute control of its sheet, « Ta gueule mec » with its five lengths or « Réactiver les
// notifications ». Mutes belong to the account: the change goes to the relay through the directory,
// whose published mutes turn the row and the control over; a failed change shows under the sheet
// until the next attempt.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/ChatPresentation/ConversationMuteDurations.h"

namespace zelvo {

class ConversationDirectory;

class ConversationNotificationSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings of a conversation")
    // A timed mute not yet over, or one without end.
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    // The row's value: "En sourdine" or "Actives".
    Q_PROPERTY(QString valueText READ valueText NOTIFY changed)
    // False while a mute change of the account runs.
    Q_PROPERTY(bool canChange READ canChange NOTIFY changed)
    Q_PROPERTY(QList<zelvo::ConversationMuteDuration> durations READ durations CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static inline const QString title = QStringLiteral("Notifications et sons");
    static inline const QString mutedText = QStringLiteral("En sourdine");
    static inline const QString activeText = QStringLiteral("Actives");

    ConversationNotificationSettingsModel(ConversationDirectory& directory, QUuid chat,
                                          std::function<QDateTime()> currentDate, QObject* parent = nullptr);
    ~ConversationNotificationSettingsModel() override;

    bool muted() const;
    QString valueText() const { return muted() ? mutedText : activeText; }
    bool canChange() const;
    QList<ConversationMuteDuration> durations() const;
    QString error() const { return error_; }

    // One of `durations`, by its place.
    Q_INVOKABLE void mute(int choice);
    Q_INVOKABLE void unmute() { parlume::detach(changeNow(std::nullopt)); }
    // No seconds: notifications on again (never 0, which mutes without end).
    QCoro::Task<void> changeNow(std::optional<std::int64_t> seconds);

Q_SIGNALS:
    void changed();

private:
    ConversationDirectory& directory_;
    QUuid chat_;
    std::function<QDateTime()> currentDate_;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
