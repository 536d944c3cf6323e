// What the relay answered as kept is on the disk: run on a file layer that loses every write no
// sync covered, the relay is stopped again and again at a chosen write or sync (or with its syncs
// failing), and after each restart every message it answered 201 for is there, whole, and nothing
// it did not take is served.

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/PowerCutFiles.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

using namespace parlume;
using namespace parlume::testing;

namespace {

class RelayDurability : public ::testing::Test {
protected:
    void start()
    {
        TestRelay::Options options;
        options.stateFile = database;
        options.stateVfs = files.vfs();
        options.threads = 2;
        relay = std::make_unique<TestRelay>(options);
        for (const auto* device : {&alice, &bob})
            relay->addDevice(device->configuration(relay->address()));
    }

    // The status of Alice's post (0: no answer).
    int post(const MessageEnvelope& envelope)
    {
        const auto answer = HttpProbe::exchange(
            relay->port(), "POST", "/v1/messages",
            {{"Authorization", "Bearer " + alice.token.toStdString()}, {"Content-Type", "application/json"}},
            Codec<MessageEnvelope>::encode(envelope).dump());
        return answer ? answer->status : 0;
    }

    // What the relay serves of Alice and Bob's conversation, by message id.
    std::map<QUuid, MessageEnvelope> served()
    {
        std::map<QUuid, MessageEnvelope> out;
        for (const auto& message : relay->seeding().storedMessages(alice.id, bob.id))
            out[message.envelope.id] = message.envelope;
        return out;
    }

    PowerCutFiles files;
    QTemporaryDir folder;
    std::string database = folder.filePath(QStringLiteral("state.db")).toStdString();
    TestDevice alice = parlume::testing::alice();
    TestDevice bob = parlume::testing::bob();
    std::unique_ptr<TestRelay> relay;
};

} // namespace

// Each round posts a few messages while the machine stops at a random write or sync (or its syncs
// fail for a while), then the power is cut and the relay started again on what the disk kept.
TEST_F(RelayDurability, EveryAnsweredPostOutlivesAPowerCutAtAnyWriteOrSync)
{
    enum class Fault {
        stops,
        syncsFail
    };
    std::mt19937 random(20261229);
    std::map<QUuid, MessageEnvelope> acknowledged;
    std::map<QUuid, MessageEnvelope> posted;
    int refused = 0;
    constexpr int rounds = 200;
    constexpr int postsPerRound = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        start();
        const auto found = served();
        for (const auto& [id, envelope] : acknowledged) {
            const auto kept = found.find(id);
            ASSERT_NE(kept, found.end()) << "an answered post was lost: " << id.toString().toStdString();
            ASSERT_TRUE(kept->second == envelope);
        }
        for (const auto& [id, envelope] : found) {
            const auto sent = posted.find(id);
            ASSERT_NE(sent, posted.end()) << "a message nobody posted is served";
            ASSERT_TRUE(sent->second == envelope) << "a message is served half-written";
        }
        const Fault fault = round % 4 == 3 ? Fault::syncsFail : Fault::stops;
        // A post's commit is a few writes and one sync.
        if (fault == Fault::stops) files.stopAt(1 + int(random() % (3 * postsPerRound)));
        for (int i = 0; i < postsPerRound; ++i) {
            if (fault == Fault::syncsFail) files.failSyncs(i >= 1 && i < 4);
            const MessageEnvelope envelope = alice.text(bob, QStringLiteral("round %1 message %2").arg(round).arg(i));
            posted[envelope.id] = envelope;
            const int status = post(envelope);
            if (status == 201) {
                acknowledged[envelope.id] = envelope;
            } else {
                EXPECT_EQ(status, 503);
                ++refused;
            }
        }
        relay.reset();
        files.cutPower();
    }
    // The faults did refuse posts, and others were kept.
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(acknowledged.empty());
}
