#include <gtest/gtest.h>

// The web-vault approval sheet's model over a directory of Alice's account on the relay, a browser
// stand-in enrolled in that account, the in-memory secret store and a password prompt that answers
// as each case says.

#include "ZelvoChat/WebVault/WebVaultApprovalView.h"

#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"
#include "ZelvoChat/WebVault/OwnerPresence.h"
#include "ZelvoChat/WebVault/WebVaultKeychain.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WebVaultBrowser.h"

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::WebVaultApprovalView;

// The sheet is opened for this address and codes must carry the same one: a code made for port
// 5174 differs in the port alone and is refused.
const QString page = QStringLiteral("http://127.0.0.1:5173");

// The desktop's password prompt: confirms, refuses, or stays up until it is withdrawn.
struct AnsweringPresence : zelvo::OwnerPresence {
    enum class Answer {
        confirm,
        refuse,
        hold,
    };
    explicit AnsweringPresence(ManualClock& clock) : clock(clock) {}
    ManualClock& clock;
    Answer answer = Answer::confirm;
    int asked = 0;
    // Set only when cancellation ends a held prompt, so it tells a withdrawal from a refusal.
    bool withdrawn = false;
    QString reason;

    // Returning counts as a confirmation and throwing as none. The co_await below makes the whole
    // function a coroutine, so even the refusal reaches the caller when it awaits the task, not
    // from the call itself.
    QCoro::Task<void> confirm(QString why, CancellationToken cancellation) override
    {
        // Counted before the answer is looked at, so refused and held prompts count as well.
        ++asked;
        reason = why;
        if (answer == Answer::refuse) throw zelvo::OwnerPresenceError(zelvo::OwnerPresenceError::Case::refused);
        if (answer == Answer::hold) {
            try {
                // The clock is manual: the 24 hours pass only if a test advances it, which leaves
                // cancellation to end the wait.
                co_await clock.sleep(std::chrono::hours(24), cancellation);
            } catch (const CancelledError&) {
                withdrawn = true;
                // Swallowing the cancellation here would end the task normally, and the caller
                // would take that for a confirmation.
                throw;
            }
        }
    }
};

class WebVaultApprovalViewTest : public ::testing::Test {
protected:
    // The order of these members matters: `start` reads the relay's time, the installation is
    // built from `a`, the relay's address and `start`, and the presence keeps a reference to the
    // installation's clock.
    TestRelay relay;
    const TestDevice a = alice();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
    TestInstallation installation{a.identity, accountOf(a, relay.address()), start};
    RelayConfiguration account = a.configuration(relay.address());
    AnsweringPresence presence{installation.clock};
    WebVaultBrowser browser;
    // Declared last so that it is destroyed first: it is given plain pointers to the directory,
    // the secret store and the presence above.
    std::unique_ptr<WebVaultApprovalView> view;

    void SetUp() override
    {
        relay.addDevice(account);
        relay.addDevice(bob().configuration(relay.address()));
        runTask(browser.enrol(account, QStringLiteral("Firefox")));
        view = std::make_unique<WebVaultApprovalView>(WebVaultApprovalView::Environment{
            .directory = installation.directory.get(),
            .secrets = &installation.secrets,
            .presence = &presence,
            .currentDate = [this] { return installation.date(); },
        });
        view->open(page);
    }

    // Dated when called, so a code made before the clock advances is older afterwards.
    WebVaultBrowser::Code code(const WebVaultBrowser& from) const
    {
        return from.makeCode(account, page, installation.date());
    }

    // Goes straight to the check without asking canVerify(), as Return in the field does; the
    // outcome can be read from the view on return.
    void verify(const QString& text)
    {
        view->setCode(text);
        runTask(view->verifyCodeNow());
    }

    // Reads the store directly, past the view. The entry is found by account and browser
    // installation, not by the browser's device id, and is nullopt when no key was kept.
    std::optional<QByteArray> storedKey(const WebVaultBrowser& of)
    {
        return runTask(zelvo::WebVaultKeychain(installation.secrets).read(a.id, of.installation()));
    }
};

