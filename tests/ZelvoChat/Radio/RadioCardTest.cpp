// The radio card as the running application shows it: Bob's profile composed as the entry point
// does (DesktopServices, the application object, its QML window) on the loopback relay, the demo
// stream and a sound server of the test's own. « Écouter en direct » shows « Connexion au direct… »
// and « Arrêter »; opening a conversation stops it. (RadioStreamTest follows the stream on to its
// sound.)

#include <gtest/gtest.h>

#include <memory>

#include <QQuickItem>
#include <QTest>

#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Radio/RadioPlayback.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/PrivateSoundServer.h"
#include "support/QuickItems.h"
#include "support/RadioDemoStream.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

using RadioCardTest = SoundServerSuite;

TEST_F(RadioCardTest, TheCardPlaysTheStreamUntilAConversationOpens)
{
    WarningWatch watch;
    ASSERT_TRUE(soundStarted);
    RadioDemoStream demo;
    ASSERT_TRUE(demo.start());
    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    TestRelay relay;
    enrolAsFriends(relay, relay.address(), a, b);
    ManualClock clock;
    DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact()}), clock,
                        QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    bobs.store.setValue(zelvo::RadioPlayback::urlKey, demo.address());
    QQuickWindow& window = bobs.window();
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    zelvo::RadioPlayback* radio = bobs.app().workspace()->radio();
    ASSERT_TRUE(radio);

    EXPECT_TRUE(radio->offered());
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&window, QStringLiteral("Écouter en direct")) != nullptr; }));

    ASSERT_TRUE(click(&window, QStringLiteral("Écouter en direct")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Connexion au direct…")));
    EXPECT_TRUE(clickable(&window, QStringLiteral("Arrêter")));
    EXPECT_TRUE(radio->running());

    bobs.app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return !radio->running(); }));
    EXPECT_FALSE(radio->playing());
    EXPECT_TRUE(radio->error().isEmpty()) << "stopped, not failed";
}

// Two profiles in one process: each window's card plays its own workspace's radio, whichever
// workspace was made last.
TEST_F(RadioCardTest, EachWorkspacesCardHoldsItsOwnRadio)
{
    WarningWatch watch;
    ASSERT_TRUE(soundStarted);
    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    TestRelay relay;
    enrolAsFriends(relay, relay.address(), a, b);
    ManualClock clock;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
    DesktopProfile alices(a, accountOf(a, relay.address(), {b.contact()}), clock, start);
    DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact()}), clock, start);
    for (DesktopProfile* profile : {&alices, &bobs}) {
        QQuickWindow& window = profile->window();
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    for (DesktopProfile* profile : {&alices, &bobs}) {
        zelvo::RadioPlayback* own = profile->app().workspace()->radio();
        ASSERT_TRUE(own);
        auto* card = profile->window().findChild<QQuickItem*>(QStringLiteral("radioCard"));
        ASSERT_TRUE(card);
        ASSERT_TRUE(processEventsUntil([&] { return card->property("item").value<QObject*>() != nullptr; }));
        EXPECT_EQ(card->property("item").value<QObject*>()->property("radio").value<QObject*>(), own);
    }
    EXPECT_NE(alices.app().workspace()->radio(), bobs.app().workspace()->radio());
}

} // namespace
