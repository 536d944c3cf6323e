/*
 * Drives AccountSoundsClient against a test relay to check that sound settings stored by one
 * device can be read by another device of the same account and by no other account. The fixture
 * makes a new client for each call, so whatever one client stores and another loads has to travel
 * through the relay. Some tests look only at loaded values and revisions. Others read back the
 * recorded requests, so the order of the stores decides what the first or last request is. One
 * test serves a captured packet from a second relay to show that a packet is tied to its entry
 * key.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/AccountDevices.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using nlohmann::json;

namespace {

// A value of the shape the sound settings store.
struct SoundChoice {
    QString sound;
    int volume = 0;
    bool operator==(const SoundChoice&) const = default;
};

// Found by argument-dependent lookup when a SoundChoice is stored; the names written here must
// match those that from_json requires.
void to_json(Json& j, const SoundChoice& choice)
{
    put(j, "sound", choice.sound);
    put(j, "volume", choice.volume);
}

// Both fields are required, so JSON of another shape, such as the bare number 80, fails to decode
// instead of giving a default choice.
void from_json(const Json& j, SoundChoice& choice)
{
    choice.sound = required<QString>(j, "sound");
    choice.volume = required<int>(j, "volume");
}

// All members return by value and take their configuration and identity from AccountDevices. First
// and second differ in configuration but share one identity, while the stranger has both of its
// own.
class AccountSoundsTest : public ::testing::Test, public AccountDevices {
protected:
    AccountSoundsClient onFirst() const { return AccountSoundsClient(first, identity); }
    AccountSoundsClient onSecond() const { return AccountSoundsClient(second, identity); }
    AccountSoundsClient onStranger() const { return AccountSoundsClient(stranger, strangerIdentity); }
};

} // namespace

TEST_F(AccountSoundsTest, TwoDevicesOfTheAccountShareTheirSoundSettings)
{
    const SoundChoice chime{QStringLiteral("carillon"), 60};
    runTask(onFirst().store(80, QStringLiteral("volume.messages"), false));
    runTask(onFirst().store(chime, QStringLiteral("sound.message"), false));

    EXPECT_EQ(runTask(onSecond().load<int>(QStringLiteral("volume.messages"))), 80);
    EXPECT_EQ(runTask(onSecond().load<SoundChoice>(QStringLiteral("sound.message"))), chime);
    const auto revisions = runTask(onSecond().revisions());
    EXPECT_EQ(revisions, runTask(onFirst().revisions()));
    ASSERT_EQ(revisions.size(), 2u);
    // A later store gets a higher revision even under a different key: the volume was written
    // before the sound.
    EXPECT_LT(revisions.at(QStringLiteral("volume.messages")), revisions.at(QStringLiteral("sound.message")));

    // The volume is no sound choice.
    EXPECT_THROW(runTask(onSecond().load<SoundChoice>(QStringLiteral("volume.messages"))), DecodingError);
    // Another account neither sees the entries nor holds their keys.
    EXPECT_TRUE(runTask(onStranger().revisions()).empty());
    // The entry name is the same on both sides, so the difference in bytes can come only from the
    // identity.
    EXPECT_NE(onStranger().key(QStringLiteral("volume.messages")).bytes(),
              onFirst().key(QStringLiteral("volume.messages")).bytes());
    try {
        runTask(onStranger().load<int>(QStringLiteral("volume.messages")));
        ADD_FAILURE() << "nothing is stored for the other account";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(404));
    }
}

TEST_F(AccountSoundsTest, KeysAreTakenExactlyAsGiven)
{
    // Every character a query could mangle, and letters in two cases.
    const QString tricky = QStringLiteral("conv a&b=c+d%41 é#/?x");
    // Unescaped, the "&", "=", "+", "#" and "%41" in this key would change meaning in a query;
    // "%41", for one, would arrive as "A".
    runTask(onFirst().store(1, tricky, false));
    runTask(onFirst().store(2, QStringLiteral("Volume"), false));
    runTask(onFirst().store(3, QStringLiteral("volume"), false));

    const auto revisions = runTask(onSecond().revisions());
    EXPECT_EQ(revisions.size(), 3u);
    EXPECT_TRUE(revisions.contains(tricky));
    EXPECT_EQ(runTask(onSecond().load<int>(tricky)), 1);
    EXPECT_EQ(runTask(onSecond().load<int>(QStringLiteral("Volume"))), 2);
    EXPECT_EQ(runTask(onSecond().load<int>(QStringLiteral("volume"))), 3);
    EXPECT_NE(onFirst().key(QStringLiteral("Volume")).bytes(), onFirst().key(QStringLiteral("volume")).bytes());
    for (const auto& request : relay.requests()) {
        if (request.method == "PUT") {
            EXPECT_EQ(request.query.count("key"), 1u);
        }
    }
    // The first request recorded is the store under the tricky key, so it must stay the first call
    // of this test.
    EXPECT_EQ(relay.requests().front().query.find("key")->second, tricky.toStdString());
}

TEST_F(AccountSoundsTest, AnEntryCopiedUnderAnotherKeyDoesNotOpen)
{
    TestRelay scripted;
    // The store has to run before the last request is read: that request is the PUT whose body
    // carries the Base64 packet.
    const QByteArray packet = [&] {
        runTask(onFirst().store(80, QStringLiteral("volume.appels"), false));
        return QByteArray::fromBase64(
            QByteArray::fromStdString(json::parse(relay.requests().back().body)["packet"].get<std::string>()));
    }();
    // The route is set by method and path alone, so the same packet is served for whichever entry
    // key is asked for.
    scripted.on("GET", "/v1/sound-settings",
                TestRelay::respondJson(200, json{{"revision", 4}, {"packet", packet.toBase64().toStdString()}}.dump()));
    // Only the address changes, so this client still acts as the first device.
    auto configuration = first;
    configuration.address = scripted.address();
    const AccountSoundsClient client(configuration, identity);
    // Opening the packet under its own key first shows that it is intact, so the failure below
    // comes from the key.
    EXPECT_EQ(runTask(client.load<int>(QStringLiteral("volume.appels"))), 80);
    try {
        runTask(client.load<int>(QStringLiteral("volume.messages")));
        ADD_FAILURE() << "a box opens only under its own entry key";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
    }
}

TEST_F(AccountSoundsTest, AStoreAlwaysSaysWhetherOnlyAMissingEntryMayBeWritten)
{
    runTask(onFirst().store(80, QStringLiteral("volume"), false));
    runTask(onSecond().store(20, QStringLiteral("volume"), true));
    // The second store succeeds without effect: the entry exists, so the first value stays at 80
    // instead of becoming 20.
    EXPECT_EQ(runTask(onFirst().load<int>(QStringLiteral("volume"))), 80);

    std::vector<json> flags;
    for (const auto& request : relay.requests()) {
        if (request.method != "PUT") continue;
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        const json body = json::parse(request.body);
        EXPECT_TRUE(body["packet"].is_string());
        flags.push_back(body["onlyIfMissing"]);
    }
    // The flags come in the order of the two stores, and the field is sent even when it is false.
    EXPECT_EQ(flags, (std::vector<json>{false, true}));
    EXPECT_EQ(onFirst().request(QStringLiteral("x")).timeout, std::chrono::seconds(40));
    EXPECT_TRUE(onFirst().request().reloadIgnoringCache);
}
