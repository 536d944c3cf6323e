// The first-run screen's decisions over a real directory and the test relay: what shows, the
// creation form's rules, the photo, the account created, restored, retried and reconfigured, and
// the relay its failures are worded for.

#include "ZelvoChat/Onboarding/OnboardingView.h"

#include <QBuffer>
#include <QImageReader>
#include <QSignalSpy>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Devices/AccountRecoveryKey.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/ProfilePhoto.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/FriendsActions.h"
#include "support/OnboardingSteps.h"
#include "support/ScopedEnvironment.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::OnboardingPhoto;
using zelvo::OnboardingView;
using Block = OnboardingView::Block;
using Choice = OnboardingView::Choice;

namespace {

// GoogleTest builds a new fixture object for each test, so the relay starts with no devices and no
// recorded requests, and nothing a test registers reaches the next one.
class OnboardingViewTest : public ::testing::Test {
public:
    TestRelay relay;
    const TestDevice a = alice();

    // Declares the device to the relay before returning its settings, both drawn from the same
    // configuration and relay address. Settings built without the first step would name a device
    // this relay was never told about.
    ConversationSettings account(const TestDevice& device)
    {
        relay.addDevice(device.configuration(relay.address()));
        return ConversationSettings::fromConfiguration(device.configuration(relay.address()));
    }
    // Parses the body of each recorded "register" action, so the size of the result counts the
    // attempts that reached the relay. An unparsable body throws and fails the test.
    std::vector<nlohmann::json> registrations() const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : friendsActions(relay, "register"))
            bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }
    // The environment borrows the directory as a raw pointer, so the installation has to outlive
    // the view: tests declare it first, and reverse destruction order does the rest. The
    // invitation is captured by value and needs no such care.
    static OnboardingView::Environment on(TestInstallation& device, QString defaultRelay,
                                          std::optional<FriendInvitationLink> invitation = std::nullopt)
    {
        return {.directory = device.directory.get(),
                .defaultRelay = std::move(defaultRelay),
                .invitation = [invitation] { return invitation; }};
    }
};

