// The directory's registry of conversation models: one model per contact while the relay
// configuration holds, a new one when it changes, and a history only for the current credentials;
// and what the composer gets from the directory: mentions, and models that ask the account's
// identity reviews before every send.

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
using zelvo::AccountKeychain;
using zelvo::ComposerMention;
using zelvo::ConversationDirectory;

namespace {

class ConversationRegistryTest : public ::testing::Test {
protected:
    ConversationRegistryTest() { EXPECT_FALSE(alices->loading()); }
    ~ConversationRegistryTest() override { drainEvents(); }

    TestDevice a = alice();
    TestDevice b = bob();
    ConversationSettings account = accountOf(a, QStringLiteral("https://relais.parlume.fr"), {b.contact()});
    TestInstallation alices{a.identity, account};
    std::unique_ptr<ConversationDirectory>& directory = alices.directory;
};

DeviceProfile profile(std::optional<QString> name, std::optional<QString> pseudo)
{
    DeviceProfile p;
    p.displayName = std::move(name);
    p.pseudo = std::move(pseudo);
    return p;
}

} // namespace

TEST_F(ConversationRegistryTest, OneModelWhileSettingsHoldAndANewOneAfterATokenChange)
{
    ASSERT_TRUE(directory->configured());
    auto history =
        std::static_pointer_cast<MemoryOfflineHistory>(runTask(directory->history().openOfflineHistory(true)));
    ASSERT_TRUE(history);
    // Stands for the thread archive: the registry only hands it on, never opens it. (The archive's
    // header cannot share a unit with the directory's while both define their own VerifiedGroup.)
    const auto owner = std::make_shared<int>(0);
    history->threadArchive =
        std::shared_ptr<zelvo::OfflineHistory>(owner, reinterpret_cast<zelvo::OfflineHistory*>(owner.get()));

    const auto first = directory->conversationModels().model(b.contact());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->client().peer, b.id);
    EXPECT_EQ(first->removedThrough(), 0);
    EXPECT_EQ(first->history(), history->threadArchive);

    // Renaming the contact keeps the model.
    ConversationSettings::Contact renamed = b.contact();
    renamed.name = QStringLiteral("Bobby");
    EXPECT_EQ(directory->conversationModels().model(renamed), first);

    ConversationSettings changed = account;
    changed.token = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrq-_98765");
    directory->context().setSettings(changed);
    const auto second = directory->conversationModels().model(b.contact());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(directory->conversationModels().model(b.contact()), second);
    EXPECT_FALSE(first->history()) << "a model of the old credentials never gets the current history";
}

TEST_F(ConversationRegistryTest, NoModelForAnInvalidKeyOrWithoutSettings)
{
    ConversationSettings::Contact broken = b.contact();
    broken.publicKey = QStringLiteral("pas-une-clé");
    EXPECT_FALSE(directory->conversationModels().model(broken));

    directory->context().setSettings(std::nullopt);
    EXPECT_FALSE(directory->conversationModels().model(b.contact()));
}

TEST_F(ConversationRegistryTest, PreloadMakesTheModelOfAnActiveContactOnce)
{
    const TestDevice c = carol();
    ConversationSettings withCarol = account;
    withCarol.contacts.push_back(c.contact());
    directory->context().setSettings(withCarol);
    FriendStatus status;
    status.stopped.push_back({.peer = c.id});
    directory->context().setFriendStatus(status);

    // A stopped peer and a stranger get nothing.
    runTask(directory->conversationModels().preloadModel(c.id));
    runTask(directory->conversationModels().preloadModel(QUuid::createUuid()));
    EXPECT_TRUE(directory->conversationModels().models().empty());

    runTask(directory->conversationModels().preloadModel(b.id));
    ASSERT_EQ(directory->conversationModels().models().size(), 1u);
    const auto made = directory->conversationModels().models().at(b.id);
    runTask(directory->conversationModels().preloadModel(b.id));
    EXPECT_EQ(directory->conversationModels().models().at(b.id), made);
    EXPECT_EQ(directory->conversationModels().model(b.contact()), made);

    directory->context().setSettings(std::nullopt);
    directory->conversationModels().clearModels();
    runTask(directory->conversationModels().preloadModel(b.id));
    EXPECT_TRUE(directory->conversationModels().models().empty());
}

