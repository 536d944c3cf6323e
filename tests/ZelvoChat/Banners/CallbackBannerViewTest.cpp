// The call-back strip in Bob's running application, composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay: Alice's
// request reaches it through the relay's announcement, « Ignorer » puts it away for good, and a
// failed operation, such as a press of the hand button in Alice's conversation on a relay that has
// no call-back requests, leaves its text in the bar under it until « Fermer ». « Répondre » answers.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "ParlumeCore/Calls/CallbackClient.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

QString drawnText(QQuickWindow& window, const QString& name)
{
    QQuickItem* item = drawnOne(window, name);
    return item ? item->property("text").toString() : QString();
}

void click(QQuickWindow& window, const QString& name)
{
    QQuickItem* button = drawnOne(window, name);
    ASSERT_TRUE(button) << name.toStdString();
    QMetaObject::invokeMethod(button, "clicked");
}

struct BobsWindow {
    BobsWindow()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        bobs->window().show();
        EXPECT_TRUE(processEventsUntil([&] {
            return bobs->directory().relayEvents().connected() && zelvo::CallbackRequestsModel::shared().ready();
        })) << "the requests were never read";
    }

    TestRelay relay;
    ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::unique_ptr<DesktopProfile> bobs;
};

TEST(CallbackBannerViewTest, TheStripFollowsTheRequests)
{
    WarningWatch watch;
    {
        BobsWindow t;
        QQuickWindow& window = t.bobs->window();
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner")), nullptr) << "a strip without a request";

        const CallbackClient alices(t.a.configuration(t.relay.address()));
        const CallbackSnapshot sent = runTask(alices.send(t.b.id, CallbackUrgency::occasion));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-request-banner")); }));
        EXPECT_EQ(drawnText(window, QStringLiteral("callbackBannerTitle")),
                  QStringLiteral("Alice aimerait être rappelé"));
        EXPECT_EQ(drawnOne(window, QStringLiteral("callbackBannerDetail")), nullptr) << "an occasion has one line";
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner"))->property("color").value<QColor>(),
                  QColor::fromRgbF(0.1f, 0.4f, 0.25f));

        // Raised, the strip says how urgent it is, on red.
        runTask(alices.setUrgency(CallbackUrgency::urgent, sent.outgoing[0].id));
        ASSERT_TRUE(processEventsUntil(
            [&] { return drawnText(window, QStringLiteral("callbackBannerDetail")) == QStringLiteral("Urgent"); }));
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner"))->property("color").value<QColor>(),
                  QColor::fromRgbF(0.72f, 0.03f, 0.1f));

        // « Ignorer »: away, and still away after the next snapshot.
        click(window, QStringLiteral("callbackBannerIgnore"));
        ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-request-banner")); }));
        t.bobs->directory().relayEvents().signal({zelvo::RelayEvents::Topic::callbacks});
        drainEvents(20);
        EXPECT_EQ(drawnOne(window, QStringLiteral("callback-request-banner")), nullptr);

        // A relay without call-back requests: a press of the hand in Alice's conversation leaves its
        // text in the bar, until « Fermer ».
        t.bobs->root().setSelection(t.a.id);
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* hand = drawnOne(window, QStringLiteral("callback-send"));
            return hand && hand->isEnabled();
        })) << "no hand button in the conversation's header";
        EXPECT_EQ(drawnText(window, QStringLiteral("callback-send")), QStringLiteral("Demander un rappel"));
        t.relay.failNext("POST", "/v1/callbacks", 404);
        click(window, QStringLiteral("callback-send"));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callbackFeedback")); }));
        EXPECT_EQ(drawnText(window, QStringLiteral("callbackFeedbackText")),
                  QStringLiteral("Cette version du relais ne propose pas encore les demandes de rappel."));
        click(window, QStringLiteral("callbackFeedbackClose"));
        ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callbackFeedback")); }));

        // A new generation brings the strip back. « Répondre » opens the estimates over it;
        // « 30 min » goes to the relay, the popover closes and, answered, the strip goes.
        runTask(alices.setUrgency(CallbackUrgency::soon, sent.outgoing[0].id));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-reply")); }));
        click(window, QStringLiteral("callback-reply"));
        ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-estimate-30m")); }));
        EXPECT_EQ(drawnText(window, QStringLiteral("callbackResponseName")), QStringLiteral("Alice"));
        click(window, QStringLiteral("callback-estimate-30m"));
        ASSERT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-estimate-30m")); }));
        EXPECT_EQ(runTask(alices.snapshot()).outgoing[0].estimate, CallbackEstimate::thirty);
        EXPECT_TRUE(processEventsUntil([&] { return !drawnOne(window, QStringLiteral("callback-request-banner")); }));
    }
}

// The picture of the user guide: Alice's request over Bob's workspace.
TEST(CallbackBannerViewTest, TheStripDrawn)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    const CallbackClient alices(t.a.configuration(t.relay.address()));
    runTask(alices.send(t.b.id, CallbackUrgency::soon));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-request-banner")); }));
    saveWindowScreenshot(window, QStringLiteral("callback-banner.png"));
}

// The picture of the user guide: in Bob's conversation with Alice, his urgent request in red on the
// hand button, and her request in the strip with « Répondre » open.
TEST(CallbackBannerViewTest, TheHandAndTheReplyDrawn)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    t.bobs->root().setSelection(t.a.id);
    const bool asked = runTask(zelvo::CallbackRequestsModel::shared().perform(
        zelvo::CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::urgent)));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickItem* arrow = drawnOne(window, QStringLiteral("callbackSendArrow"));
        return arrow != nullptr;
    }));
    runTask(CallbackClient(t.a.configuration(t.relay.address())).send(t.b.id, CallbackUrgency::soon));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-reply")); }));
    click(window, QStringLiteral("callback-reply"));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-estimate-30m")); }));
    drainEvents(20);
    saveWindowScreenshot(window, QStringLiteral("callback-reply.png"));
}

// The picture of the user guide: the rail's call-back popover with Alice's urgent request under
// « À rappeler » and Bob's two requests under « Mes demandes ».
TEST(CallbackBannerViewTest, ThePanelDrawn)
{
    BobsWindow t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    const std::int64_t now = t.relay.now();
    zelvo::CallbackRequestsModel::shared().setSnapshot(
        {.incoming = {{QUuid::createUuid(), t.a.id, t.b.id, CallbackUrgency::urgent, now + 3600, 1, now - 120}},
         .outgoing = {{QUuid::createUuid(), t.b.id, t.a.id, CallbackUrgency::soon, now + 3600, 1, now - 600},
                      {QUuid::createUuid(), t.b.id, QUuid::createUuid(), CallbackUrgency::occasion, now + 3600, 1,
                       now - 90000}},
         .canSetUrgency = true});
    click(window, QStringLiteral("callback-requests-rail"));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, QStringLiteral("callback-inbox")); }));
    EXPECT_EQ(drawnNamed(window, QStringLiteral("callbackSentRow")).size(), 2u);
    drainEvents(20);
    saveWindowScreenshot(window, QStringLiteral("callback-panel.png"));
}

} // namespace