// The rules of « Créer mon compte »: every field valid and a photo chosen.
TEST_F(OnboardingViewTest, TheCreationFormAcceptsOnlyAValidNameAtAndPhoto)
{
    TestInstallation fresh(a.identity, std::nullopt);
    OnboardingView view(on(fresh, relay.address()));
    const PhotoFile photo;
    EXPECT_EQ(view.photo()->photoButtonText(), QStringLiteral("Choisir une photo…"));
    // Both text fields are valid before the first check, so only the missing photo can explain the
    // refusal that follows.
    view.setPseudo(QStringLiteral("alice_b"));
    view.setDisplayName(QStringLiteral("Alice"));
    EXPECT_FALSE(view.canCreateAccount()) << "the photo is required";
    runTask(view.photo()->importPhotoNow(photo.path));
    EXPECT_EQ(view.photo()->photoButtonText(), QStringLiteral("Changer la photo…"));
    ASSERT_TRUE(view.canCreateAccount());

    // The emoji is one scalar but two UTF-16 units, and left(2) keeps both halves. The string
    // therefore has 63 + 2 = 65 units for 64 scalars, and a limit measured with QString::size()
    // would wrongly refuse it.
    const QString sixtyFour = QString(63, u'é') + QStringLiteral("😀").left(2);
    ASSERT_EQ(sixtyFour.toUcs4().size(), 64);
    struct Row {
        const char* name;
        QString pseudo;
        QString displayName;
        bool accepted;
    };
    // Rows that expect a refusal break one field and keep the other valid. The photo chosen above
    // stays in place, so the outcome depends on the text alone.
    const std::vector<Row> table{
        {"spaces, @ and capitals around a valid @", QStringLiteral("  @Alice_B "), QStringLiteral("Alice"), true},
        {"3 characters", QStringLiteral("abc"), QStringLiteral("Alice"), true},
        {"24 characters", QString(24, u'a'), QStringLiteral("Alice"), true},
        {"2 characters", QStringLiteral("ab"), QStringLiteral("Alice"), false},
        {"25 characters", QString(25, u'a'), QStringLiteral("Alice"), false},
        {"a hyphen", QStringLiteral("alice-b"), QStringLiteral("Alice"), false},
        {"an accent", QStringLiteral("alicé"), QStringLiteral("Alice"), false},
        {"64 scalars, spaces around", QStringLiteral("alice_b"), QStringLiteral("  ") + sixtyFour + QStringLiteral(" "),
         true},
        {"65 scalars", QStringLiteral("alice_b"), sixtyFour + QStringLiteral("x"), false},
        {"only spaces", QStringLiteral("alice_b"), QStringLiteral("   "), false},
        {"a tab between words", QStringLiteral("alice_b"), QStringLiteral("Alice\tB"), false},
        {"another control", QStringLiteral("alice_b"), QStringLiteral("Alice\u0007B"), false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        view.setPseudo(row.pseudo);
        view.setDisplayName(row.displayName);
        EXPECT_EQ(view.canCreateAccount(), row.accepted);
        // Return in the @ field follows the same rules.
        if (!row.accepted) {
            // Calls the operation directly, without going through the button's enabled state, so
            // the operation itself has to apply the rules. Accepted rows are never submitted,
            // which is why the list of registrations must stay empty through the whole table.
            runTask(view.createAccountNow());
            EXPECT_TRUE(registrations().empty());
            EXPECT_FALSE(view.working());
        }
    }
}

// The relay checks the @ as the form does: the form sends the checked form, never « @Alice »,
// which the relay would refuse. The name goes trimmed, the photo as chosen.
TEST_F(OnboardingViewTest, CreatingSendsTheCheckedPseudonymAndTellsTheWorkspace)
{
    TestInstallation fresh(a.identity, std::nullopt);
    OnboardingView view(on(fresh, relay.address()));
    // The two signals tell the outcomes apart: a device that had no settings ends with created,
    // one that already had them ends with registered. Both are watched so that a success
    // announcing the wrong one, or both, fails.
    QSignalSpy created(&view, &OnboardingView::created);
    QSignalSpy registered(&view, &OnboardingView::registered);
    EXPECT_TRUE(view.showsChoices());
    EXPECT_EQ(view.block(), Block::nothing);
    view.choose(Choice::create);
    EXPECT_EQ(view.block(), Block::createForm);
    EXPECT_TRUE(view.showsBack());

    createAccountThrough(view, QStringLiteral("  @Alice_B "), QStringLiteral("  Alice B "));
    const auto sent = registrations();
    // Stops the test here if nothing was sent, because front() on an empty vector is undefined.
    ASSERT_EQ(sent.size(), 1u);
    // The pseudonym loses its spaces, its @ and its capitals, while the name below loses only its
    // outer spaces: "  Alice B " keeps its capitals and the space between the words.
    EXPECT_EQ(sent.front().at("pseudo"), "alice_b");
    EXPECT_EQ(sent.front().at("displayName"), "Alice B");
    // The form forgets its photo once the account exists: the one sent is the file's, reduced.
    EXPECT_FALSE(view.photo()->photo());
    // The expected bytes are computed afresh from another default PhotoFile, so this relies on the
    // same picture and the same reduction giving identical JPEG data. The temporary lives until
    // the end of the full expression, so its path can still be read.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(sent.front().at("avatar").get<std::string>())),
              zelvo::profilePhotoData(PhotoFile().path).value_or(QByteArray()));
    EXPECT_EQ(fresh->context().ownPseudo(), QStringLiteral("alice_b"));
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(registered.count(), 0);
    EXPECT_FALSE(view.needsOnboarding());
}

// An account whose settings exist but which has no @ yet: the form without the welcome choice,
// and success is a registration, not a creation.
TEST_F(OnboardingViewTest, ExistingSettingsWithoutAPseudonymShowTheFormAlone)
{
    TestInstallation installed(a.identity, account(a));
    runTask(installed->access().refreshAccount());
    // The offered relay is a dead loopback port, unlike the account's own. The registration below
    // can only succeed if the view ignores this default and talks to the relay in the settings.
    OnboardingView view(on(installed, QStringLiteral("http://127.0.0.1:1")));
    QSignalSpy created(&view, &OnboardingView::created);
    QSignalSpy registered(&view, &OnboardingView::registered);
    EXPECT_FALSE(view.showsChoices());
    EXPECT_FALSE(view.showsBack());
    EXPECT_FALSE(view.choosesRelay());
    EXPECT_EQ(view.block(), Block::createForm);
    createAccountThrough(view, QStringLiteral("alice_b"));
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(registered.count(), 1);
    ASSERT_EQ(installed->context().settings()->address, relay.address()) << "the account keeps its relay";
}

// A second press while the first runs starts nothing.
TEST_F(OnboardingViewTest, ADoublePressStartsOneOperation)
{
    TestInstallation fresh(a.identity, std::nullopt);
    OnboardingView view(on(fresh, relay.address()));
    const PhotoFile photo;
    runTask(view.photo()->importPhotoNow(photo.path));
    view.setDisplayName(QStringLiteral("Alice"));
    view.setPseudo(QStringLiteral("alice_b"));
    // Unlike createAccountNow, which the tests run to its end, this starts the work and returns.
    // working() must already be true at that point, before any event is processed, or the next
    // press would slip through.
    view.createAccount();
    EXPECT_TRUE(view.working());
    view.createAccount();
    // retry() shares the same guard: while one operation runs, a different one is not started
    // either.
    view.retry();
    ASSERT_TRUE(processEventsUntil([&] { return !view.working(); }));
    EXPECT_EQ(registrations().size(), 1u);
    // The ignored presses must not leave a message behind.
    EXPECT_EQ(view.error(), QString());
}

