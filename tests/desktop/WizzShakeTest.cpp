// A wizz between two profiles composed as the entry point does, on the loopback relay, with the
// desktop's wish for less motion read from the settings portal (a test service on the private
// session bus): the sender hears it and sees « Weed envoyé », the receiver's window shakes and
// shows « Weed reçu », and with less motion asked for nothing moves at all.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/FakeSettingsPortal.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// How often a window moved and its content shook for a wizz.
struct Shakes {
    explicit Shakes(DesktopProfile& profile) : profile(profile)
    {
        QObject::connect(&profile.window(), &QWindow::xChanged, &profile.window(), [this] { ++moves; });
    }
    int contentShakes() const { return profile.root().wizzShake(); }
    bool still(int movesBefore, int shakesBefore) const
    {
        return moves == movesBefore && contentShakes() == shakesBefore;
    }

    DesktopProfile& profile;
    int moves = 0;
};

bool showsEvent(QQuickWindow& window, const QString& text)
{
    const QStringList lines = drawnTexts(window, QStringLiteral("eventLine"));
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(text); });
}

} // namespace

TEST(WizzShake, OnlyTheReceiverShakesAndNothingMovesWithLessMotion)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.registered());
    portal.set(interfaceSpace, animationsKey, true, false);
    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    ManualClock clock;
    enrolAsFriends(relay, relay.address(), a, b);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
    DesktopProfile alices(a, accountOf(a, relay.address(), {b.contact()}), clock, start);
    DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact()}), clock, start);
    for (DesktopProfile* profile : {&alices, &bobs}) {
        profile->store.setValue(NotificationQuietHours::enabledKey, false);
        profile->window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile->window()));
        ASSERT_TRUE(processEventsUntil([&] {
            return profile->directory().context().relayEvents().connected() &&
                   profile->inbox().unreadState().state().has_value() &&
                   profile->directory().context().relayEvents().waiterCount() > 0;
        }));
    }
    // Each has the other's conversation open.
    alices.root().setSelection(b.id);
    bobs.root().setSelection(a.id);
    Shakes alicesShakes(alices);
    Shakes bobsShakes(bobs);
    // The one sound output of the process plays the sender's wizz and the receiver's.
    const auto wizzesHeard = [&] {
        return alices.player.played.count(QStringLiteral("wizz")) + bobs.player.played.count(QStringLiteral("wizz"));
    };
    const auto sendWizz = [&] {
        const std::vector<QQuickItem*> buttons = drawnNamed(alices.window(), QStringLiteral("wizzButton"));
        ASSERT_EQ(buttons.size(), 1u);
        ASSERT_TRUE(processEventsUntil([&] { return buttons.front()->isEnabled(); }));
        QMetaObject::invokeMethod(buttons.front(), "clicked");
    };

    // Bob takes no wizz: Alice hears hers and sees it sent, but her window stays where it is.
    bobs.store.setValue(zelvo::InboxDecisions::acceptWizzKey, false);
    int heard = wizzesHeard();
    sendWizz();
    ASSERT_TRUE(processEventsUntil([&] {
        return showsEvent(alices.window(), QStringLiteral("Weed envoyé")) &&
               showsEvent(bobs.window(), QStringLiteral("Weed reçu"));
    })) << "the wizz rows never showed";
    EXPECT_EQ(wizzesHeard(), heard + 1);
    EXPECT_FALSE(showsEvent(alices.window(), MessageContent::wizzText()));
    EXPECT_TRUE(alicesShakes.still(0, 0)) << alicesShakes.moves << " moves of the sender's window";
    EXPECT_TRUE(bobsShakes.still(0, 0));

    // Bob takes them: his window is wider than its screen, so his content shakes, and comes back
    // to its place. (Both profiles hear the one application-wide announcement of this process.)
    clock.advance(15s);
    bobs.store.setValue(zelvo::InboxDecisions::acceptWizzKey, true);
    QObject* bobsContent = bobs.window().findChild<QObject*>(QStringLiteral("workspaceContent"));
    ASSERT_TRUE(bobsContent);
    QSignalSpy contentMoves(bobsContent, SIGNAL(shakeOffsetChanged()));
    heard = wizzesHeard();
    sendWizz();
    ASSERT_TRUE(processEventsUntil([&] { return wizzesHeard() == heard + 2; })) << "Bob never got the wizz";
    EXPECT_EQ(bobsShakes.contentShakes(), 1);
    ASSERT_TRUE(processEventsUntil([&] {
        return contentMoves.count() >= 2 && bobsContent->property("shakeOffset").toReal() == 0;
    })) << contentMoves.count()
        << " moves, the content at " << bobsContent->property("shakeOffset").toReal();

    // Less motion asked for: the wizz is heard, and neither window nor content moves.
    clock.advance(15s);
    portal.set(interfaceSpace, animationsKey, false);
    ASSERT_TRUE(processEventsUntil([&] { return alices.app().reduceMotion() && bobs.app().reduceMotion(); }));
    const int alicesMoves = alicesShakes.moves;
    const int bobsMoves = bobsShakes.moves;
    const int alicesShaken = alicesShakes.contentShakes();
    const int bobsShaken = bobsShakes.contentShakes();
    heard = wizzesHeard();
    sendWizz();
    ASSERT_TRUE(processEventsUntil([&] { return wizzesHeard() == heard + 2; })) << "Bob never got the wizz";
    drainEvents(20);
    EXPECT_TRUE(alicesShakes.still(alicesMoves, alicesShaken));
    EXPECT_TRUE(bobsShakes.still(bobsMoves, bobsShaken));
}
