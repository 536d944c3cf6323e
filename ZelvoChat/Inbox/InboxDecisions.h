#pragma once

// For each new message of the account inbox: nothing, an in-app notice with a sound, or a system
// notification; for a wizz, its conversation brought forward with its sound. Previews switched off
// withdraw the notice and every delivered notification that shows a sender and a text, wherever
// the stored switch is turned.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>

#include "ZelvoChat/Inbox/InboxContext.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"

namespace zelvo {

class InboxDecisions : public QObject {
    Q_OBJECT

public:
    using Seconds = InboxContext::Seconds;

    struct MessageNotice {
        QUuid id;
        InboxSelection selection;
        QString title;
        std::optional<QByteArray> avatar;
        QString body;

        bool operator==(const MessageNotice&) const = default;
    };

    using ForegroundPreview = zelvo::ForegroundPreview;

    // Settings read at each decision.
    static inline const QString acceptWizzKey = QStringLiteral("conversations.acceptWizz");
    static inline const QString& foregroundPreviewKey = notificationKeys::foregroundPreview;
    static inline const QString& showMessagePreviewKey = notificationKeys::showMessagePreview;
    static inline const QString foregroundSoundKey = QStringLiteral("zelvochat.notifications.foreground-sound");
    static inline const QString& newMessageText = notificationKeys::newMessageText;
    static inline const QString& productName = notificationKeys::productName;
    // User-info keys of a message's system notification.
    static inline const QString& conversationInfoKey = notificationKeys::messageConversation;
    static inline const QString& previewInfoKey = notificationKeys::showsMessagePreview;
    static inline const QString& quietHoursInfoKey = notificationKeys::quietHours;

    static constexpr qsizetype noticeCharacters = 500;
    static constexpr qsizetype notificationCharacters = 160;

    explicit InboxDecisions(InboxContext& context, QObject* parent = nullptr);

    const std::optional<MessageNotice>& messageNotice() const { return messageNotice_; }
    void setMessageNotice(std::optional<MessageNotice> notice);
    const std::optional<QDateTime>& lastWizz() const { return lastWizz_; }
    void forgetLastWizz() { lastWizz_.reset(); }

    // Brings a wizz's conversation forward; set by the workspace while the loop runs.
    std::function<void(InboxSelection)> openWizz;

    void receiveWizz(const QUuid& chat, std::optional<Seconds> sentAt, bool muted);
    void notifyMessage(const InboxSelection& selection, const QUuid& sender, const QString& title,
                       const std::optional<QByteArray>& avatar, const QString& body, const QUuid& message,
                       std::optional<Seconds> sentAt);
    // The request identifier of a delivered notification that shows a preview; none otherwise.
    static std::optional<QString> previewNotificationIdentifier(const NotificationRequest& notification);
    // The notice goes, and so does every delivered notification that shows a sender and text; the
    // others stay. Never fails.
    QCoro::Task<void> clearMessageNotifications();
    ForegroundPreview foregroundPreview() const;
    bool showsMessagePreviews() const;
    // Whether quiet hours hold now, in the context's zone.
    bool quietNow() const;
    // Posts a notification through the application's one delivery, with the inbox's centre, settings,
    // date and zone. Failures are swallowed; the result says whether it was posted.
    QCoro::Task<bool> deliverNotification(NotificationRequest request, std::optional<QByteArray> avatar);
    // Hides the notice and withdraws the pending and delivered notifications of these messages.
    void withdrawNotifications(const std::set<QUuid>& messages);
    void dismissNotice(const QUuid& id);
    // The first `count` user-perceived characters of `text`.
    static QString cut(const QString& text, qsizetype count);

Q_SIGNALS:
    void messageNoticeChanged();

private:
    // Plays the wizz and announces it application-wide ("ZelvoChat.wizzPlayed"): the workspace
    // shakes its window.
    void playWizzSound();
    QCoro::Task<void> postNotification(NotificationRequest request, std::optional<QByteArray> avatar);

    InboxContext& context_;
    std::optional<MessageNotice> messageNotice_;
    std::optional<QDateTime> lastWizz_;
};

} // namespace zelvo
