#include <gtest/gtest.h>

// Alice's two devices, A and A2 (one identity, one device id, two tokens), each an application as
// the entry point composes it, over the loopback relay, with Bob as her contact: what Alice chooses
// on the sound page of A, in the real window, A2 takes through the relay and plays, and what she
// chooses on A2 for Bob's conversation reaches A. A record another client wrote badly holds nothing
// back. Both devices post on the desktop's notification service (the recording server on a private
// session bus); A2 plays its sounds on a sound server of the test's own, where A's calls and its
// slots stay recorded, so that what the null output carries is A2's.

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Platform/FileChooser.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/RecordingNotificationServer.h"
#include "support/SoxSounds.h"
#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using namespace parlume;
using namespace parlume::testing;
using zelvo::SoundSlot;

namespace {

// A sound server of the test's own from the start: A2's ring is heard on its null output.
class SoundsTwoDevicesTest : public SoundServerSuite {
protected:
    SoundsTwoDevicesTest()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        a2.token = randomRelaySecret();
        relay.addDevice(a2.configuration(relay.address()));
    }

    // The device's application with `contact` among its contacts, its event stream up and its
    // sounds' first pass done.
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact, OwnDesktopParts own)
    {
        auto profile = std::make_unique<DesktopProfile>(device, accountOf(device, relay.address(), {contact.contact()}),
                                                        clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
                                                        std::function<bool()>{}, nullptr, nullptr, true, own);
        profile->store.setValue(NotificationQuietHours::enabledKey, false);
        zelvo::AccountSoundSettings& sounds = profile->services().accountSounds();
        EXPECT_TRUE(processEventsUntil([&] {
            return profile->directory().context().relayEvents().connected() && sounds.hasClient() &&
                   sounds.passes() > 0;
        })) << "the device never caught up with the relay";
        return profile;
    }

    // The item named `name` that the window draws, once it does.
    static QQuickItem* waitFor(QQuickWindow& window, const QString& name)
    {
        QQuickItem* found = nullptr;
        processEventsUntil([&] {
            const auto shown = drawnNamed(window, name);
            found = shown.empty() ? nullptr : shown.front();
            return found != nullptr;
        });
        return found;
    }

    // Picks the entry titled `title` in the menu named `name`, as a click on it does.
    static void pick(QQuickWindow& window, const QString& name, const QString& title)
    {
        QQuickItem* menu = waitFor(window, name);
        ASSERT_TRUE(menu) << name.toStdString();
        const int index = int(menu->property("model").toStringList().indexOf(title));
        ASSERT_GE(index, 0) << title.toStdString();
        QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, index));
    }

    static void move(QQuickWindow& window, const QString& name, double value)
    {
        QQuickItem* slider = waitFor(window, name);
        ASSERT_TRUE(slider) << name.toStdString();
        slider->setProperty("value", value);
        QMetaObject::invokeMethod(slider, "moved");
    }

    // The posts of both devices, from before they start.
    RecordingNotificationServer server;
    const TestDevice a = alice();
    TestDevice a2 = a;
    const TestDevice b = parlume::testing::bob();
    QTemporaryDir folder;
    TestRelay relay;
    ManualClock clock;
    // After the relay: the applications' connections end before the relay stops.
    std::unique_ptr<DesktopProfile> bobs;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> alices2;
};

} // namespace

