// For each new message: nothing, an in-app notice with a sound, or a system notification; and for
// a wizz, its conversation brought forward with its sound.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <cmath>

#include "ParlumeCore/Messages/UnicodeText.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

namespace {

// A wizz is acted on only when sent within this window of now, and at most once per spacing.
constexpr double wizzWindowSeconds = 60;
constexpr double wizzSpacingSeconds = 12;
// A message sent this long ago or more is no longer announced.
constexpr double staleMessageSeconds = 120;

} // namespace

QString rawValue(InboxNotifications::ForegroundPreview preview)
{
    switch (preview) {
    case InboxNotifications::ForegroundPreview::hidden:
        return QStringLiteral("hidden");
    case InboxNotifications::ForegroundPreview::identity:
        return QStringLiteral("identity");
    case InboxNotifications::ForegroundPreview::message:
        return QStringLiteral("message");
    }
    return {};
}

std::optional<InboxNotifications::ForegroundPreview> foregroundPreviewFromRawValue(QStringView text)
{
    for (const auto preview :
         {InboxNotifications::ForegroundPreview::hidden, InboxNotifications::ForegroundPreview::identity,
          InboxNotifications::ForegroundPreview::message})
        if (text == rawValue(preview)) return preview;
    return std::nullopt;
}

QString InboxNotifications::cut(const QString& text, qsizetype count)
{
    const auto characters = parlume::unicode::characters(text);
    if (characters.size() <= count) return text;
    const auto& last = characters[count - 1];
    return text.left(last.data() - text.constData() + last.size());
}

bool InboxNotifications::showsMessagePreviews() const
{
    return settings_.value<bool>(showMessagePreviewKey, true);
}

InboxNotifications::ForegroundPreview InboxNotifications::foregroundPreview() const
{
    if (const auto chosen = foregroundPreviewFromRawValue(settings_.value<QString>(foregroundPreviewKey, QString())))
        return *chosen;
    return showsMessagePreviews() ? ForegroundPreview::message : ForegroundPreview::identity;
}

bool InboxNotifications::quietNow() const
{
    return parlume::NotificationQuietHours::isQuiet(
        currentDate(), environment_.timeZone.value_or(QTimeZone::systemTimeZone()), settings_);
}

void InboxNotifications::playWizzSound()
{
    if (environment_.sounds) environment_.sounds->playResource(QStringLiteral("wizz"));
    Q_EMIT wizzPlayed();
}

void InboxNotifications::receiveWizz(const QUuid& chat, std::optional<Seconds> sentAt, bool muted)
{
    if (!sentAt || muted || !settings_.value<bool>(acceptWizzKey, true)) return;
    const QDateTime current = currentDate();
    const double nowSeconds = static_cast<double>(current.toMSecsSinceEpoch()) / 1000.0;
    if (!(std::abs(nowSeconds - static_cast<double>(*sentAt)) < wizzWindowSeconds)) return;
    if (lastWizz_ && std::abs(static_cast<double>(lastWizz_->msecsTo(current)) / 1000.0) < wizzSpacingSeconds) return;
    // Set before quiet hours are asked, so a wizz held back by them still counts for the spacing.
    lastWizz_ = current;
    if (quietNow()) return;
    if (openWizz) openWizz(InboxSelection{chat});
    playWizzSound();
}

void InboxNotifications::notifyMessage(const InboxSelection& selection, const QUuid& sender, const QString& title,
                                       const std::optional<QByteArray>& avatar, const QString& body,
                                       const QUuid& message, std::optional<Seconds> sentAt)
{
    if (foreground_ && visibleConversation_ && visibleConversation_->chat == selection.chat) return;
    // In floating seconds, so a send time far from now never wraps around.
    const double nowSeconds = static_cast<double>(currentDate().toMSecsSinceEpoch()) / 1000.0;
    if (sentAt && nowSeconds - static_cast<double>(*sentAt) >= staleMessageSeconds) return;

    if (foreground_) {
        const auto mode = foregroundPreview();
        if (mode != ForegroundPreview::hidden) {
            const QString shown =
                mode == ForegroundPreview::message && !body.isEmpty() ? cut(body, noticeCharacters) : newMessageText;
            setMessageNotice(MessageNotice{message, selection, title, avatar, shown});
        }
        if (quietNow() || !settings_.value<bool>(foregroundSoundKey, true)) return;
        if (environment_.sounds) environment_.sounds->play(SoundSlot::foreground, selection.chat);
        return;
    }

    const bool previews = showsMessagePreviews();
    NotificationRequest request;
    request.identifier = parlume::uuidText(message);
    request.threadIdentifier = parlume::uuidText(selection.chat);
    request.title = previews ? title : productName;
    request.body = previews && !body.isEmpty() ? cut(body, notificationCharacters) : newMessageText;
    request.userInfo.insert(conversationInfoKey, parlume::uuidText(selection.chat));
    if (previews) request.userInfo.insert(previewInfoKey, true);
    request.sound = !environment_.sounds || environment_.sounds->notificationSound(selection.chat);
    Q_UNUSED(sender);
    postNotification(std::move(request), previews ? avatar : std::nullopt);
}

QCoro::Task<void> InboxNotifications::postNotification(NotificationRequest request, std::optional<QByteArray> avatar)
{
    co_await deliverNotification(std::move(request), std::move(avatar));
}

QCoro::Task<bool> InboxNotifications::deliverNotification(NotificationRequest request, std::optional<QByteArray> avatar)
{
    if (!environment_.notifications) co_return false;
    if (quietNow()) {
        request.sound = false;
        request.interruption = NotificationRequest::Interruption::passive;
        request.userInfo.insert(quietHoursInfoKey, true);
    }
    const bool previews = showsMessagePreviews();
    if (request.userInfo.value(previewInfoKey).toBool() && !previews) {
        request.title = productName;
        request.body = newMessageText;
    }
    if (avatar && previews) request.image = *avatar;
    QPointer<NotificationCenter> center(environment_.notifications);
    try {
        const bool posted = co_await center->add(std::move(request));
        co_return posted;
    } catch (...) {
        co_return false;
    }
}

std::optional<QString> InboxNotifications::previewNotificationIdentifier(const NotificationRequest& notification)
{
    const QVariant shows = notification.userInfo.value(previewInfoKey);
    if (shows.typeId() != QMetaType::Bool || !shows.toBool()) return std::nullopt;
    return notification.identifier;
}

QCoro::Task<void> InboxNotifications::clearMessageNotifications()
{
    setMessageNotice(std::nullopt);
    const QPointer<NotificationCenter> center(environment_.notifications);
    if (!center) co_return;
    const QList<NotificationRequest> delivered = co_await center->delivered();
    if (!center) co_return;
    QStringList withText;
    for (const auto& notification : delivered)
        if (const auto identifier = previewNotificationIdentifier(notification)) withText.append(*identifier);
    center->removeDelivered(withText);
}

} // namespace zelvo
