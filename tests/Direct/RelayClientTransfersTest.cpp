/*
 * Runs RelayClient against a TestRelay and checks what a call returns as well as what the relay
 * recorded or stored. The fixture's relay knows both devices, so what A's client sends can be read
 * back through B's client; the test with scripted receipts sets up a relay of its own instead.
 * Steps within a test depend on their order: receipts need the sequences of messages already
 * stored, and downloads need the body that an earlier upload left on the relay.
 */
#include "ParlumeCore/Direct/RelayClient.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

using Query = std::multimap<std::string, std::string>;

class RelayClientTransfersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each device is registered with the other as its peer, so requests from either side carry
        // a token this relay knows.
        relay.addDevice(a.configurationWith(b, relay.address()));
        relay.addDevice(b.configurationWith(a, relay.address()));
    }

    RelayClient clientOf(const TestDevice& self, const TestDevice& peer) const
    {
        return RelayClient(self.configurationWith(peer, relay.address()), clock);
    }

    static QByteArray pattern(qsizetype size)
    {
        // The buffer starts uninitialised, so the loop has to write every index. The term i / 4096
        // shifts the sequence from one block to the next: byte 0 is 0, while byte 4096 is (126976
        // + 1) & 0xFF = 1, so two neighbouring blocks swapped by mistake would show.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 31 + i / 4096) & 0xFF);
        return bytes;
    }

    TestRelay relay;
    // Mutable so that the const clientOf can hand it on as a non-const object. The chunked upload
    // is run on this same clock.
    mutable ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    // Members are initialised in declaration order, so this has to stay below b.
    const std::string peerText = uuidText(b.id).toStdString();
};

} // namespace

TEST_F(RelayClientTransfersTest, ReceiptsGoToTheEndpointOfTheirKindInTheGivenOrder)
{
    TestRelay scripted;
    scripted.on("POST", "/v1/read-receipt", TestRelay::respond(200, "{}"));
    scripted.on("GET", "/v1/receipt",
                TestRelay::respondJson(200, R"([{"serial":3,"sequence":12},{"serial":2,"sequence":15}])"));
    const RelayClient client(a.configurationWith(b, scripted.address()));

    // An empty list completes without any request reaching the relay.
    runTask(client.sendReceipts({}, true));
    EXPECT_TRUE(scripted.requests().empty());

    // Sequence 12 is given twice on purpose: the body checked below still holds 12, 15, 12, so the
    // client neither sorts nor removes duplicates.
    runTask(client.sendReceipts({12, 15, 12}, true));
    // The relay's order is kept, whatever the serials.
    EXPECT_EQ(runTask(client.receipts(0, false)), (std::vector<DeliveryReceipt>{{3, 12}, {2, 15}}));

    const auto requests = scripted.requests();
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/read-receipt");
    EXPECT_EQ(requests[0].query, (Query{{"peer", peerText}}));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"sequences":[12,15,12]})");
    EXPECT_EQ(requests[1].path, "/v1/receipt");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + a.token.toStdString());
    // Only the item names are compared here: with false as the second argument, the query holds
    // the peer and the starting serial and nothing that tells the kind.
    const auto read = client.receiptsRequest(0, false);
    QStringList names;
    for (const auto& item : QUrlQuery(read.url).queryItems())
        names << item.first;
    EXPECT_EQ(names, QStringList({QStringLiteral("peer"), QStringLiteral("after")}));
}

TEST_F(RelayClientTransfersTest, ReceiptsTravelBetweenTheTwoDevicesOnly)
{
    const RelayClient fromA = clientOf(a, b);
    const RelayClient fromB = clientOf(b, a);
    runTask(fromA.send(a.text(b, QStringLiteral("Un"))));
    runTask(fromA.send(a.text(b, QStringLiteral("Deux"))));
    // The relay assigns the sequences, so both messages must be sent before their numbers can be
    // read and acknowledged.
    const auto stored = relay.seeding().storedMessages(a.id, b.id);
    ASSERT_EQ(stored.size(), 2u);

    runTask(fromB.sendReceipts({stored[0].sequence, stored[1].sequence}, false));
    runTask(fromB.sendReceipts({stored[1].sequence}, true));
    // Serials are counted separately for each kind: the two delivery receipts get 1 and 2, and the
    // read receipt sent after them starts again at 1. The first argument is an exclusive lower
    // bound, so asking after 1 leaves out serial 1 and returns serial 2.
    EXPECT_EQ(runTask(fromA.receipts(0, false)),
              (std::vector<DeliveryReceipt>{{1, stored[0].sequence}, {2, stored[1].sequence}}));
    EXPECT_EQ(runTask(fromA.receipts(1, false)), (std::vector<DeliveryReceipt>{{2, stored[1].sequence}}));
    EXPECT_EQ(runTask(fromA.receipts(0, true)), (std::vector<DeliveryReceipt>{{1, stored[1].sequence}}));
    // B's own receipts are not news to B. A cannot acknowledge its own messages: the relay passes
    // over them, and records nothing for either side.
    EXPECT_TRUE(runTask(fromB.receipts(0, false)).empty());
    runTask(fromA.sendReceipts({stored[0].sequence}, false));
    EXPECT_TRUE(runTask(fromB.receipts(0, false)).empty());
    EXPECT_EQ(runTask(fromA.receipts(0, false)).size(), 2u);
}

