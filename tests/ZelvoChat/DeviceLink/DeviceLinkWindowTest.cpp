#include <gtest/gtest.h>

// Linking a second computer through the real windows: Alice's application, which holds the
// account, opens « Associer un autre appareil… » in its preferences; a fresh application reads the QR
// code from a picture of Alice's window, Alice confirms, and both sheets read « Appareil associé »
// while the new one lists Alice's contacts. The picture of Alice's sheet is saved where
// ZELVO_SCREENSHOT_DIR says (the user guide's comes from
// tests/ZelvoChat/DeviceLink/device-link-screenshot.sh, under Xvfb), else in a temporary folder.

#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/DeviceLink/DeviceLinkView.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/DirectoryStart.h"
#include "support/PrivateSoundServer.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WindowScreenshot.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::DeviceLinkView;

QQuickItem* drawn(QQuickWindow& window, const char* name)
{
    const auto items = drawnNamed(window, QString::fromLatin1(name));
    return items.empty() ? nullptr : items.front();
}

// The item once the window draws it, enabled.
QQuickItem* waitFor(QQuickWindow& window, ManualClock& clock, const char* name)
{
    QQuickItem* found = nullptr;
    untilOnClock(clock, [&] {
        found = drawn(window, name);
        return found && found->isEnabled();
    });
    return found;
}

QQuickWindow& shownWindow(DesktopProfile& profile)
{
    QQuickWindow& window = profile.window();
    window.resize(1020, 690);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window;
}

// The preferences' navigation sound plays on a sound server of the test's own, so that none of
// the machine's is reached and none missing is warned about.
class DeviceLinkWindowTest : public SoundServerSuite {
protected:
    const TestDevice a = alice();
    std::unique_ptr<TestRelay> relay = std::make_unique<TestRelay>();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> fresh;
    std::optional<QtWarnings> warnings;
    QTemporaryDir folder;

    void SetUp() override
    {
        ASSERT_TRUE(soundStarted);
        warnings.emplace();
        relay->addDevice(a.configuration(relay->address()));
        const QDateTime date = QDateTime::fromSecsSinceEpoch(relay->now(), Qt::UTC);
        alices = std::make_unique<DesktopProfile>(a, accountOf(a, relay->address(), {bob().contact()}), clock, date);
        fresh = std::make_unique<DesktopProfile>(TestDevice{DeviceIdentity(), QUuid::createUuid(), {}, {}},
                                                 std::nullopt, clock, date);
        fresh->store.setValue(zelvo::enrollmentRelayKey, relay->address());
    }
    void TearDown() override
    {
        alices.reset();
        fresh.reset();
        relay.reset();
        drainEvents(20);
        EXPECT_TRUE(warnings->empty()) << warnings->text();
        warnings.reset();
    }
};

TEST_F(DeviceLinkWindowTest, ASecondComputerReadsTheCodeFromAPictureAndJoinsTheAccount)
{
    QQuickWindow& existing = shownWindow(*alices);
    QQuickWindow& joining = shownWindow(*fresh);
    DeviceLinkView& sheetA = *alices->app().deviceLink();
    DeviceLinkView& sheetB = *fresh->app().deviceLink();

    // Alice opens the preferences and « Associer un autre appareil… ».
    alices->root().covers().setShowPreferences(true);
    ASSERT_TRUE(processEventsUntil([&] { return click(&existing, QStringLiteral("Compte et appareils")); }));
    QQuickItem* open = waitFor(existing, clock, "deviceLinkButton");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->property("text").toString(), QStringLiteral("Associer un autre appareil…"));
    clickCentre(existing, open);
    QQuickItem* qr = waitFor(existing, clock, "deviceLinkQrCode");
    ASSERT_TRUE(qr);
    ASSERT_TRUE(processEventsUntil([&] { return sheetA.hasSession(); }));
    QQuickItem* code = drawn(existing, "deviceLinkCode");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->property("text").toString(), sheetA.code());
    QQuickItem* confirm = drawn(existing, "deviceLinkConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Confirmer l’association"));
    EXPECT_FALSE(confirm->isEnabled());
    saveWindowScreenshot(existing, QStringLiteral("device-link.png"));
    // The new computer reads the code from a picture of Alice's window.
    const QString picture = folder.filePath(QStringLiteral("alice.png"));
    ASSERT_TRUE(existing.grabWindow().save(picture));
    // « J’ai déjà un compte », then « Entrer un code d’association ».
    QQuickItem* existingAccount = waitFor(joining, clock, "existingAccountCard");
    ASSERT_TRUE(existingAccount);
    clickCentre(joining, existingAccount);
    QQuickItem* associate = waitFor(joining, clock, "associateButton");
    ASSERT_TRUE(associate);
    clickCentre(joining, associate);
    QQuickItem* read = waitFor(joining, clock, "deviceLinkReadQr");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->property("text").toString(), QStringLiteral("Lire un QR code depuis une image…"));
    QQuickItem* join = drawn(joining, "deviceLinkJoin");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->property("text").toString(), QStringLiteral("Associer mon appareil"));
    EXPECT_FALSE(join->isEnabled()) << "nothing typed yet";
    clickCentre(joining, read);
    ASSERT_TRUE(processEventsUntil([&] { return chooseInFileDialog(joining, QUrl::fromLocalFile(picture)); }));
    ASSERT_TRUE(processEventsUntil([&] { return sheetB.hasSession() || !sheetB.error().isEmpty(); }, 30s));
    ASSERT_EQ(sheetB.error(), QString());
    EXPECT_TRUE(sheetB.verified());

    // Alice's confirmation enables once the new computer's proof checks; she confirms.
    confirm = waitFor(existing, clock, "deviceLinkConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(drawn(existing, "deviceLinkQrCode")) << "a proven device no longer needs the code";
    clickCentre(existing, confirm);

    ASSERT_TRUE(untilOnClock(clock, [&] {
        return drawn(existing, "deviceLinkCompleted") && drawn(joining, "deviceLinkCompleted");
    })) << sheetB.error().toStdString();
    EXPECT_EQ(drawn(joining, "deviceLinkCompleted")->property("text").toString(), QStringLiteral("Appareil associé"));
    ASSERT_TRUE(fresh->directory().context().settings());
    ASSERT_EQ(fresh->directory().context().settings()->contacts.size(), 1u);
    EXPECT_EQ(fresh->directory().context().settings()->contacts.front().id, bob().id);
    EXPECT_EQ(fresh->directory().context().settings()->device, a.id);

    // Closing the sheet ends it; the new computer now shows the account's workspace.
    clickCentre(joining, drawn(joining, "deviceLinkClose"));
    ASSERT_TRUE(processEventsUntil([&] { return !fresh->root().sheets().sheet(); }));
}

} // namespace
