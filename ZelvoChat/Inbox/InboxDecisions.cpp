// The decisions are taken at each message with the settings as they stand then: a switch turned
// in the preferences counts from the next message on.

#include "ZelvoChat/Inbox/InboxDecisions.h"

#include <QPointer>

#include <cmath>

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/UnicodeText.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Inbox/SoundPreview.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"

namespace zelvo {

namespace {

// A wizz is acted on only when sent within this window of now, and at most once per spacing.
constexpr double wizzWindowSeconds = 60;
constexpr double wizzSpacingSeconds = 12;
// A message sent this long ago or more is no longer announced.
constexpr double staleMessageSeconds = 120;

} // namespace

// The context is kept by reference and must outlive this object. Naming `this` as the receiver
// ends the connection when this object is destroyed.
InboxDecisions::InboxDecisions(InboxContext& context, QObject* parent) : QObject(parent), context_(context)
{
    // Previews switched off withdraw what already shows a sender and a text; another banner
    // content takes down the banner on screen, whatever the new content.
    connect(&context_.settings(), &parlume::SettingsStore::changed, this, [this](const QString& key) {
        // The switch is read after the change, so turning previews on withdraws nothing. The task
        // is not awaited and finishes by itself.
        if (key == showMessagePreviewKey && !showsMessagePreviews()) clearMessageNotifications();
        if (key == foregroundPreviewKey) setMessageNotice(std::nullopt);
    });
}

// Counts user-perceived characters, so an emoji or an accented letter made of several code units
// is not split. `count` must be at least 1, because the character at count - 1 is read.
QString InboxDecisions::cut(const QString& text, qsizetype count)
{
    const auto characters = parlume::unicode::characters(text);
    if (characters.size() <= count) return text;
    const auto& last = characters[count - 1];
    // The characters are views into `text`, so the pointer difference is an offset. In "a👍b" cut
    // to 2, the last kept character starts at 1 and takes 2 code units, which keeps the first 3.
    return text.left(last.data() - text.constData() + last.size());
}

bool InboxDecisions::showsMessagePreviews() const
{
    return showsMessagePreview(context_.settings());
}

InboxDecisions::ForegroundPreview InboxDecisions::foregroundPreview() const
{
    return currentForegroundPreview(context_.settings());
}

bool InboxDecisions::quietNow() const
{
    return parlume::NotificationQuietHours::isQuiet(
        context_.currentDate(), context_.environment().timeZone.value_or(parlume::localZone()), context_.settings());
}

void InboxDecisions::playWizzSound()
{
    const auto& environment = context_.environment();
    // The qualified name reaches the free function; without it, the lookup would stop at this
    // method, which takes no arguments.
    zelvo::playWizzSound(environment.preview ? *environment.preview : SoundPreview::shared(),
                         environment.events ? *environment.events : ApplicationEvents::shared());
}

// Checks run from the wizz itself to the spacing and then quiet hours. Only a wizz that passes all
// of them opens its conversation and sounds.
void InboxDecisions::receiveWizz(const QUuid& chat, std::optional<Seconds> sentAt, bool muted)
{
    if (!sentAt || muted || !context_.settings().value<bool>(acceptWizzKey, true)) return;
    const QDateTime current = context_.currentDate();
    const double nowSeconds = static_cast<double>(current.toMSecsSinceEpoch()) / 1000.0;
    // The distance counts both ways, so a sender's clock may run ahead. With a send time of 1000,
    // a wizz is taken at 1059.5 and refused at 1060.
    if (!(std::abs(nowSeconds - static_cast<double>(*sentAt)) < wizzWindowSeconds)) return;
    // One spacing serves all conversations, and a refused wizz does not extend it: of wizzes at 0,
    // 8 and 13 seconds, the second is dropped and the third accepted.
    if (lastWizz_ && std::abs(static_cast<double>(lastWizz_->msecsTo(current)) / 1000.0) < wizzSpacingSeconds) return;
    // Set before quiet hours are asked, so a wizz held back by them still counts for the spacing.
    lastWizz_ = current;
    if (quietNow()) return;
    // Without an opener set, the sound still plays.
    if (openWizz) openWizz(InboxSelection{chat});
    playWizzSound();
}

// Leaves by the first case that applies: conversation on screen, message too old, window in focus,
// and last the system notification. A focused window gets no system notification.
void InboxDecisions::notifyMessage(const InboxSelection& selection, const QUuid& sender, const QString& title,
                                   const std::optional<QByteArray>& avatar, const QString& body, const QUuid& message,
                                   std::optional<Seconds> sentAt)
{
    if (context_.onScreen(selection.chat)) return;
    // In floating seconds, so a send time far from now never wraps around.
    const double nowSeconds = static_cast<double>(context_.currentDate().toMSecsSinceEpoch()) / 1000.0;
    // A message 119.9 seconds old is announced, one of exactly 120 is not. One without a send
    // time, or sent in the future by its own clock, is announced.
    if (sentAt && nowSeconds - static_cast<double>(*sentAt) >= staleMessageSeconds) return;

    if (context_.foreground) {
        const auto mode = foregroundPreview();
        // The hidden mode suppresses the notice only; the sound below is decided separately.
        if (mode != ForegroundPreview::hidden) {
            // An empty body, or a mode other than message, shows the generic text; the title and
            // avatar stay.
            const QString shown =
                mode == ForegroundPreview::message && !body.isEmpty() ? cut(body, noticeCharacters) : newMessageText;
            setMessageNotice(MessageNotice{message, selection, title, avatar, shown});
        }
        // Quiet hours silence the sound here, after the notice has been set.
        if (quietNow() || !context_.settings().value<bool>(foregroundSoundKey, true)) return;
        if (context_.environment().sounds) context_.environment().sounds->play(SoundSlot::foreground, selection.chat);
        return;
    }

    const bool previews = showsMessagePreviews();
    NotificationRequest request;
    // The message's id is the identifier, in the same text form withdrawNotifications() uses to
    // find the notification again.
    request.identifier = parlume::uuidText(message);
    request.threadIdentifier = parlume::uuidText(selection.chat);
    // With previews off, the product name and the generic text replace the title and body, and the
    // avatar is left out below.
    request.title = previews ? title : productName;
    request.body = previews && !body.isEmpty() ? cut(body, notificationCharacters) : newMessageText;
    request.userInfo.insert(conversationInfoKey, parlume::uuidText(selection.chat));
    // Marks a notification that shows a text, so clearMessageNotifications() can pick it out
    // later.
    if (previews) request.userInfo.insert(previewInfoKey, true);
    // Without sound slots, the notification asks for a sound.
    request.sound = !context_.environment().sounds || context_.environment().sounds->notificationSound(selection.chat);
    Q_UNUSED(sender);
    postNotification(std::move(request), previews ? avatar : std::nullopt);
}

// Takes its arguments by value because notifyMessage() does not wait for it: references could end
// before the delivery does.
QCoro::Task<void> InboxDecisions::postNotification(NotificationRequest request, std::optional<QByteArray> avatar)
{
    co_await deliverNotification(std::move(request), std::move(avatar));
}

QCoro::Task<bool> InboxDecisions::deliverNotification(NotificationRequest request, std::optional<QByteArray> avatar)
{
    const auto& environment = context_.environment();
    // The date function captures this object, which must live for as long as the delivery may ask
    // for the date.
    return zelvo::deliverNotification({.center = environment.notifications,
                                       .settings = &context_.settings(),
                                       .currentDate = [this] { return context_.currentDate(); },
                                       .timeZone = environment.timeZone},
                                      std::move(request), {.avatar = std::move(avatar)});
}

std::optional<QString> InboxDecisions::previewNotificationIdentifier(const NotificationRequest& notification)
{
    const QVariant shows = notification.userInfo.value(previewInfoKey);
    // Only a true boolean counts; a text "true" or a missing key does not mark a preview.
    if (shows.typeId() != QMetaType::Bool || !shows.toBool()) return std::nullopt;
    return notification.identifier;
}

QCoro::Task<void> InboxDecisions::clearMessageNotifications()
{
    setMessageNotice(std::nullopt);
    // The centre may be destroyed during the wait for its list, so it is tested again afterwards.
    // Past that wait nothing reads this object's members, so the task can finish without it.
    const QPointer<NotificationCenter> center(context_.environment().notifications);
    if (!center) co_return;
    const QList<NotificationRequest> delivered = co_await center->delivered();
    if (!center) co_return;
    QStringList withText;
    for (const auto& notification : delivered)
        if (const auto identifier = previewNotificationIdentifier(notification)) withText.append(*identifier);
    center->removeDelivered(withText);
}

void InboxDecisions::withdrawNotifications(const std::set<QUuid>& messages)
{
    if (messages.empty()) return;
    // Comes before the test for a centre, so the in-app notice goes even where there is none.
    if (messageNotice_ && messages.contains(messageNotice_->id)) setMessageNotice(std::nullopt);
    QStringList identifiers;
    for (const auto& id : messages)
        identifiers.append(parlume::uuidText(id));
    if (!context_.environment().notifications) return;
    // A message's notification may still be waiting or already be shown, so both lists are
    // cleared.
    context_.environment().notifications->removePending(identifiers);
    context_.environment().notifications->removeDelivered(identifiers);
}

// The id guards against a late dismissal: one meant for an earlier notice leaves its successor in
// place.
void InboxDecisions::dismissNotice(const QUuid& id)
{
    if (messageNotice_ && messageNotice_->id == id) setMessageNotice(std::nullopt);
}

void InboxDecisions::setMessageNotice(std::optional<MessageNotice> notice)
{
    // An equal notice emits nothing. Otherwise the new value is stored before the signal, so a
    // slot that reads messageNotice() sees it.
    if (notice == messageNotice_) return;
    messageNotice_ = std::move(notice);
    Q_EMIT messageNoticeChanged();
}

} // namespace zelvo

#include "moc_InboxDecisions.cpp"