TEST_F(RelayClientTransfersTest, MissedCallsAreThoseOfThisDeviceWithThePeer)
{
    // Three calls, one expected: the second ran out one second before the relay's present time,
    // and the third is stored for B, so neither may appear in A's list.
    const MissedCall fromB{QUuid::createUuid(), b.id, relay.now() - 60, relay.now() + 3600};
    const MissedCall expired{QUuid::createUuid(), b.id, relay.now() - 7200, relay.now() - 1};
    relay.seeding().addMissedCall(a.id, fromB);
    relay.seeding().addMissedCall(a.id, expired);
    relay.seeding().addMissedCall(b.id, MissedCall{QUuid::createUuid(), a.id, relay.now(), relay.now() + 60});

    EXPECT_EQ(runTask(clientOf(a, b).missedCalls()), std::vector<MissedCall>{fromB});
    const auto request = clientOf(a, b).missedCallsRequest();
    EXPECT_EQ(request.method, "GET");
    // The whole query is compared, so an added item such as this device's own id would fail here.
    EXPECT_EQ(request.url.query(), QStringLiteral("peer=") + QString::fromStdString(peerText));
}

TEST_F(RelayClientTransfersTest, TransfersAllowTwoMinutesAndTheDraftTemplateTenSeconds)
{
    // This id has decimal digits only, so the comparisons below do not depend on the letter case
    // in which ids are written.
    const QUuid message = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    const auto transfer = clientOf(a, b).transferRequest(message);
    EXPECT_EQ(transfer.timeout, 120s);
    EXPECT_EQ(transfer.url.query(), QStringLiteral("peer=") + QString::fromStdString(peerText) +
                                        QStringLiteral("&id=11111111-2222-4333-8444-555555555555"));

    const auto draft = clientOf(a, b).attachmentRequest(message);
    EXPECT_EQ(draft.timeout, 10s);
    EXPECT_EQ(draft.method, "GET");
    EXPECT_TRUE(draft.body.isEmpty());
    // Both requests address the same resource with the same query; what differs is the time
    // allowed.
    EXPECT_EQ(draft.url, transfer.url);
    EXPECT_EQ(draft.header("Authorization"), "Bearer " + a.token.toUtf8());
}

TEST_F(RelayClientTransfersTest, AWholeFileTravelsAsOneSealedBoxAndOpensThroughTheCache)
{
    // 70,000 bytes is far below the 25,165,824 that may travel whole, so no parts are involved.
    const QByteArray photo = pattern(70'000);
    const auto sealedPhoto = sealed(photo, QStringLiteral("plage.jpg"), MessageFile::Kind::document, false);
    const QUuid message = QUuid::createUuid();

    runTask(clientOf(a, b).uploadAttachmentData(sealedPhoto.body, message));
    // The relay holds exactly the bytes handed over: the upload takes a body that is already
    // sealed and leaves it unchanged.
    EXPECT_EQ(relay.seeding().wholeBody(message), sealedPhoto.body);
    // Taken before the downloads below, which would add their own requests behind this one.
    const auto put = relay.requests().back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(put.query, (Query{{"peer", peerText}, {"id", uuidText(message).toStdString()}}));

    // The two calls differ in what they return: the first gives the body still sealed, the second
    // the opened content.
    EXPECT_EQ(runTask(clientOf(b, a).fetchAttachmentBody(sealedPhoto.file, message)).toByteArray(), sealedPhoto.body);
    EXPECT_EQ(runTask(clientOf(b, a).downloadAttachment(sealedPhoto.file, message, std::nullopt, false)).toByteArray(),
              photo);

    // Nobody outside the conversation reads it.
    const TestDevice carol = parlume::testing::carol();
    // Carol is registered too, so her token is known and the 404 concerns the file, not her
    // identity.
    relay.addDevice(carol.configurationWith(a, relay.address()));
    expectRelayStatus(404, [&] {
        runTask(
            RelayClient(carol.configurationWith(a, relay.address())).fetchAttachmentBody(sealedPhoto.file, message));
    });
}

TEST_F(RelayClientTransfersTest, AChunkedFileIsUploadedPartByPartAndFetchedSealedForTheCache)
{
    // One byte over the whole-file limit: three full parts and a last part of one byte.
    const QByteArray document = pattern(25'165'825);
    // The limit of 25,165,824 bytes is 3 × 8,388,608, so parts 0 to 2 carry 8,388,608 bytes of
    // content each and part 3 the remaining byte.
    const auto staged =
        PreparedAttachment::create(document, QStringLiteral("rapport.pdf"), MessageFile::Kind::document, false);
    ASSERT_TRUE(staged->isChunked());
    const QUuid message = QUuid::createUuid();

    // Fails a single request, the first one for part 2; the next attempt at that part gets
    // through.
    relay.failNext("PUT", "/v1/attachments", 503, 1, {{"part", "2"}});
    runOnClock(clientOf(a, b).uploadAttachment(staged, message), clock);
    EXPECT_EQ(relay.seeding().parts(message).size(), 4u);
    std::vector<std::string> parts;
    for (const auto& r : relay.requests()) {
        if (r.method != "PUT") continue;
        EXPECT_EQ(r.query.count("peer"), 1u);
        EXPECT_EQ(r.query.find("parts")->second, "4");
        parts.push_back(r.query.find("part")->second);
    }
    // Part 2 appears twice because of the 503. Parts 0 and 1 are not sent again, and part 3 waits
    // until part 2 has succeeded.
    EXPECT_EQ(parts, (std::vector<std::string>{"0", "1", "2", "2", "3"}));

    const MessageFile& file = staged->file();
    const auto body = runTask(clientOf(b, a).fetchAttachmentBody(file, message));
    EXPECT_EQ(body.size(), sealedSize(file));
    // Comparing the end of the body reaches the short last part without loading the whole file a
    // second time.
    EXPECT_EQ(body.read(body.size() - 29, 29), relay.seeding().chunkedBody(message)->right(29));
    EXPECT_EQ(runTask(clientOf(b, a).downloadAttachment(file, message, std::nullopt, true)).toByteArray(), document);
}
