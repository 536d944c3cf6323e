// What the directory gives the composer: the mention of a participant, and models that ask the
// account's identity reviews before every send.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ComposerMention;

namespace {

// Every test gets a signed-in account on alice's device with bob as its one contact. The
// environment is filled with raw pointers to the fixture's own stores and clock, so those members
// have to outlive the directory.
class ConversationDirectoryComposerTest : public ::testing::Test {
protected:
    ConversationDirectoryComposerTest()
    {
        ConversationSettings account;
        account.address = QStringLiteral("https://relais.parlume.fr");
        account.device = a.id;
        account.token = a.token;
        account.contacts.push_back(b.contact());
        // The account goes into the secret store before the directory starts, because starting is
        // what reads it.
        storeAccount(secrets, a.identity, account);
        zelvo::ConversationDirectory::Environment environment;
        environment.secrets = &secrets;
        environment.settings = &settings;
        environment.histories = &histories;
        environment.clock = &clock;
        directory = startDirectory(environment);
        // The tests use the directory at once, without waiting, so the load has to be over by the
        // time startDirectory returns.
        EXPECT_FALSE(directory->loading());
    }
    // This runs before the members are destroyed, so tasks that are still queued find the
    // directory, the clock and the stores alive.
    ~ConversationDirectoryComposerTest() override { drainEvents(); }

    TestDevice a = alice();
    TestDevice b = bob();
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("history"))};
    ManualClock clock;
    // Declared last and therefore destroyed first, while the stores and the clock it points to
    // still exist.
    std::unique_ptr<zelvo::ConversationDirectory> directory;
};

DeviceProfile profile(std::optional<QString> name, std::optional<QString> pseudo)
{
    DeviceProfile p;
    p.displayName = std::move(name);
    p.pseudo = std::move(pseudo);
    return p;
}

} // namespace

TEST_F(ConversationDirectoryComposerTest, MentionsTakeTheContactProfileFirstThenTheGroupProfile)
{
    const QUuid contact = QUuid::createUuid(), bare = QUuid::createUuid(), member = QUuid::createUuid(),
                unknown = QUuid::createUuid();
    directory->setContactProfile(contact, profile(QStringLiteral("Claire"), QStringLiteral("claire")));
    directory->setContactProfile(bare, profile(QStringLiteral("Paul"), std::nullopt));
    // bare is in both sources on purpose: its group profile has a pseudonym that its contact
    // profile lacks, which shows whether the two get mixed.
    directory->setGroupProfiles({{member, profile(QStringLiteral("Inès"), QStringLiteral("ines"))},
                                 {bare, profile(QStringLiteral("Paul G."), QStringLiteral("paulg"))}});

    struct Case {
        const char* name;
        QUuid id;
        ComposerMention expected;
    };
    // For bare the expected mention is "Paul" with no pseudonym: "paulg" must not fill the gap,
    // because one profile decides the whole mention. An unknown identifier gets the caller's
    // fallback name.
    const std::vector<Case> cases{
        {"contact profile", contact, {contact, QStringLiteral("Claire"), QStringLiteral("claire")}},
        {"a contact profile without pseudonym decides", bare, {bare, QStringLiteral("Paul"), std::nullopt}},
        {"group profile only", member, {member, QStringLiteral("Inès"), QStringLiteral("ines")}},
        {"unknown", unknown, {unknown, QStringLiteral("Quelqu’un"), std::nullopt}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(directory->mention(test.id, QStringLiteral("Quelqu’un")), test.expected);
    }
}

TEST_F(ConversationDirectoryComposerTest, AReviewMarkingThePeerCompromisedStopsItsModel)
{
    // The model is made before the review is written, so the second send below shows that the
    // review is looked up at each send and not fixed when the model is created.
    const auto model = directory->model(b.contact());
    ASSERT_TRUE(model);
    // An empty document fails its own check, after the gate, without any request.
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { runTask(model->sendMeetingNotes(QByteArray(), std::nullopt)); });

    // A review is filed under the fingerprint of the account's own key, a slash and the peer's
    // identifier; the peer's key appears only inside the record, as a fingerprint.
    const QString reviewKey = *zelvo::keyFingerprint(a.key()) + QLatin1Char('/') + uuidText(b.id);
    const Json reviews{{reviewKey.toStdString(),
                        Json{{"fingerprint", zelvo::keyFingerprint(b.key())->toStdString()}, {"compromised", true}}}};
    settings.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray::fromStdString(reviews.dump()));
    // The call is the same as before, yet the error changes from invalidFile to
    // conversationIdentityRejected. The identity gate therefore comes before the check of the
    // document.
    expectMessagingError(MessagingError::Case::conversationIdentityRejected,
                         [&] { runTask(model->sendMeetingNotes(QByteArray(), std::nullopt)); });
}
