#include "ZelvoChat/Notifications/ForegroundNotifications.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

namespace {

// A UUID in its standard text (36 characters, either case); none for anything else, braces and
// other forms included, as everywhere an id arrives from outside.
std::optional<QUuid> uuidText(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const auto id = parlume::parseUuidStrict(QStringView(value.toString()));
    if (!id || id->isNull()) return std::nullopt;
    return id;
}

} // namespace

PresentationOptions presentationOptions(const NotificationRequest& notification)
{
    const QVariant quiet = notification.userInfo.value(QStringLiteral("quietHours"));
    if (quiet.typeId() == QMetaType::Bool && quiet.toBool()) return {.banner = false, .list = true, .sound = false};
    return {};
}

void routeNotificationResponse(const NotificationResponse& response, const CallbackRoutes& routes,
                               MessageNotificationNavigation& navigation)
{
    const QVariantMap& info = response.notification.userInfo;
    const bool isDefault = response.actionIdentifier == NotificationResponse::defaultAction;

    const QVariant cancelled = info.value(QStringLiteral("callbackCancelled"));
    if (isDefault && cancelled.typeId() == QMetaType::Bool && cancelled.toBool()) {
        if (const auto peer = uuidText(info.value(QStringLiteral("callbackPeer")))) {
            if (routes.cancelledCallback) routes.cancelledCallback(*peer);
            return;
        }
    }
    if (response.actionIdentifier != NotificationResponse::dismissAction) {
        if (const auto request = uuidText(info.value(QStringLiteral("callbackID")))) {
            if (routes.callbackRequest) routes.callbackRequest(*request);
            return;
        }
    }
    if (!isDefault) return;

    QVariant conversation = info.value(QStringLiteral("messageConversation"));
    if (conversation.typeId() != QMetaType::QString) conversation = response.notification.threadIdentifier;
    const auto chat = uuidText(conversation);
    if (!chat) {
        qCInfo(lcNotifications) << "A clicked notification names no conversation";
        return;
    }
    navigation.setRequest(
        MessageNotificationNavigation::Request::make(MessageNotificationNavigation::Destination::chat(*chat)));
}

ForegroundNotifications::ForegroundNotifications(MessageNotificationNavigation& navigation, QObject* parent)
    : QObject(parent), navigation_(navigation)
{}

ForegroundNotifications& ForegroundNotifications::shared()
{
    static auto* instance = new ForegroundNotifications(MessageNotificationNavigation::shared());
    return *instance;
}

void ForegroundNotifications::attach(NotificationCenter* center)
{
    if (center_ == center && connection_) return;
    disconnect(connection_);
    if (center_) center_->setPresentationRule({});
    center_ = center;
    if (!center) return;
    center->setPresentationRule(presentationOptions);
    connection_ = connect(center, &NotificationCenter::responded, this, [this](const NotificationResponse& response) {
        routeNotificationResponse(response, routes_, navigation_);
        // The desktop does not bring the window forward by itself: a click raises and activates it
        // with the action's token, and what the click opens shows in front.
        if (response.actionIdentifier != NotificationResponse::dismissAction && activation_)
            activation_(response.activationToken);
    });
}

QCoro::Task<NotificationAuthorization> prepareNotificationCenter(NotificationCenter& center)
{
    ForegroundNotifications::shared().attach(&center);
    const NotificationAuthorization status = co_await center.authorization();
    co_return status;
}

QCoro::Task<void> requestNotificationPermission(NotificationCenter& center, bool openingSettings)
{
    ForegroundNotifications::shared().attach(&center);
    const NotificationAuthorization status = co_await center.authorization();
    if (status == NotificationAuthorization::notDetermined) {
        co_await center.requestAuthorization();
    } else if (openingSettings) {
        if (!center.openSettings()) qCInfo(lcNotifications) << "No notification settings to open on this desktop";
    }
}

} // namespace zelvo

#include "moc_ForegroundNotifications.cpp"
