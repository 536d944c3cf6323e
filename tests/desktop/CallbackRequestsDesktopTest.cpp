// A call-back request between two devices on the loopback relay, over real HTTP and the relay's
// event stream: Bob's application as the entry point composes it posts on the desktop's
// notification service (the recording server on a private session bus) and draws its strip in its
// real window; Alice asks and withdraws through her own device's client.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "ParlumeCore/Calls/CallbackClient.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/RecordingNotificationServer.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// The record of one post (the server's D-Bus method shares its name).
using Posted = struct RecordingNotificationServer::Notify;

std::optional<Posted> posted(const RecordingNotificationServer& server, const QString& summary)
{
    for (const auto& notify : server.notifies)
        if (notify.summary == summary) return notify;
    return std::nullopt;
}

} // namespace

TEST(CallbackRequestsDesktop, AskIgnoreOpenAndWithdraw)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    TestRelay relay;
    ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    enrolAsFriends(relay, relay.address(), a, b);
    // The desktop's centre as the composition makes it: a call-back post plays its own sound here.
    QStringList played;
    zelvo::FreedesktopNotificationCenter center(
        {.applicationActive = [] { return false; },
         .playSound = [&played](const zelvo::NotificationRequest& post) { played << post.category; }});
    auto bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                 QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
                                                 std::function<bool()>{}, &center);
    bobs->store.setValue(NotificationQuietHours::enabledKey, false);
    QQuickWindow& window = bobs->window();
    window.show();
    zelvo::CallbackRequestsModel& requests = zelvo::CallbackRequestsModel::shared();
    ASSERT_TRUE(
        processEventsUntil([&] { return bobs->directory().context().relayEvents().connected() && requests.ready(); }));

    // Alice asks: the strip and the notification come through the relay's announcement.
    const CallbackClient alices(a.configuration(relay.address()));
    const CallbackSnapshot sent = runTask(alices.send(b.id, CallbackUrgency::occasion));
    const QUuid request = sent.outgoing[0].id;
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-request-banner")); }));
    EXPECT_EQ(drawnOne(window, QStringLiteral("callbackBannerTitle"))->property("text").toString(),
              QStringLiteral("Alice aimerait être rappelé"));
    EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner"))->property("color").value<QColor>(),
              QColor::fromRgbF(0.1f, 0.4f, 0.25f));
    ASSERT_TRUE(processEventsUntil([&] { return posted(server, QStringLiteral("Demande de rappel")).has_value(); }));
    const Posted asked = *posted(server, QStringLiteral("Demande de rappel"));
    EXPECT_EQ(asked.body, QStringLiteral("Alice aimerait être rappelé."));
    EXPECT_TRUE(asked.actions.contains(QStringLiteral("Voir la demande")));
    EXPECT_EQ(asked.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_EQ(played, QStringList{QStringLiteral("ZELVOCHAT_CALLBACK")});

    // « Ignorer »: away after the next snapshot too; « Voir la demande » brings it back.
    QMetaObject::invokeMethod(drawnOne(window, QStringLiteral("callbackBannerIgnore")), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-request-banner")); }));
    bobs->directory().context().relayEvents().signal({zelvo::RelayEvents::Topic::callbacks});
    drainEvents(20);
    EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner")), nullptr);
    server.invokeAction(asked.id, QStringLiteral("CALLBACK_OPEN"));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-request-banner")); }));
    EXPECT_EQ(requests.banner(), request);

    // Alice withdraws: Bob is told, and the notification opens her conversation.
    runTask(alices.cancel(request));
    ASSERT_TRUE(
        processEventsUntil([&] { return posted(server, QStringLiteral("Demande de rappel annulée")).has_value(); }));
    const Posted withdrawn = *posted(server, QStringLiteral("Demande de rappel annulée"));
    EXPECT_EQ(withdrawn.body, QStringLiteral("Alice a annulé sa demande de rappel."));
    EXPECT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-request-banner")); }));
    server.invokeAction(withdrawn.id, QStringLiteral("default"));
    ASSERT_TRUE(processEventsUntil([&] { return bobs->root().selection() == a.id; }))
        << "the click did not open Alice's conversation";

    bobs.reset();
    drainEvents(20);
}