TEST_F(SoundsTwoDevicesTest, WhatOneDeviceChoosesTheOtherTakesThroughTheRelay)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    ASSERT_TRUE(server.start());
    bobs = start(b, a, {});
    alices = start(a, b, {.notifications = true});
    // Made last, A2 is the one whose sound models the process shares from here on (the direct
    // settings panel takes the shared one); A's sound page keeps the model it was made with.
    alices2 = start(a2, b, {.notifications = true, .sounds = true});
    zelvo::AccountSoundSettings& onA = alices->services().accountSounds();
    zelvo::AccountSoundSettings& onA2 = alices2->services().accountSounds();
    ASSERT_NE(&onA, &onA2);

    // On A's sound page: « Message envoyé » becomes « Goutte »; A2's next sent message plays it.
    alices->app().openPreferences();
    QQuickWindow& window = alices->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(processEventsUntil([&] { return click(&window, QStringLiteral("ZelvoBeat")); }));
    QQuickItem* categories = waitFor(window, QStringLiteral("soundCategories"));
    ASSERT_TRUE(categories);
    categories->setProperty("currentIndex", 1);
    pick(window, QStringLiteral("menu-sent"), QStringLiteral("Goutte"));
    ASSERT_TRUE(processEventsUntil([&] { return onA2.choice(SoundSlot::sent) == "message-drop.wav"; }, 30s));
    zelvo::DirectPaneModel& pane = *alices2->app().directPane();
    pane.openPeer(b.id);
    pane.setDraft(QStringLiteral("Tu entends la goutte ?"));
    pane.send();
    ASSERT_TRUE(processEventsUntil([&] { return onA2.player(SoundSlot::sent) != nullptr; }, 30s))
        << "A2's send played nothing";
    EXPECT_TRUE(onA2.player(SoundSlot::sent)->sound().source.toString().endsWith(QStringLiteral("/message-drop.wav")));
    EXPECT_TRUE(processEventsUntil([&] { return onA2.player(SoundSlot::sent)->processedMicroseconds() > 0; }))
        << "the drop never reached the output";

    // « Appel entrant »: her own 8 s file at 660 Hz, kept from 1 s for 5 s with « Utiliser ».
    // One process holds both devices: the desktop's chooser is the one the page asks.
    alices->fileChooser.answer = QList<QUrl>{QUrl::fromLocalFile(
        soxSound(QDir(folder.path()), QStringLiteral("riddim.wav"), {"-r", "48000", "-c", "1"}, "8 sine 660"))};
    zelvo::FileChooser::setShared(&alices->fileChooser);
    categories->setProperty("currentIndex", 0);
    pick(window, QStringLiteral("menu-call"), QStringLiteral("ton propre riddim…"));
    move(window, QStringLiteral("clipStart"), 1);
    move(window, QStringLiteral("clipLength"), 5);
    ASSERT_TRUE(click(&window, QStringLiteral("Utiliser")));
    ASSERT_TRUE(processEventsUntil([&] { return onA2.choice(SoundSlot::call) == "custom"; }, 30s));
    EXPECT_EQ(onA2.importedName(SoundSlot::call), "riddim");
    const auto ring = onA2.makePlayer(SoundSlot::call);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->sound().samples.size(), 2 * 5 * 24'000) << "five seconds of the clip form";
    // Bob calls Alice: A2 rings with it, and the null output's monitor carries its 660 Hz.
    ASSERT_TRUE(soundStarted);
    bobs->root().setSelection(a.id);
    bobs->window().show();
    const auto callButton = [&] {
        QQuickItem* found = clickable(&bobs->window(), QStringLiteral("Appel audio"));
        return found && found->isEnabled() ? found : nullptr;
    };
    ASSERT_TRUE(untilOnClock(clock, [&] { return callButton() != nullptr; }));
    QMetaObject::invokeMethod(callButton(), "clicked");
    ASSERT_TRUE(untilOnClock(clock, [&] { return alices2->root().context().video.sounds().ringing(); }))
        << "A2 never rang";
    EXPECT_NEAR(PrivateSoundServer::zeroCrossingsOfNullOutput(0.5), 660, 40) << "zero crossings in half a second";
    runTask(bobs->root().context().video.session().endCall());
    ASSERT_TRUE(untilOnClock(clock, [&] { return !alices2->root().context().video.sounds().ringing(); }));

    // « Message envoyé » at 40 %.
    categories->setProperty("currentIndex", 1);
    QQuickItem* volume = waitFor(window, QStringLiteral("volume-sent"));
    ASSERT_TRUE(volume);
    QMetaObject::invokeMethod(volume, "clicked");
    move(window, QStringLiteral("slider-sent"), 40);
    ASSERT_TRUE(click(&window, QStringLiteral("Enregistrer")));
    ASSERT_TRUE(processEventsUntil([&] { return onA2.volume(SoundSlot::sent) == 40; }, 30s));

    // On A2, in Bob's conversation settings: « Message reçu » becomes « Silencieux », on A too.
    alices2->app().directPane()->openPeer(b.id);
    alices2->root().panels().showPanel(
        zelvo::ConversationList::ChatPanel{zelvo::ConversationList::ChatPanel::Kind::settings, b.id});
    alices2->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alices2->window()));
    // The sounds are in the sheet of « Notifications et sons ».
    QQuickItem* notifications = waitFor(alices2->window(), QStringLiteral("notificationsRow"));
    ASSERT_TRUE(notifications);
    QMetaObject::invokeMethod(notifications, "clicked");
    pick(alices2->window(), QStringLiteral("conversationMessageSound"), QStringLiteral("Silencieux"));
    zelvo::ConversationSoundSettings& conversationsOnA = alices->services().conversationSounds();
    ASSERT_TRUE(
        processEventsUntil([&] { return conversationsOnA.choice(SoundSlot::notification, b.id) == "silent"; }, 30s));
    EXPECT_EQ(conversationsOnA.makePlayer(SoundSlot::notification, b.id), nullptr) << "Bob's messages make no sound";
    // Bob's next message, with no window of the process on screen: both devices post it in full
    // (the application is not in front), and neither the service nor the application sounds it.
    for (DesktopProfile* profile : {bobs.get(), alices.get(), alices2.get()})
        profile->window().hide();
    const QString silent = QStringLiteral("Tu dors ?");
    bobs->app().directPane()->openPeer(a.id);
    bobs->app().directPane()->setDraft(silent);
    bobs->app().directPane()->send();
    const auto posts = [&] {
        decltype(server.notifies) found;
        for (const auto& posted : server.notifies)
            if (posted.body == silent) found << posted;
        return found;
    };
    ASSERT_TRUE(processEventsUntil([&] { return posts().size() == 2; }, 30s)) << "not posted on both devices";
    for (const auto& posted : posts()) {
        EXPECT_TRUE(posted.hints.value(QStringLiteral("suppress-sound")).toBool());
        EXPECT_EQ(posted.hints.value(QStringLiteral("urgency")).value<uchar>(), 1) << "posted as in front";
    }
    for (zelvo::DesktopServices* device : {&alices->services(), &alices2->services()}) {
        EXPECT_EQ(device->conversationSounds().player(SoundSlot::notification), nullptr);
        EXPECT_EQ(device->accountSounds().player(SoundSlot::notification), nullptr);
    }

    // A volume of 101 written by another client is refused; the slots after it still follow.
    const AccountSoundsClient other(a.configuration(relay.address()), a.identity);
    runTask(other.store(std::int64_t(101), QStringLiteral("reaction.volume"), false));
    runTask(other.store(std::int64_t(70), QStringLiteral("sent.volume"), false));
    for (zelvo::AccountSoundSettings* device : {&onA, &onA2}) {
        EXPECT_TRUE(processEventsUntil([&] { return device->volume(SoundSlot::sent) == 70; }, 30s));
        EXPECT_EQ(device->volume(SoundSlot::reaction), 60);
    }
    zelvo::FileChooser::setShared(nullptr);
}
