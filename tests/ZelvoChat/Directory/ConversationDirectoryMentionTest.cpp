// The composer's mention of a participant: the name the directory shows, and a pseudonym from the
// contact profile, else from the group profile.

#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ComposerMention;

// Precedence is per participant and not per field: as soon as a contact profile exists, the group
// profile is ignored, even for a pseudonym the contact profile lacks.
TEST(ConversationDirectoryMentionTest, ContactProfileFirstThenGroupProfile)
{
    QTemporaryDir folder;
    SettingsStore store(folder.filePath(QStringLiteral("settings.json")));
    MemorySecretStore secrets;
    // The stores and the clock are locals declared ahead of the directory, so they are destroyed
    // after it; the environment only points to them.
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("history"))};
    ManualClock clock;
    const DeviceIdentity key;
    ConversationSettings account;
    account.address = QStringLiteral("https://relais.parlume.fr");
    account.device = QUuid::createUuid();
    account.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    // Key and settings are stored together before the start, so that the directory comes up with a
    // configured account.
    storeAccount(secrets, key, account);
    zelvo::ConversationDirectory::Environment environment;
    environment.secrets = &secrets;
    environment.settings = &store;
    environment.histories = &histories;
    environment.clock = &clock;
    const auto directory = startDirectory(environment);

    // Both fields are optional, so a row can tell a missing pseudonym from an empty one.
    const auto profile = [](std::optional<QString> name, std::optional<QString> pseudo) {
        DeviceProfile p;
        p.displayName = std::move(name);
        p.pseudo = std::move(pseudo);
        return p;
    };
    const QUuid contact = QUuid::createUuid(), bare = QUuid::createUuid(), member = QUuid::createUuid(),
                unknown = QUuid::createUuid();
    directory->setContactProfile(contact, profile(QStringLiteral("Claire"), QStringLiteral("claire")));
    directory->setContactProfile(bare, profile(QStringLiteral("Paul"), std::nullopt));
    // member is known only through this map, while bare also has the contact profile set above, so
    // the two rows separate falling back from overriding.
    directory->setGroupProfiles({{member, profile(QStringLiteral("Inès"), QStringLiteral("ines"))},
                                 {bare, profile(QStringLiteral("Paul G."), QStringLiteral("paulg"))}});

    struct Case {
        const char* name;
        QUuid id;
        ComposerMention expected;
    };
    // Traced for bare: the contact profile gives "Paul" and nullopt, and neither "Paul G." nor
    // "paulg" from the group may show.
    const std::vector<Case> cases{
        {"contact profile", contact, {contact, QStringLiteral("Claire"), QStringLiteral("claire")}},
        {"a contact profile without pseudonym decides", bare, {bare, QStringLiteral("Paul"), std::nullopt}},
        {"group profile only", member, {member, QStringLiteral("Inès"), QStringLiteral("ines")}},
        {"unknown", unknown, {unknown, QStringLiteral("Quelqu’un"), std::nullopt}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The fallback name is passed for every row, but only the unknown identifier may come back
        // with it.
        EXPECT_EQ(directory->mention(test.id, QStringLiteral("Quelqu’un")), test.expected);
    }
    // Queued work is run here while the directory and everything it points to are still in scope.
    drainEvents();
}