// ----- What the composer gets ---------------------------------------------------------------

TEST_F(ConversationRegistryTest, MentionsTakeTheContactProfileFirstThenTheGroupProfile)
{
    const QUuid contact = QUuid::createUuid(), bare = QUuid::createUuid(), member = QUuid::createUuid(),
                unknown = QUuid::createUuid();
    directory->profiles().setContactProfile(contact, profile(QStringLiteral("Claire"), QStringLiteral("claire")));
    directory->profiles().setContactProfile(bare, profile(QStringLiteral("Paul"), std::nullopt));
    directory->profiles().setGroupProfiles({{member, profile(QStringLiteral("Inès"), QStringLiteral("ines"))},
                                            {bare, profile(QStringLiteral("Paul G."), QStringLiteral("paulg"))}});

    struct Case {
        const char* name;
        QUuid id;
        ComposerMention expected;
    };
    const std::vector<Case> cases{
        {"contact profile", contact, {contact, QStringLiteral("Claire"), QStringLiteral("claire")}},
        {"a contact profile without pseudonym decides", bare, {bare, QStringLiteral("Paul"), std::nullopt}},
        {"group profile only", member, {member, QStringLiteral("Inès"), QStringLiteral("ines")}},
        {"unknown", unknown, {unknown, QStringLiteral("Quelqu’un"), std::nullopt}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(directory->names().mention(test.id, QStringLiteral("Quelqu’un")), test.expected);
    }
}

// A peer that is both a contact and a group member has two profiles: the direct side shows the
// contact's, the group side the member's; either falls back on the other.
TEST_F(ConversationRegistryTest, ProfileLookupsTakeTheirOwnSideFirst)
{
    const QUuid contact = QUuid::createUuid(), both = QUuid::createUuid(), member = QUuid::createUuid(),
                unknown = QUuid::createUuid();
    directory->profiles().setContactProfile(contact, profile(QStringLiteral("Claire"), std::nullopt));
    directory->profiles().setContactProfile(both, profile(QStringLiteral("Paul"), std::nullopt));
    directory->profiles().setGroupProfiles({{member, profile(QStringLiteral("Inès"), std::nullopt)},
                                            {both, profile(QStringLiteral("Paul G."), std::nullopt)}});

    const auto name = [](const parlume::DeviceProfile* found) {
        return found ? found->displayName : std::optional<QString>();
    };
    struct Case {
        const char* name;
        QUuid id;
        std::optional<QString> contactSide, memberSide;
    };
    const std::vector<Case> cases{
        {"contact only", contact, QStringLiteral("Claire"), QStringLiteral("Claire")},
        {"member only", member, QStringLiteral("Inès"), QStringLiteral("Inès")},
        {"both", both, QStringLiteral("Paul"), QStringLiteral("Paul G.")},
        {"unknown", unknown, std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(name(directory->profiles().profileOf(test.id)), test.contactSide);
        EXPECT_EQ(name(directory->profiles().memberProfileOf(test.id)), test.memberSide);
    }
}

TEST_F(ConversationRegistryTest, AReviewMarkingThePeerCompromisedStopsItsModel)
{
    const auto model = directory->conversationModels().model(b.contact());
    ASSERT_TRUE(model);
    // An empty document fails its own check, after the gate, without any request.
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { runTask(model->sendMeetingNotes(QByteArray(), std::nullopt)); });

    const QString reviewKey = *zelvo::keyFingerprint(a.key()) + QLatin1Char('/') + uuidText(b.id);
    const Json reviews{{reviewKey.toStdString(),
                        Json{{"fingerprint", zelvo::keyFingerprint(b.key())->toStdString()}, {"compromised", true}}}};
    alices.store.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray::fromStdString(reviews.dump()));
    expectMessagingError(MessagingError::Case::conversationIdentityRejected,
                         [&] { runTask(model->sendMeetingNotes(QByteArray(), std::nullopt)); });
}
