#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationDirectory;
using zelvo::VerifiedGroup;
using Contact = ConversationDirectory::Contact;

namespace {

using Installation = TestInstallation;

const VerifiedGroup* groupOf(const Installation& installation, const QUuid& id)
{
    for (const auto& g : installation->context().groups()) {
        if (g.id() == id) return &g;
    }
    return nullptr;
}

class GroupCommandsTest : public ::testing::Test {
public:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();

    std::unique_ptr<Installation> install(const TestDevice& device, std::vector<TestDevice> contacts)
    {
        relay.addDevice(device.configuration(relay.address()));
        auto settings = ConversationSettings::fromConfiguration(device.configuration(relay.address()));
        for (const auto& contact : contacts)
            settings.contacts.push_back(contact.contact());
        return std::make_unique<Installation>(device.identity, settings);
    }
};

std::optional<MessagingError::Case> failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const MessagingError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

Contact someone(QString name = QStringLiteral("Quelqu’un"))
{
    return Contact{QUuid::createUuid(), DeviceIdentity().publicKeyText(), std::move(name)};
}

TEST_F(GroupCommandsTest, CreateGroupChecksItsContentBeforeSendingAnything)
{
    relay.addDevice(b.configuration(relay.address()));
    relay.addDevice(c.configuration(relay.address()));
    auto alices = install(a, {b, c});
    const QString accent = QStringLiteral("é");
    const QString title120 = accent + QString(118, u'a');
    const QString title121 = accent + QString(119, u'a');
    Contact nameless = c.contact();
    nameless.name.clear();
    Contact badKey = someone();
    badKey.publicKey = QStringLiteral("AAAA");
    std::vector<Contact> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(someone());
    struct Row {
        const char* name;
        QString title;
        std::vector<Contact> members;
        std::optional<MessagingError::Case> failure;
    };
    using Case = MessagingError::Case;
    const Row rows[] = {
        {"no contact", QStringLiteral("Seul"), {}, Case::invalidGroup},
        {"eight contacts", QStringLiteral("Foule"), eight, Case::invalidGroup},
        {"title of 121 bytes", title121, {b.contact()}, Case::invalidGroup},
        {"spaces only", QStringLiteral("   "), {b.contact()}, Case::invalidGroup},
        {"the same contact twice", QStringLiteral("Deux fois"), {b.contact(), b.contact()}, Case::invalidGroup},
        {"a bad key", QStringLiteral("Clé"), {badKey}, Case::invalidPublicKey},
        {"title of 120 bytes", title120, {b.contact()}, std::nullopt},
        {"a contact without a name", QStringLiteral("  Sans nom \n"), {nameless}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto sent = relay.hits("POST", "/v1/groups");
        const QUuid id = QUuid::createUuid();
        EXPECT_EQ(failureOf([&] { runTask((*alices)->groupCommands().createGroup(id, row.title, row.members)); }),
                  row.failure);
        if (row.failure) {
            EXPECT_EQ(relay.hits("POST", "/v1/groups"), sent);
            continue;
        }
        const VerifiedGroup* created = groupOf(*alices, id);
        ASSERT_NE(created, nullptr);
        EXPECT_GT((*alices)->presentations().presentation(id).createdAt.value_or(0), 0);
        const auto nameOf = [&](const QUuid& member) {
            for (const auto& m : created->details.group.members) {
                if (m.id == member) return m.name;
            }
            return QString();
        };
        EXPECT_EQ(nameOf(a.id), QStringLiteral("Moi")); // no pseudonym known
        if (row.members.front().name.isEmpty()) {
            EXPECT_EQ(created->details.group.title, QStringLiteral("Sans nom"));
            EXPECT_EQ(nameOf(c.id), uuidText(c.id));
        }
    }
}

TEST_F(GroupCommandsTest, MembershipTitleAndRemovalThroughTheRelay)
{
    relay.addDevice(c.configuration(relay.address()));
    auto alices = install(a, {b, c});
    auto bobs = install(b, {a});
    const QUuid id =
        runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Famille"), {b.contact()}));
    runTask((*bobs)->groupSync().refreshGroups());
    ASSERT_NE(groupOf(*bobs, id), nullptr);
    EXPECT_FALSE(groupOf(*bobs, id)->accepted);
    // A group listed but not accepted takes no command.
    EXPECT_EQ(failureOf([&] { runTask((*bobs)->groupCommands().setGroupTitle(QStringLiteral("Les miens"), id)); }),
              MessagingError::Case::invalidGroup);

    // Carol joins for a day; asking again, even for good, sends nothing.
    runTask((*alices)->groupCommands().changeMembership(c.contact(), id, GroupClient::TemporaryMembership::oneDay));
    ASSERT_TRUE(groupOf(*alices, id)->details.temporaryMembers.contains(c.id));
    const auto commands = relay.hits("POST", "/v1/groups");
    runTask((*alices)->groupCommands().changeMembership(c.contact(), id, std::nullopt));
    EXPECT_EQ(relay.hits("POST", "/v1/groups"), commands);

    // The private title: applied from the relay's sealed copy, and only from a newer revision.
    EXPECT_EQ(failureOf([&] { runTask((*alices)->groupCommands().setGroupTitle(QStringLiteral("Famille "), id)); }),
              MessagingError::Case::invalidGroup);
    runTask((*alices)->groupCommands().setGroupTitle(QStringLiteral("Les miens"), id));
    EXPECT_EQ((*alices)->presentations().presentation(id).customTitle, QStringLiteral("Les miens"));
    relay.tamperNextAnswer("/v1/group-details", [](nlohmann::json& answer) { answer["revision"] = 1; });
    runTask((*alices)->groupCommands().setGroupTitle(QStringLiteral("Ancien"), id));
    EXPECT_EQ((*alices)->presentations().presentation(id).customTitle, QStringLiteral("Les miens"));

    // Removing the group's conversation hides it up to the thread's sequence; a direct one up to
    // the inbox cursor.
    const auto snapshot = runTask(GroupClient(a.configuration(relay.address())).snapshot(id));
    runTask((*alices)->groupCommands().removeConversation(id));
    EXPECT_EQ((*alices)->presentations().presentation(id).removedThrough, snapshot.sequence);
    EXPECT_TRUE((*alices)->presentations().presentation(id).hidden);
    runTask((*alices)->groupCommands().removeConversation(b.id));
    EXPECT_TRUE((*alices)->presentations().presentation(b.id).hidden);
    EXPECT_GE(relay.hits("GET", "/v1/inbox"), 1u);

    // Forgetting the group on this device.
    runTask((*alices)->groupCommands().removeGroup(id));
    EXPECT_EQ(groupOf(*alices, id), nullptr);
}

} // namespace