// The photo: oriented, at most 320 pixels, JPEG within the relay's limit; a file that is no
// picture leaves the one chosen before.
TEST_F(OnboardingViewTest, ThePhotoIsReducedAndAnUnreadableFileKeepsThePreviousOne)
{
    TestInstallation fresh(a.identity, std::nullopt);
    OnboardingView view(on(fresh, relay.address()));
    // Reduction keeps the proportions: 4000 to 320 is a factor of 0.08, so the height goes from
    // 1000 to 80.
    const PhotoFile large(4000, 1000);
    runTask(view.photo()->importPhotoNow(large.path));
    ASSERT_TRUE(view.photo()->hasPhoto());
    // A copy taken before the failing imports, to compare with what the form holds after each of
    // them.
    const QByteArray kept = *view.photo()->photo();
    EXPECT_LE(kept.size(), zelvo::profilePhotoLargestBytes);
    QBuffer buffer;
    buffer.setData(kept);
    buffer.open(QIODevice::ReadOnly);
    // The buffer has no file name, so the format is recognised from the bytes themselves.
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(320, 80));

    QTemporaryDir folder;
    // The .png name is deliberate: the extension alone must not make the file pass for a picture.
    const QString text = folder.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes QFile's buffer, so the import reads the text and not an empty file.
    file.close();
    // Two different failures, bytes that don't decode and a path that doesn't exist, give the same
    // message and leave the same photo.
    for (const QString& path : {text, folder.filePath(QStringLiteral("missing.jpg"))}) {
        runTask(view.photo()->importPhotoNow(path));
        EXPECT_EQ(view.error(), OnboardingPhoto::unreadablePhotoText);
        EXPECT_EQ(*view.photo()->photo(), kept);
    }
    // Choosing a path again clears the error.
    view.choose(Choice::existing);
    EXPECT_EQ(view.error(), QString());
}

// Failures are worded for the relay the screen talks about: the account's, else the
// invitation's, else the field's, else the enrolment relay.
TEST_F(OnboardingViewTest, FailuresAreWordedForTheRelayInUse)
{
    ScopedEnvironment environment("ZELVOCHAT_RELAY");
    // Removes any value set on the machine running the tests, since the last row expects the
    // address built into the program.
    environment.set(std::nullopt);
    const QString defaultRelay = QString::fromLatin1(build::defaultRelayAddress);
    const auto invitation = FriendInvitationLink::create(QStringLiteral("https://invite.example.org"), a.key());
    struct Row {
        const char* name;
        bool configured;
        bool invited;
        QString field;
        QString expected;
    };
    // The first two rows also fill the field, which shows that the account and the invitation win
    // over it. In the third, the typed " field.example.org " is trimmed and gains the https
    // scheme.
    const std::vector<Row> table{
        {"the account's relay", true, false, QStringLiteral("https://field.example.org"), relay.address()},
        {"the invitation's", false, true, QStringLiteral("https://field.example.org"), invitation.address},
        {"the field's", false, false, QStringLiteral(" field.example.org "),
         QStringLiteral("https://field.example.org")},
        {"an empty field: the default relay", false, false, QString(), defaultRelay},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        TestInstallation device(a.identity, row.configured ? std::optional(account(a)) : std::nullopt);
        OnboardingView view(on(device, QString(), row.invited ? std::optional(invitation) : std::nullopt));
        view.setRelay(row.field);
        EXPECT_EQ(view.relayAddress(), row.expected);
        // The relay can be chosen only when neither an account nor an invitation has fixed it.
        EXPECT_EQ(view.choosesRelay(), !row.configured && !row.invited);
    }

    // An unreachable relay, then a relay that is no relay.
    TestInstallation fresh(a.identity, std::nullopt);
    OnboardingView view(on(fresh, QStringLiteral("http://127.0.0.1:1")));
    // A well-formed key, so the form lets the attempt start and the failure comes from the
    // network.
    view.setRecoveryCode(AccountRecoveryKey().text());
    runTask(view.restoreAccountNow());
    EXPECT_EQ(view.error(),
              QStringLiteral("Le relais est inaccessible. Vérifie l’adresse et la connexion réseau, puis réessaie."));
    EXPECT_EQ(fresh.store.value(zelvo::enrollmentRelayKey, QString()), QStringLiteral("http://127.0.0.1:1"))
        << "the restore reads the relay the field names";
    EXPECT_FALSE(view.recoveryCode().isEmpty()) << "the form keeps what was typed";
}