TEST_F(WebVaultApprovalViewTest, TheBrowserReceivesTheKeyTheSecretStoreHolds)
{
    const auto first = code(browser);
    // Pasted with the spaces and the line break a copy may bring.
    verify(QStringLiteral("  ") + first.text + QStringLiteral("\n"));
    ASSERT_TRUE(view->showsConfirmation()) << view->error().toStdString();
    EXPECT_EQ(view->browserName(), QStringLiteral("Firefox"));
    EXPECT_EQ(view->browserOrigin(), page);
    // The sheet's digits must equal those the browser got with its code, since the owner compares
    // the two.
    EXPECT_EQ(view->comparisonCode(), first.comparisonCode);
    EXPECT_TRUE(view->code().isEmpty());

    runTask(view->authorizeNow());
    EXPECT_TRUE(view->approved()) << view->error().toStdString();
    EXPECT_EQ(presence.asked, 1);
    EXPECT_EQ(presence.reason, QStringLiteral("Autorise l’ouverture du coffre ZelvoChat dans ton navigateur."));
    const auto kept = storedKey(browser);
    // Stops here without a key, because `kept` is dereferenced below.
    ASSERT_TRUE(kept);
    EXPECT_EQ(runTask(browser.fetchKey(first, a.identity.publicKeyText())), *kept);

    // A second code, later, brings the same key.
    view->close();
    view->open(page);
    const auto second = code(browser);
    verify(second.text);
    runTask(view->authorizeNow());
    EXPECT_TRUE(view->approved());
    // Fetched with the second code, so the key must have been sent again for that code and not
    // merely left over from the first.
    EXPECT_EQ(runTask(browser.fetchKey(second, a.identity.publicKeyText())), *kept);
}

