// The radio card as the running application shows it: Bob's profile composed as the entry point
// does (DesktopServices, the application object, its QML window) on the loopback relay, the demo
// stream and a sound server of the test's own. « Écouter en direct » shows « Connexion au direct… »
// and « Arrêter »; opening a conversation stops it. (RadioStreamTest follows the stream on to its
// sound.)

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Workspace/RadioPlayback.h"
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

TEST(RadioCardTest, TheCardPlaysTheStreamUntilAConversationOpens)
{
    WarningWatch watch;
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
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
    zelvo::RadioPlayback* radio = zelvo::WorkspaceRadio::shared().radio();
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

} // namespace