// A relay that refuses the stored credential: « Réessayer », then « Reconfigurer cet appareil… »,
// which leaves the device without settings when the relay still refuses.
TEST_F(OnboardingViewTest, ARefusedDeviceRetriesThenReconfigures)
{
    TestInstallation installed(a.identity, account(a));
    runTask(installed->access().refreshAccount());
    OnboardingView view(on(installed, relay.address()));
    QSignalSpy registered(&view, &OnboardingView::registered);
    // One refusal only: the request after it is answered normally, which is what lets the second
    // retry succeed.
    relay.failNext("GET", "/v1/friends", 401, 1);
    runTask(view.retryNow());
    EXPECT_EQ(view.error(), QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé."));
    // The same kind of account, with settings and no @, shows the creation form when the relay
    // answers. A refused access takes precedence over that form.
    EXPECT_EQ(view.block(), Block::retry);
    EXPECT_TRUE(view.showsReconfigure());
    EXPECT_EQ(registered.count(), 0);

    // The relay accepts again: a retry is all it takes.
    runTask(view.retryNow());
    EXPECT_EQ(view.error(), QString());
    // registered also announces access regained by a retry, not just a newly registered @.
    EXPECT_EQ(registered.count(), 1);

    // More refusals than one, because the reconfiguration must still find the relay refusing after
    // this retry has met its own 401.
    relay.failNext("GET", "/v1/friends", 401, 3);
    runTask(view.retryNow());
    ASSERT_TRUE(view.showsReconfigure());
    // The confirmation is consumed by the reconfiguration and reads false afterwards, so a later
    // one has to be confirmed again.
    view.setConfirmsReconfiguration(true);
    runTask(view.reconfigureNow());
    EXPECT_FALSE(view.confirmsReconfiguration());
    EXPECT_FALSE(installed->context().settings());
    EXPECT_TRUE(view.showsChoices());
    EXPECT_EQ(view.block(), Block::nothing);
    EXPECT_FALSE(view.showsReconfigure());
}

// The recovery key restores the account on an empty device; a blank key starts nothing.
TEST_F(OnboardingViewTest, TheRecoveryKeyRestoresTheAccount)
{
    TestInstallation first(a.identity, account(a));
    runTask(first->access().refreshAccount());
    const AccountRecoveryKey key;
    runTask(first->linking().createRecoveryKey(key, false));

    // The empty device starts with another identity on purpose: finding the first device's id in
    // the restored settings then proves that it came through the key.
    TestInstallation fresh(bob().identity, std::nullopt);
    OnboardingView view(on(fresh, relay.address()));
    QSignalSpy registered(&view, &OnboardingView::registered);
    view.choose(Choice::existing);
    EXPECT_EQ(view.block(), Block::existingForm);
    view.setRecoveryCode(QStringLiteral("   "));
    EXPECT_FALSE(view.canRestore());
    // The setup above has already talked to the relay. Clearing its records makes the empty list
    // below speak for the blank key alone.
    relay.clearRecords();
    runTask(view.restoreAccountNow());
    EXPECT_TRUE(relay.requests().empty());

    // A space before and a newline after, as a pasted key may carry, must not prevent the restore.
    view.setRecoveryCode(QStringLiteral(" ") + key.text() + QStringLiteral("\n"));
    EXPECT_TRUE(view.canRestore());
    runTask(view.restoreAccountNow());
    EXPECT_EQ(view.error(), QString());
    EXPECT_EQ(registered.count(), 1);
    // Success empties the field, whereas a failed restore keeps what was typed.
    EXPECT_EQ(view.recoveryCode(), QString());
    ASSERT_TRUE(fresh->context().settings());
    EXPECT_EQ(fresh->context().settings()->device, a.id);
}

// Needs no fixture: relayFromEnvironment is static and contacts no relay.
TEST(OnboardingRelayTest, TheEnvironmentNamesTheOfferedRelay)
{
    ScopedEnvironment environment("ZELVOCHAT_RELAY");
    // An unset variable and a blank one both give the loopback address; a real value is trimmed
    // before use.
    for (const auto& [value, offered] : std::vector<std::pair<std::optional<QByteArray>, QString>>{
             {std::nullopt, QStringLiteral("http://127.0.0.1:8765")},
             {QByteArray("   "), QStringLiteral("http://127.0.0.1:8765")},
             {QByteArray(" http://relais.example:9000 "), QStringLiteral("http://relais.example:9000")},
         }) {
        // The variable changes between calls in one process, so a value cached at the first call
        // would fail the last case.
        environment.set(value);
        EXPECT_EQ(OnboardingView::relayFromEnvironment(), offered);
    }
}

} // namespace