// A browser revoked from « Appareils autorisés » leaves with its vault key: no later approval could
// hand that browser the key again. A browser that never had a key, and a computer, leave nothing to
// remove and no failure.
TEST_F(WebVaultApprovalViewTest, ARevokedBrowserLeavesWithItsKey)
{
    verify(code(browser).text);
    runTask(view->authorizeNow());
    // Without a key at this point, its absence at the end would prove nothing.
    ASSERT_TRUE(storedKey(browser));
    WebVaultBrowser keyless;
    runTask(keyless.enrol(account, QStringLiteral("Chromium")));
    // The same account under another token stands for a second computer of Alice's.
    RelayConfiguration computer = account;
    computer.token = QStringLiteral("otherComputerNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
    relay.addDevice(computer);

    zelvo::AccountDevicesSettings devices(
        {.directory = installation.directory.get(),
         .computerName = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Bureau"); }});
    // The same store the approval wrote to, so that a revocation can remove the key storedKey()
    // looks for.
    devices.setSecrets(&installation.secrets);
    runTask(devices.load(account, true, {}));
    // Four rows: this computer, Firefox, Chromium and the other computer. Three are revoked below,
    // which leaves one.
    ASSERT_EQ(devices.rows().size(), 4) << devices.error().toStdString();
    // Looks through the rows as they stand at the call and gives an empty string when no row has
    // the name.
    const auto idOf = [&](const QString& name) {
        for (const zelvo::AccountDeviceRow& row : devices.rows())
            if (row.name == name) return row.id;
        return QString();
    };
    EXPECT_EQ(devices.rows().front().name, QStringLiteral("Bureau"))
        << "this computer reported the name the desktop gives it";
    // The other computer never reported itself: it goes by what it is to the account.
    const QString otherComputer = idOf(QStringLiteral("Appareil associé"));
    ASSERT_FALSE(otherComputer.isEmpty());
    // Both ids are looked up before the first revocation changes the rows.
    for (const QString& id : {idOf(QStringLiteral("Chromium")), otherComputer}) {
        runTask(devices.revokeNow(id));
        EXPECT_EQ(devices.error(), QString());
        EXPECT_TRUE(storedKey(browser)) << "another device's revoke took this browser's key";
    }
    runTask(devices.revokeNow(idOf(QStringLiteral("Firefox"))));
    EXPECT_EQ(devices.error(), QString());
    EXPECT_EQ(devices.rows().size(), 1);
    EXPECT_FALSE(storedKey(browser));
}

TEST_F(WebVaultApprovalViewTest, CodesThatCannotBeApprovedSayWhy)
{
    WebVaultBrowser stranger;
    // Made by the enrolled browser for the right page, so the account is what gets it refused.
    const auto bobs = browser.makeCode(bob().configuration(relay.address()), page, installation.date());
    // Each code after the empty one fails for one reason: Bob's account, a browser never enrolled,
    // another port, and a last argument of -1 that makes the code already expired.
    const std::vector<std::pair<QString, QString>> rows = {
        {QString(), QStringLiteral("Ce code de déverrouillage est invalide.")},
        {bobs.text, QStringLiteral("Ce code correspond à un autre compte ZelvoChat.")},
        {code(stranger).text, QStringLiteral("Ce navigateur ne figure plus parmi les appareils autorisés.")},
        {browser.makeCode(account, QStringLiteral("http://127.0.0.1:5174"), installation.date()).text,
         QStringLiteral("Ce navigateur utilise une autre adresse que celle prévue pour l’essai.")},
        {browser.makeCode(account, page, installation.date(), -1).text,
         QStringLiteral("La demande a expiré. Affiche un nouveau code dans le navigateur.")},
    };
    for (const auto& [text, error] : rows) {
        SCOPED_TRACE(error.toStdString());
        // Return in the field checks even an empty code; the button waits for one.
        view->setCode(text);
        EXPECT_EQ(view->canVerify(), !text.isEmpty());
        runTask(view->verifyCodeNow());
        EXPECT_EQ(view->error(), error);
        // A refused code leaves the sheet on its entry step. The rows share one view, so each
        // error must also replace the one before it.
        EXPECT_TRUE(view->showsCodeEntry());
        EXPECT_FALSE(view->working());
    }
}

TEST_F(WebVaultApprovalViewTest, TheBrowserIsNamedAsTheAccountKnowsIt)
{
    WebVaultBrowser renamed;
    runTask(renamed.enrol(account, QStringLiteral("Chromium")));
    // Renamed on the relay after enrolment, so the expected name can only come from the account's
    // device list.
    runTask(AccountDevicesClient{account}.rename(renamed.deviceId(), QStringLiteral("Le portable")));
    WebVaultBrowser unnamed;
    runTask(unnamed.enrol(account, std::nullopt));
    // One installation enrolled twice: the relay's first device of it names it.
    WebVaultBrowser twice(browser.installation());
    runTask(twice.enrol(account, QStringLiteral("Firefox Nightly")));
    const auto devices = runTask(AccountDevicesClient{account}.devices());
    // Takes the first match in the relay's own order, so the case does not assume which of the two
    // enrolments is listed first.
    const auto firstOfTwo = std::find_if(devices.begin(), devices.end(), [&](const AccountDevice& device) {
        return webVaultInstallation(device) == browser.installation();
    });
    ASSERT_NE(firstOfTwo, devices.end());

    const std::vector<std::pair<const WebVaultBrowser*, QString>> rows = {
        {&renamed, QStringLiteral("Le portable")},
        {&unnamed, QStringLiteral("Navigateur associé")},
        {&browser, *firstOfTwo->name},
    };
    for (const auto& [who, name] : rows) {
        SCOPED_TRACE(name.toStdString());
        verify(code(*who).text);
        EXPECT_EQ(view->browserName(), name) << view->error().toStdString();
        // Brings the sheet back from the confirmation to the entry step before the next row's
        // code.
        view->returnToCode();
        EXPECT_TRUE(view->showsCodeEntry());
    }
}

TEST_F(WebVaultApprovalViewTest, NothingIsSentWithoutTheOwnerOrAfterTwoMinutes)
{
    const auto refused = code(browser);
    verify(refused.text);
    presence.answer = AnsweringPresence::Answer::refuse;
    runTask(view->authorizeNow());
    EXPECT_EQ(view->error(), QStringLiteral("L’autorisation a été refusée."));
    // A refusal keeps the confirmation up, so the owner can press again without pasting the code
    // anew.
    EXPECT_TRUE(view->showsConfirmation());
    EXPECT_EQ(storedKey(browser), std::nullopt);

    // The code was read in time; « Autoriser » comes too late.
    presence.answer = AnsweringPresence::Answer::confirm;
    // One second past the 120 the code lives. It was verified at second 0, so the expiry has to be
    // checked again when authorizing.
    installation.clock.advance(std::chrono::seconds(121));
    runTask(view->authorizeNow());
    EXPECT_EQ(view->error(), QStringLiteral("La demande a expiré. Affiche un nouveau code dans le navigateur."));
    EXPECT_FALSE(view->approved());
    // The relay answers 404 because neither the refused nor the late attempt left anything for
    // this code.
    expectRelayStatus(404, [&] { runTask(browser.fetchKey(refused, a.identity.publicKeyText())); });
}

TEST_F(WebVaultApprovalViewTest, ClosingDuringThePromptWithdrawsItAndShowsNothing)
{
    verify(code(browser).text);
    presence.answer = AnsweringPresence::Answer::hold;
    // Returns while the prompt is still up; running authorizeNow() to its end would wait for an
    // answer that never comes.
    view->authorize();
    ASSERT_TRUE(processEventsUntil([&] { return presence.asked == 1; }));
    EXPECT_TRUE(view->working());
    // A second press while the prompt is up starts nothing.
    view->authorize();
    view->close();
    ASSERT_TRUE(processEventsUntil([&] { return presence.withdrawn; }));
    // Gives a late error or a second prompt the chance to appear before the checks that there is
    // none.
    drainEvents(5);
    EXPECT_EQ(presence.asked, 1);
    EXPECT_TRUE(view->error().isEmpty());
    EXPECT_FALSE(view->working());
    EXPECT_EQ(storedKey(browser), std::nullopt);
}

} // namespace
