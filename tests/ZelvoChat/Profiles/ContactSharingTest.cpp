// « Ce que je partage » for Bob, on Alice's side, over real directories and the test relay: the
// switches before anything is read, a contact in no list, a change that shows only once read back,
// the note of a computer that shares nothing, and a failure under its own switch.

#include "ZelvoChat/Profiles/ContactSharing.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ContactSharing;
using Kind = zelvo::ContactSharing::Kind;

namespace {

// Alice has a full installation talking to the relay, while Bob is known by his identifier and his
// registration there. The relay is declared before the installation, so it is destroyed after it
// and outlives its client.
struct SharingTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::unique_ptr<TestInstallation> device;
    // The models read this through a lambda that captures the fixture, so a test can flip it after
    // the model is built and see the effect at the next call of switches().
    bool computerShares = true;

    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
    }
    // The sharing commands the relay has received so far, picked from its request log by path and
    // by an action that starts with "share-". Changes sent to another path, such as the DELETE
    // that ends focus sharing, do not appear here.
    std::vector<nlohmann::json> commands() const
    {
        std::vector<nlohmann::json> out;
        for (const auto& request : relay.requests())
            if (request.method == "POST" && request.path == "/v1/friends") {
                // Exceptions are turned off: a body that is not JSON gives a discarded value,
                // which the object test below skips. That test must come first, because value()
                // throws on anything but an object.
                const auto body = nlohmann::json::parse(request.body, nullptr, false);
                if (body.is_object() && body.value("action", "").rfind("share-", 0) == 0) out.push_back(body);
            }
        return out;
    }
};

TEST_F(SharingTest, BeforeAnythingIsReadAndForAContactInNoList)
{
    ContactSharing model(*device->directory, b.id, [this] { return computerShares; });
    auto switches = model.switches();
    ASSERT_EQ(switches.size(), 3);
    // Until the account and the own profile are read, the model doesn't know what is shared, so a
    // switch shows off and can't be used.
    for (const auto& shown : switches) {
        EXPECT_FALSE(shown.on) << shown.title.toStdString();
        EXPECT_FALSE(shown.enabled) << shown.title.toStdString();
    }
    // The tests address switches by position: 0 is focus, 1 is call presence, 2 is external media.
    // A new order would break the indexes used below.
    EXPECT_EQ(switches[2].identifier, QStringLiteral("conversation.share-external-media"));

    runTask(device->directory->access().refreshAccount());
    runTask(device->directory->profiles().refreshOwnProfile());
    switches = model.switches();
    EXPECT_FALSE(switches[0].on);
    EXPECT_TRUE(switches[0].enabled);
    EXPECT_FALSE(switches[1].on);
    EXPECT_TRUE(switches[1].enabled);
    // Not excluded: the contact sees the camera and microphone use.
    EXPECT_TRUE(switches[2].on);
    EXPECT_TRUE(switches[2].enabled);
    EXPECT_EQ(switches[2].note, QString());
    computerShares = false;
    // The note follows the computer's setting at once, with no new read from the relay.
    EXPECT_EQ(model.switches()[2].note,
              QStringLiteral("Le partage est désactivé sur cet ordinateur dans les réglages Appels."));
}

TEST_F(SharingTest, AChangeShowsOnceReadBack)
{
    ContactSharing model(*device->directory, b.id, [this] { return computerShares; });
    runTask(device->directory->access().refreshAccount());
    runTask(device->directory->profiles().refreshOwnProfile());

    runTask(model.changeNow(Kind::callPresence, true));
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    // Exactly three fields are expected: action, id and enabled. One more in the body fails here.
    EXPECT_EQ(sent.front().size(), 3u);
    EXPECT_EQ(sent.front().value("action", ""), "share-call-presence");
    // Compared as a QUuid, so the letter case or braces of the sent text don't matter.
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(sent.front().value("id", ""))), b.id);
    EXPECT_EQ(sent.front().value("enabled", false), true);
    EXPECT_TRUE(model.switches()[1].on);
    // Both levels are optional and are dereferenced just below, so the test must stop here if
    // either is missing.
    ASSERT_TRUE(device->directory->context().friendStatus());
    ASSERT_TRUE(device->directory->context().friendStatus()->callPresenceRecipients);
    EXPECT_EQ(*device->directory->context().friendStatus()->callPresenceRecipients, std::vector<QUuid>{b.id});

    // External media starts on for a contact who is not excluded, so turning it off is the change
    // that can be seen.
    runTask(model.changeNow(Kind::externalMedia, false));
    EXPECT_FALSE(model.switches()[2].on);

    // Focus is switched on first, so that the later off is a real change and not the starting
    // state.
    runTask(model.changeNow(Kind::focus, true));
    EXPECT_TRUE(model.switches()[0].on);
    bool deleted = false;
    runTask(model.changeNow(Kind::focus, false));
    for (const auto& request : relay.requests())
        if (request.method == "DELETE" && request.path == "/v1/focus-status") deleted = true;
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(model.switches()[0].on);
}

TEST_F(SharingTest, AFailureShowsUnderItsOwnSwitch)
{
    ContactSharing model(*device->directory, b.id, [this] { return computerShares; });
    runTask(device->directory->access().refreshAccount());
    runTask(device->directory->profiles().refreshOwnProfile());
    // Set after both reads, so that the change is what meets the error. It holds for one request:
    // the same change succeeds further down.
    relay.failNext("POST", "/v1/friends", 500);
    runTask(model.changeNow(Kind::callPresence, true));
    auto switches = model.switches();
    EXPECT_EQ(switches[1].failure, QStringLiteral("Le serveur a répondu avec une erreur (500)."));
    // The refused change was never read back, so the switch keeps its earlier state, off, while
    // the message stays away from the other two.
    EXPECT_FALSE(switches[1].on);
    EXPECT_EQ(switches[0].failure, QString());
    EXPECT_EQ(switches[2].failure, QString());
    // The next change of that switch clears it.
    runTask(model.changeNow(Kind::callPresence, true));
    EXPECT_EQ(model.switches()[1].failure, QString());
}

} // namespace
