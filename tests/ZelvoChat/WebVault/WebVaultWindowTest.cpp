#include <gtest/gtest.h>

// Letting a browser open the web vault through the real window: Alice's application, started with
// a loopback page as its launch argument, offers « Déverrouiller le coffre web… » in its
// preferences; she pastes the code of a browser stand-in enrolled in her account through the
// relay, compares the six digits and presses « Autoriser »; the stand-in opens the key her secret
// store holds. A code of Bob's account is refused. The picture of the confirmation is saved where
// ZELVO_SCREENSHOT_DIR says (the user guide's comes from web-vault-screenshot.sh, under Xvfb).

#include "ZelvoChat/WebVault/OwnerPresence.h"
#include "ZelvoChat/WebVault/WebVaultApprovalView.h"
#include "ZelvoChat/WebVault/WebVaultKeychain.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/DirectoryStart.h"
#include "support/PrivateSoundServer.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WebVaultBrowser.h"
#include "support/WindowScreenshot.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

using namespace parlume;
using namespace parlume::testing;

const QString page = QStringLiteral("http://127.0.0.1:5173");

// The owner confirms at once and says so: the desktop's own prompt needs a person.
struct ConfirmingPresence : zelvo::OwnerPresence {
    int asked = 0;
    QCoro::Task<void> confirm(QString, CancellationToken) override
    {
        ++asked;
        co_return;
    }
};

QQuickItem* drawn(QQuickWindow& window, const char* name)
{
    return drawnOne(window, QString::fromLatin1(name));
}

// The item once the window draws it enabled. Nothing here waits on the clock: the code's two
// minutes must not pass while the test waits for the relay.
QQuickItem* enabledItem(QQuickWindow& window, const char* name)
{
    QQuickItem* found = nullptr;
    processEventsUntil([&] {
        found = drawn(window, name);
        return found && found->isEnabled();
    });
    return found;
}

QString textOf(QQuickWindow& window, const char* name)
{
    QQuickItem* item = drawn(window, name);
    return item ? item->property("text").toString() : QString();
}

class WebVaultWindowTest : public SoundServerSuite {
protected:
    const TestDevice a = alice();
    std::unique_ptr<TestRelay> relay = std::make_unique<TestRelay>();
    ManualClock clock;
    ConfirmingPresence presence;
    std::unique_ptr<DesktopProfile> alices;
    std::optional<QtWarnings> warnings;

    void SetUp() override
    {
        ASSERT_TRUE(soundStarted);
        warnings.emplace();
        // Alice and Bob have their pseudonyms: no onboarding comes up once the relay answers.
        enrolAsFriends(*relay, relay->address(), a, bob());
        const QDateTime date = QDateTime::fromSecsSinceEpoch(relay->now(), Qt::UTC);
        alices = std::make_unique<DesktopProfile>(
            a, accountOf(a, relay->address(), {bob().contact()}), clock, date, std::function<bool()>{}, nullptr,
            nullptr, true, OwnDesktopParts{},
            OutsideServices{.presence = &presence,
                            .arguments = QStringList{QStringLiteral("zelvochat"),
                                                     QStringLiteral("--experimental-web-vault-origin=") + page}});
    }
    void TearDown() override
    {
        alices.reset();
        relay.reset();
        drainEvents(20);
        EXPECT_TRUE(warnings->empty()) << warnings->text();
        warnings.reset();
    }

    // Pastes `code` into the sheet's field and presses « Vérifier le code ».
    void paste(QQuickWindow& window, const QString& code)
    {
        QQuickItem* field = enabledItem(window, "webVaultCode");
        ASSERT_TRUE(field);
        clickCentre(window, field);
        ASSERT_TRUE(processEventsUntil([&] { return field->hasActiveFocus(); }));
        type(&window, code.toLatin1().constData());
        QQuickItem* verify = enabledItem(window, "webVaultVerify");
        ASSERT_TRUE(verify);
        EXPECT_EQ(verify->property("text").toString(), QStringLiteral("Vérifier le code"));
        clickCentre(window, verify);
    }
};

TEST_F(WebVaultWindowTest, ABrowserOfTheAccountOpensTheVaultAndAnotherAccountsCodeIsRefused)
{
    const RelayConfiguration account = a.configuration(relay->address());
    WebVaultBrowser browser;
    runTask(browser.enrol(account, QStringLiteral("Firefox")));

    QQuickWindow& window = alices->window();
    window.resize(1020, 690);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    alices->root().covers().setShowPreferences(true);
    ASSERT_TRUE(processEventsUntil([&] { return click(&window, QStringLiteral("Compte et appareils")); }));
    QQuickItem* open = enabledItem(window, "webVaultButton");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->property("text").toString(), QStringLiteral("Déverrouiller le coffre web…"));
    clickCentre(window, open);

    const auto code = browser.makeCode(account, page, alices->date());
    paste(window, code.text);
    ASSERT_TRUE(processEventsUntil([&] { return textOf(window, "webVaultComparisonCode") == code.comparisonCode; }))
        << alices->app().webVault()->error().toStdString();
    EXPECT_EQ(textOf(window, "webVaultBrowserName"), QStringLiteral("Firefox"));
    EXPECT_EQ(textOf(window, "webVaultBrowserOrigin"), page);
    saveWindowScreenshot(window, QStringLiteral("web-vault.png"));

    // « Revenir au code » and the same code again, then « Autoriser ».
    QQuickItem* back = enabledItem(window, "webVaultBack");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->property("text").toString(), QStringLiteral("Revenir au code"));
    clickCentre(window, back);
    paste(window, code.text);
    QQuickItem* authorize = enabledItem(window, "webVaultAuthorize");
    ASSERT_TRUE(authorize);
    EXPECT_EQ(authorize->property("text").toString(), QStringLiteral("Autoriser"));
    clickCentre(window, authorize);
    ASSERT_TRUE(processEventsUntil([&] { return drawn(window, "webVaultApproved") != nullptr; }))
        << alices->app().webVault()->error().toStdString();
    EXPECT_EQ(presence.asked, 1);
    const auto kept = runTask(zelvo::WebVaultKeychain(alices->secrets).read(a.id, browser.installation()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(runTask(browser.fetchKey(code, a.identity.publicKeyText())), *kept);

    // Closed and opened again: a code of Bob's account is refused in words.
    clickCentre(window, drawn(window, "webVaultClose"));
    ASSERT_TRUE(processEventsUntil([&] { return !alices->app().webVault()->showing(); }));
    clickCentre(window, enabledItem(window, "webVaultButton"));
    WebVaultBrowser bobs;
    runTask(bobs.enrol(bob().configuration(relay->address()), QStringLiteral("Firefox")));
    paste(window, bobs.makeCode(bob().configuration(relay->address()), page, alices->date()).text);
    ASSERT_TRUE(processEventsUntil([&] { return drawn(window, "webVaultError") != nullptr; }));
    EXPECT_EQ(textOf(window, "webVaultError"), QStringLiteral("Ce code correspond à un autre compte ZelvoChat."));
}

} // namespace
