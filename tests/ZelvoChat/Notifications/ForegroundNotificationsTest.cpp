#include "ZelvoChat/Notifications/ForegroundNotifications.h"

#include "support/MemoryNotificationCenter.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using zelvo::CallbackRoutes;
using zelvo::MessageNotificationNavigation;
using zelvo::NotificationRequest;
using zelvo::NotificationResponse;
using Destination = MessageNotificationNavigation::Destination;

const QString conversation = QStringLiteral("A11CE000-3C1D-4B8A-A6F2-1D2E3F405161");
const QString peer = QStringLiteral("B0B00000-E5F6-4789-9ABC-DEF012345678");

NotificationRequest notification(QVariantMap userInfo, QString thread = {})
{
    NotificationRequest request;
    request.identifier = QStringLiteral("5E5E5E5E-1111-4222-8333-444444444444");
    request.threadIdentifier = std::move(thread);
    request.userInfo = std::move(userInfo);
    return request;
}

TEST(ForegroundNotificationsTest, ClicksAreRouted)
{
    struct Row {
        const char* name;
        NotificationRequest notification;
        QString action;
        std::optional<QString> chat;
        std::optional<QString> cancelledCallback;
        std::optional<QString> callbackRequest;
    };
    const QString click = NotificationResponse::defaultAction;
    const QString dismiss = NotificationResponse::dismissAction;
    const std::vector<Row> table{
        {"message", notification({{"messageConversation", conversation}}), click, conversation, {}, {}},
        {"message by its thread", notification({}, conversation), click, conversation, {}, {}},
        {"conversation key not a text",
         notification({{"messageConversation", 12}}, conversation),
         click,
         conversation,
         {},
         {}},
        {"not a UUID", notification({{"messageConversation", "x"}}, conversation), click, {}, {}, {}},
        {"in lower case", notification({{"messageConversation", conversation.toLower()}}), click, conversation, {}, {}},
        {"in braces", notification({{"messageConversation", "{" + conversation + "}"}}), click, {}, {}, {}},
        {"with more after it", notification({}, conversation + "0"), click, {}, {}, {}},
        {"message dismissed", notification({{"messageConversation", conversation}}), dismiss, {}, {}, {}},
        {"another action on a message", notification({{"messageConversation", conversation}}), "reply", {}, {}, {}},
        {"cancelled call-back",
         notification({{"callbackCancelled", true}, {"callbackPeer", peer}}),
         click,
         {},
         peer,
         {}},
        {"call-back request, its action", notification({{"callbackID", peer}}), "rappeler", {}, {}, peer},
        {"call-back request dismissed", notification({{"callbackID", peer}}), dismiss, {}, {}, {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        MessageNotificationNavigation navigation;
        std::optional<QString> cancelled;
        std::optional<QString> requested;
        CallbackRoutes routes{
            .cancelledCallback = [&](const QUuid& id) { cancelled = id.toString(QUuid::WithoutBraces).toUpper(); },
            .callbackRequest = [&](const QUuid& id) { requested = id.toString(QUuid::WithoutBraces).toUpper(); },
        };
        zelvo::routeNotificationResponse({row.notification, row.action, {}}, routes, navigation);
        if (row.chat) {
            ASSERT_TRUE(navigation.request());
            EXPECT_EQ(navigation.request()->destination, Destination::chat(QUuid(*row.chat)));
        } else {
            EXPECT_FALSE(navigation.request());
        }
        EXPECT_EQ(cancelled, row.cancelledCallback);
        EXPECT_EQ(requested, row.callbackRequest);
    }
}

TEST(ForegroundNotificationsTest, EveryClickIsANewRequest)
{
    MessageNotificationNavigation navigation;
    const auto click = notification({{"messageConversation", conversation}});
    zelvo::routeNotificationResponse({click, NotificationResponse::defaultAction, {}}, {}, navigation);
    const auto first = *navigation.request();
    zelvo::routeNotificationResponse({click, NotificationResponse::defaultAction, {}}, {}, navigation);
    EXPECT_NE(*navigation.request(), first);
    EXPECT_EQ(navigation.request()->destination, first.destination);
    EXPECT_NE(Destination::chat(QUuid(conversation)), Destination::message(QUuid(conversation)));
}

TEST(ForegroundNotificationsTest, QuietHoursShowInTheListOnly)
{
    EXPECT_EQ(zelvo::presentationOptions(notification({{"quietHours", true}})),
              (zelvo::PresentationOptions{.banner = false, .list = true, .sound = false}));
    for (const QVariant& other : {QVariant(false), QVariant(QStringLiteral("true")), QVariant()})
        EXPECT_EQ(zelvo::presentationOptions(notification({{"quietHours", other}})), zelvo::PresentationOptions{});
}

TEST(ForegroundNotificationsTest, TheSharedListenerFollowsTheCentreAndAsksPermissionOnce)
{
    MemoryNotificationCenter center;
    center.setAuthorization(zelvo::NotificationAuthorization::notDetermined);
    EXPECT_EQ(runTask(zelvo::prepareNotificationCenter(center)), zelvo::NotificationAuthorization::notDetermined);

    auto& shared = MessageNotificationNavigation::shared();
    shared.setRequest(std::nullopt);
    runTask(center.add(notification({{"messageConversation", conversation}})));
    center.respond(QStringLiteral("5E5E5E5E-1111-4222-8333-444444444444"));
    ASSERT_TRUE(shared.request());
    EXPECT_EQ(shared.request()->destination, Destination::chat(QUuid(conversation)));
    shared.setRequest(std::nullopt);

    runTask(zelvo::requestNotificationPermission(center, true));
    EXPECT_EQ(center.authorizationRequests, 1);
    EXPECT_EQ(center.settingsOpened, 0);
    runTask(zelvo::requestNotificationPermission(center, false));
    EXPECT_EQ(center.settingsOpened, 0);
    runTask(zelvo::requestNotificationPermission(center, true));
    EXPECT_EQ(center.authorizationRequests, 1);
    EXPECT_EQ(center.settingsOpened, 1);
    zelvo::ForegroundNotifications::shared().attach(nullptr);
}

} // namespace
