// The relay's state in its database, in-process: what every area holds is the same after the relay
// starts again from the rows alone, messages stay in the database until a request needs them,
// messages past their expiry leave the database but their ids are never given again (nor once the
// ids the database holds are read aside at the start), the schema's version is checked and brought
// up to date, and what a commit kept is in the files as it returns.
// And how requests that come while the store writes are kept: together in the next commit, each
// answered once its own is kept, the thread that gathers a commit's rows taking the relay's lock
// first.

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "relay/AccountRoutes.h"
#include "relay/AppearanceRoutes.h"
#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/GroupRoutes.h"
#include "relay/InboxRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/MuteRoutes.h"
#include "relay/PushRoutes.h"
#include "relay/RelayCore.h"
#include "relay/SqliteRelayStore.h"
#include "relay/StoredJson.h"
#include "relay/StoredState.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "support/HttpProbe.h"
#include "support/MessagingErrorExpectations.h"
#include "support/PowerCutFiles.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace parlume;
using namespace parlume::testing;
using json = nlohmann::json;

namespace {

class RelayStoredState : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open()
    {
        relay.reset();
        TestRelay::Options options;
        options.stateFile = database;
        relay = std::make_unique<TestRelay>(options);
        for (const auto* device : {&alice, &bob, &carol})
            relay->addDevice(device->configuration(relay->address()));
    }

    using Headers = std::vector<std::pair<std::string, std::string>>;
    using Result = std::optional<HttpProbe::Answer>;

    Result call(const TestDevice& device, const std::string& method, const std::string& path,
                const std::string& body = {}, Headers headers = {}, const std::string& contentType = "application/json")
    {
        headers.emplace_back("Authorization", "Bearer " + device.token.toStdString());
        if (method == "GET") return HttpProbe::exchange(relay->port(), method, path, headers);
        headers.emplace_back("Content-Type", contentType);
        return HttpProbe::exchange(relay->port(), method, path, headers, body);
    }

    int status(const Result& result) { return result ? result->status : 0; }

    // `layout` gives the body's text from the envelope's JSON.
    MessageEnvelope post(
        const QString& text, Headers headers = {},
        const std::function<std::string(const json&)>& layout = [](const json& j) { return j.dump(); })
    {
        const MessageEnvelope envelope = alice.text(bob, text);
        EXPECT_EQ(
            status(call(alice, "POST", "/v1/messages", layout(Codec<MessageEnvelope>::encode(envelope)), headers)),
            201);
        return envelope;
    }

    // A sealed packet of `id` from Alice (the box does not matter to the relay).
    static json packet(const QUuid& id, const TestDevice& from, const TestDevice& to)
    {
        return json{{"id", uuidText(id).toStdString()},
                    {"sender", uuidText(from.id).toStdString()},
                    {"recipient", uuidText(to.id).toStdString()},
                    {"box", json::object()}};
    }

    // Alice's message to the group of Alice and Bob.
    int sendToGroup(const QUuid& group, const QUuid& id, std::optional<int> seconds = std::nullopt)
    {
        json command{{"action", "send"},
                     {"id", uuidText(id).toStdString()},
                     {"attachment", false},
                     {"packets", json::array({packet(id, alice, alice), packet(id, alice, bob)})}};
        if (seconds) command["seconds"] = *seconds;
        return status(call(alice, "POST", "/v1/group-thread?group=" + uuidText(group).toStdString(), command.dump()));
    }

    // The ids of a group's messages as their rows hold them.
    std::vector<std::string> groupMessageRows(const QUuid& group)
    {
        std::vector<std::string> out;
        for (const auto& row : rows()) {
            if (row.area == "groups" && row.key.rfind("gm/" + uuidText(group).toStdString() + "/", 0) == 0)
                out.push_back(json::parse(row.value).at("id"));
        }
        return out;
    }

    // The rows written out without the JSON library hold what the library writes for the same
    // values, byte for byte: a row an earlier relay kept still reads as unchanged.
    void expectLibraryForm()
    {
        for (const auto& row : rows()) {
            const bool written = (row.area == "direct" &&
                                  (row.key.rfind("c/", 0) == 0 || row.key == "scheduled" || row.key == "missed")) ||
                                 (row.area == "inbox" && row.key == "counters");
            if (written) {
                EXPECT_EQ(json::parse(row.value).dump(), row.value) << row.area << " " << row.key;
            }
        }
    }

    // Runs `sql` on the database beside the relay, as another program would.
    void onDatabase(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    std::vector<StoredRow> rows()
    {
        std::vector<StoredRow> out;
        SqliteRelayStore(database).forEachRow([&](const StoredRow& row) { out.push_back(row); });
        return out;
    }

    QTemporaryDir folder;
    std::string database = folder.filePath(QStringLiteral("state.db")).toStdString();
    TestDevice alice = parlume::testing::alice();
    TestDevice bob = parlume::testing::bob();
    TestDevice carol = parlume::testing::carol();
    std::unique_ptr<TestRelay> relay;
};

std::string peer(const TestDevice& device)
{
    return "peer=" + uuidText(device.id).toStdString();
}

} // namespace

TEST_F(RelayStoredState, EveryAreaReadsTheSameOnceTheRelayStartsAgainFromItsRows)
{
    const MessageEnvelope first = post(QStringLiteral("un"));
    const MessageEnvelope second = post(QStringLiteral("deux"));
    const MessageEnvelope third = post(QStringLiteral("trois"), {{"X-ZelvoChat-Wizz", "1"}});
    // A message's row holds its envelope as it was posted, whatever its layout, unless that text
    // could not be read back inside the row: after a byte order mark, or nesting so deep that the
    // row would pass the limit.
    const auto indented = [](const json& j) { return j.dump(2); };
    const MessageEnvelope laidOut = post(QStringLiteral("quatre"), {}, indented);
    post(QStringLiteral("cinq"), {}, [](const json& j) { return "\xEF\xBB\xBF" + j.dump(); });
    post(QStringLiteral("six"), {}, [](const json& j) {
        json deep = json::array();
        for (int level = 2; level < maxJsonNestingDepth; ++level)
            deep = json::array({deep});
        json body = j;
        body["unknown"] = deep;
        return body.dump();
    });
    EXPECT_EQ(status(call(bob, "POST", "/v1/receipt?" + peer(alice), R"({"sequences": [1, 3]})")), 200);
    EXPECT_EQ(status(call(bob, "POST", "/v1/read-receipt?" + peer(alice), R"({"sequences": [1]})")), 200);
    const json removal{{"id", uuidText(second.id).toStdString()}, {"delete", true}};
    EXPECT_EQ(status(call(alice, "POST", "/v1/message-changes?" + peer(bob), removal.dump())), 200);
    relay->seeding().addHippieVisit(alice.id, bob.id, QStringLiteral("coucou"));
    relay->seeding().addMissedCall(bob.id,
                                   MissedCall{QUuid::createUuid(), alice.id, relay->now(), relay->now() + 3600});
    const QUuid extra = QUuid::createUuid();
    const json reaction{{"id", uuidText(extra).toStdString()},
                        {"message", uuidText(first.id).toStdString()},
                        {"kind", "reaction"},
                        {"packets",
                         {{{"id", uuidText(extra).toStdString()},
                           {"sender", uuidText(alice.id).toStdString()},
                           {"recipient", uuidText(bob.id).toStdString()},
                           {"box", "AAAA"}}}}};
    EXPECT_EQ(status(call(alice, "POST", "/v1/message-extras?" + peer(bob), reaction.dump())), 200);
    const QUuid file = QUuid::createUuid();
    const std::string bytes("\x00\xff\x10 sealed", 10);
    EXPECT_EQ(status(call(alice, "PUT", "/v1/attachments?" + peer(bob) + "&id=" + uuidText(file).toStdString(), bytes,
                          {}, "application/octet-stream")),
              200);
    EXPECT_EQ(status(call(alice, "PUT", "/v1/conversation-mutes", R"({"chat": "broadcast", "seconds": 0})")), 200);
    EXPECT_EQ(status(call(alice, "POST", "/v1/push", R"({"token": "t1", "kind": "fcm", "remove": false})")), 200);
    const json deposit{{"action", "send"},
                       {"peer", uuidText(bob.id).toStdString()},
                       {"envelope",
                        {{"id", uuidText(QUuid::createUuid()).toStdString()},
                         {"sender", uuidText(alice.id).toStdString()},
                         {"recipient", uuidText(bob.id).toStdString()}}}};
    EXPECT_EQ(status(call(alice, "POST", "/v1/private-messages", deposit.dump())), 200);
    EXPECT_EQ(status(call(alice, "PUT", "/v1/profile", R"({"displayName": "Alice"})")), 200);
    const std::string verifier(43, 'v');
    const json backup{{"owner", uuidText(alice.id).toStdString()},
                      {"verifier", verifier},
                      {"packet", "sealed"},
                      {"replacing", false}};
    EXPECT_EQ(status(call(alice, "PUT", "/v1/account-recovery", backup.dump())), 200);
    const QUuid group = QUuid::createUuid();
    relay->seeding().addGroup(group, {alice.id, bob.id, carol.id});
    relay->seeding().setGroupAppearancePackets(
        group, {json{{"id", "A"}, {"recipient", uuidText(bob.id).toStdString()}, {"box", "B"}}});
    // The inbox's group summary moves with the group's changes, and stands the same after a start.
    EXPECT_EQ(sendToGroup(group, QUuid::createUuid()), 200);
    // The changes above, made without a request, are kept with the next one. The appearance put
    // then is the last change of its area: no other one gives its rows again before the start.
    EXPECT_EQ(status(call(bob, "GET", "/v1/groups")), 200);
    const auto kept = rows();
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const StoredRow& row) { return row.area == "appearance"; }),
              1);
    const QUuid look = QUuid::createUuid();
    json appearance = json::array();
    for (const auto* to : {&alice, &bob}) {
        appearance.push_back(GroupPacket::seal("fond", alice.id, look, alice.id, to->id, to->key(),
                                               GroupPacket::Purpose::directAppearance, alice.identity));
    }
    EXPECT_EQ(status(call(alice, "PUT", "/v1/chat-appearance?" + peer(bob), appearance.dump())), 200);

    // What the relay answers and holds, read the same way before and after.
    const auto reads = [&] {
        std::vector<std::string> out;
        const auto answer = [&](const Result& result) {
            out.push_back(result ? std::to_string(result->status) + " " + result->body : "no answer");
        };
        const std::string poll = "/v1/thread-poll?snapshot=1&after=0&changes=0&extras=0&delivered=0&read=0&";
        answer(call(bob, "GET", poll + peer(alice), {}, {{"X-Parlume-Zavidi-After", "0"}}));
        answer(call(alice, "GET", poll + peer(bob), {}, {{"X-Parlume-Zavidi-After", "0"}}));
        answer(call(bob, "GET", "/v1/inbox", {}, {{"X-ZelvoChat-Group-Revision", "start"}}));
        answer(call(bob, "GET", "/v1/message-extras?after=0&" + peer(alice)));
        answer(call(bob, "GET", "/v1/attachments?" + peer(alice) + "&id=" + uuidText(file).toStdString()));
        answer(call(alice, "GET", "/v1/conversation-mutes"));
        answer(call(alice, "GET", "/v1/profile"));
        answer(call(bob, "GET", "/v1/chat-appearance?" + peer(alice)));
        answer(call(bob, "GET", "/v1/groups"));
        answer(call(bob, "GET", "/v1/missed-calls?" + peer(alice)));
        answer(HttpProbe::exchange(relay->port(), "GET", "/v1/account-recovery",
                                   {{"Authorization", "Bearer " + verifier}}));
        out.push_back(json(relay->seeding().pushRegistrations(alice.id)).dump());
        out.push_back(json(relay->seeding().mailbox(bob.id)).dump());
        out.push_back(json(relay->seeding().groupAppearancePackets(group)).dump());
        out.push_back(json(relay->seeding().postHeaders(third.id)).dump());
        return out;
    };
    const auto before = reads();
    expectLibraryForm();
    const std::string laidOutText = indented(Codec<MessageEnvelope>::encode(laidOut));
    const auto held = rows();
    EXPECT_TRUE(std::any_of(held.begin(), held.end(),
                            [&](const StoredRow& row) { return row.value.find(laidOutText) != std::string::npos; }));
    open();
    EXPECT_EQ(reads(), before);
    // And a restart writes nothing of its own: the rows are what the areas hold.
    const auto stored = rows();
    open();
    call(bob, "GET", "/v1/groups");
    relay.reset();
    const auto again = rows();
    ASSERT_EQ(again.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(again[i].value, stored[i].value) << stored[i].area << " " << stored[i].key;
}

// What an account's devices were given, and where the account may be used from, outlive a start:
// a suspended device stays out, a renamed one keeps its name, another network stays refused.
TEST_F(RelayStoredState, ASuspensionANameAndTheAccountsAddressesOutliveAStart)
{
    const auto devices = [&] {
        RelayConfiguration first = alice.configuration(relay->address());
        RelayConfiguration second = first;
        second.token = QStringLiteral("secondTokenNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
        relay->addDevice(second);
        return std::pair{first, second};
    };
    auto [first, second] = devices();
    QString secondId;
    for (const AccountDevice& device : runTask(AccountDevicesClient{first}.devices()))
        if (!device.current) secondId = device.id;
    ASSERT_FALSE(secondId.isEmpty());
    runTask(AccountDevicesClient{first}.rename(secondId, QStringLiteral("Portable")));
    runTask(AccountDevicesClient{first}.setSuspended(true, secondId));
    const QString here = *runTask(AccountDevicesClient{first}.networkAccess()).currentIP;
    runTask(AccountDevicesClient{first}.networkAccess(std::vector<QString>{here}));

    open();
    std::tie(first, second) = devices();
    expectMessagingError(MessagingError::Case::deviceSuspended, [&] { runTask(FriendsClient(second).status()); });
    std::vector<QString> names;
    for (const AccountDevice& device : runTask(AccountDevicesClient{first}.devices()))
        if (device.id == secondId) names.push_back(device.customName.value_or(QString()));
    EXPECT_EQ(names, std::vector<QString>{QStringLiteral("Portable")});
    EXPECT_EQ(runTask(AccountDevicesClient{first}.networkAccess()).addresses, std::vector<QString>{here});
    RelayGate elsewhere{quint16(relay->port())};
    elsewhere.comeFrom(QHostAddress(QStringLiteral("127.0.0.2")));
    RelayConfiguration away = first;
    away.address = elsewhere.address();
    expectMessagingError(MessagingError::Case::accountIPDenied, [&] { runTask(FriendsClient(away).status()); });
}

TEST_F(RelayStoredState, WhatExpiredLeavesTheDatabaseAndAMessageIdIsNeverGivenAgain)
{
    const MessageEnvelope brief = post(QStringLiteral("éphémère"), {{"X-Parlume-Lifetime", "60"}});
    const MessageEnvelope lasting = post(QStringLiteral("durable"));
    relay->seeding().addHippieVisit(alice.id, bob.id, QStringLiteral("passage"), relay->now() + 60);
    relay->seeding().addMissedCall(bob.id, MissedCall{QUuid::createUuid(), alice.id, relay->now(), relay->now() + 60});
    // What the rows of the conversation and the missed calls say, a request later.
    const auto held = [&] {
        EXPECT_EQ(status(call(bob, "GET", "/v1/messages?after=0&" + peer(alice))), 200);
        std::string out;
        for (const auto& row : rows()) {
            if (row.area == "direct" && (row.key.rfind("c/", 0) == 0 || row.key == "missed")) out += row.value;
        }
        return out;
    };
    EXPECT_NE(held().find("passage"), std::string::npos);
    expectLibraryForm();
    const auto messageRows = [&] {
        std::size_t count = 0;
        for (const auto& row : rows())
            count += row.area == "direct" && row.key.rfind("m/", 0) == 0;
        return count;
    };
    EXPECT_EQ(messageRows(), 2u);
    relay->advanceNow(61);
    EXPECT_EQ(status(call(bob, "GET", "/v1/messages?after=0&" + peer(alice))), 200);
    EXPECT_EQ(messageRows(), 1u);
    const std::string after = held();
    EXPECT_EQ(after.find("passage"), std::string::npos);
    EXPECT_EQ(after.find(uuidText(alice.id).toStdString()), std::string::npos) << "a missed call past its expiry";
    open();
    EXPECT_EQ(relay->seeding().storedMessages(alice.id, bob.id).size(), 1u);
    EXPECT_EQ(relay->seeding().storedMessages(alice.id, bob.id)[0].envelope.id, lasting.id);
    EXPECT_EQ(status(call(alice, "POST", "/v1/messages", Codec<MessageEnvelope>::encode(brief).dump())), 409);
}

// A refused request leaves nothing in memory for the next commit to write: an upload refused for
// its parts does not keep an empty attachment under its id.
TEST_F(RelayStoredState, ARefusedUploadLeavesNoRowForTheNextCommit)
{
    const auto upload = [&](const QUuid& id, const std::string& parts) {
        return status(call(alice, "PUT", "/v1/attachments?" + peer(bob) + "&id=" + uuidText(id).toStdString() + parts,
                           "sealed", {}, "application/octet-stream"));
    };
    const QUuid refused = QUuid::createUuid(), kept = QUuid::createUuid();
    EXPECT_EQ(upload(refused, "&part=3&parts=2"), 400);
    EXPECT_EQ(upload(refused, "&part=x&parts=2"), 400);
    EXPECT_EQ(upload(kept, ""), 200);
    post(QStringLiteral("après"));
    std::set<std::string> attachments;
    for (const auto& row : rows()) {
        if (row.area == "attachments") attachments.insert(row.key);
    }
    EXPECT_EQ(attachments, std::set<std::string>{"a/" + uuidText(kept).toStdString()});
}

// Each part of an attachment is a row of its own: an upload of one part writes that part and the
// body's small row, never the parts before it. The parts an earlier relay kept inside the body's
// row are read, and given rows of their own at the next commit; a deleted body takes its parts'
// rows with it.
TEST_F(RelayStoredState, AnAttachmentsPartsAreRowsOfTheirOwn)
{
    const QUuid id = QUuid::createUuid();
    const std::string where = "/v1/attachments?" + peer(bob) + "&id=" + uuidText(id).toStdString();
    const auto upload = [&](int part) {
        return status(call(alice, "PUT", where + "&part=" + std::to_string(part) + "&parts=3",
                           std::string(1000, char('a' + part)), {}, "application/octet-stream"));
    };
    const auto attachmentRows = [&] {
        std::map<std::string, std::size_t> out;
        for (const auto& row : rows()) {
            if (row.area == "attachments") out[row.key] = row.value.size();
        }
        return out;
    };
    ASSERT_EQ(upload(0), 200);
    ASSERT_EQ(upload(1), 200);
    const auto two = attachmentRows();
    ASSERT_EQ(two.size(), 3u);
    // The body's row holds no part.
    EXPECT_LT(two.at("a/" + uuidText(id).toStdString()), std::size_t(1000));

    // An earlier relay's row: the parts inside the body's row.
    relay.reset();
    const std::string earlier = json{
        {"conversation", directKey(alice.id, bob.id)},
        {"uploader", uuidText(alice.id).toStdString()},
        {"whole", nullptr},
        {"parts", json::array({json::array({0, stored::bytes("zero")}), json::array({2, stored::bytes("two")})})},
        {"declaredParts", 3},
        {"draft", false}}.dump();
    const QUuid old = QUuid::createUuid();
    SqliteRelayStore(database).apply({{"attachments", "a/" + uuidText(old).toStdString(), earlier}});
    open();
    const auto parts = relay->seeding().parts(old);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts.at(2), QByteArray("two"));
    post(QStringLiteral("un commit"));
    std::size_t oldRows = 0;
    for (const auto& [key, size] : attachmentRows())
        oldRows += key.rfind("a/" + uuidText(old).toStdString(), 0) == 0;
    EXPECT_EQ(oldRows, 3u);
    open();
    EXPECT_EQ(relay->seeding().parts(old), parts);

    EXPECT_EQ(status(call(alice, "DELETE", where)), 200);
    for (const auto& [key, size] : attachmentRows())
        EXPECT_NE(key.rfind("a/" + uuidText(id).toStdString(), 0), 0u) << key;
}

// A post leaves its conversation's row as it was: the sequence and number it took are in its
// message's row. Once the newest message is gone, the conversation's row holds them, and a start
// gives neither again.
TEST_F(RelayStoredState, TheNewestMessagesSequenceAndNumberOutliveIt)
{
    post(QStringLiteral("un"));
    post(QStringLiteral("deux"));
    post(QStringLiteral("éphémère"), {{"X-Parlume-Lifetime", "60"}});
    const json page = json::parse(call(bob, "GET", "/v1/inbox?after=0&changed=0")->body);
    ASSERT_EQ(page.at("messages").size(), 3u);
    const std::int64_t cursor = page.at("cursor").get<std::int64_t>();
    relay->advanceNow(61);
    EXPECT_EQ(status(call(bob, "GET", "/v1/messages?after=0&" + peer(alice))), 200);
    open();
    const MessageEnvelope next = post(QStringLiteral("après"));
    const auto stored = relay->seeding().storedMessages(alice.id, bob.id);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().sequence, 4);
    const json after = json::parse(call(bob, "GET", "/v1/inbox?after=" + std::to_string(cursor) + "&changed=0")->body);
    ASSERT_EQ(after.at("messages").size(), 1u);
    EXPECT_EQ(after.at("messages")[0].at("envelope").at("id").get<std::string>(), uuidText(next.id).toStdString());
}

// Scheduled messages stand after a start as they stood before it, after each kind of change: none
// withdrawn or sent comes back, a failed one is still failed, and those still waiting still wait.
TEST_F(RelayStoredState, ScheduledMessagesStandTheSameAfterAStart)
{
    const QUuid group = QUuid::createUuid();
    relay->seeding().addGroup(group, {alice.id, bob.id});
    const std::string direct = "/v1/scheduled-messages?" + peer(bob);
    const std::string toGroup = "/v1/scheduled-messages?group=" + uuidText(group).toStdString();
    const auto scheduleDirect = [&](const MessageEnvelope& envelope, std::int64_t sendAt) {
        const json body{{"id", uuidText(envelope.id).toStdString()},
                        {"sendAt", sendAt},
                        {"envelope", Codec<MessageEnvelope>::encode(envelope)}};
        return status(call(alice, "POST", direct, body.dump()));
    };
    const auto scheduleToGroup = [&](const QUuid& id, std::int64_t sendAt) {
        const json body{{"id", uuidText(id).toStdString()},
                        {"sendAt", sendAt},
                        {"attachment", false},
                        {"packets", json::array({packet(id, alice, alice), packet(id, alice, bob)})}};
        return status(call(alice, "POST", toGroup, body.dump()));
    };
    // Both lists, and the messages sent, read before and after a start.
    const auto reads = [&] {
        std::vector<std::string> out;
        for (const auto& path : {direct, toGroup}) {
            const auto answer = call(alice, "GET", path);
            out.push_back(answer ? std::to_string(answer->status) + " " + answer->body : "no answer");
        }
        out.push_back(std::to_string(relay->seeding().storedMessages(alice.id, bob.id).size()));
        out.push_back(std::to_string(relay->seeding().storedMessageCount(group)));
        return out;
    };
    const auto keptThroughAStart = [&] {
        const auto before = reads();
        const std::int64_t now = relay->now();
        open();
        relay->setNow(now);
        EXPECT_EQ(reads(), before);
        return before;
    };
    const std::int64_t soon = relay->now() + 10, later = relay->now() + 3600;
    const MessageEnvelope waiting = alice.text(bob, QStringLiteral("plus tard"));
    const MessageEnvelope failing = alice.text(bob, QStringLiteral("échoue"));
    const MessageEnvelope withdrawn = alice.text(bob, QStringLiteral("retiré"));
    const MessageEnvelope due = alice.text(bob, QStringLiteral("à l'heure"));
    for (const auto* envelope : {&waiting, &failing, &withdrawn})
        ASSERT_EQ(scheduleDirect(*envelope, later), 201);
    ASSERT_EQ(scheduleDirect(due, soon), 201);
    const QUuid groupWaiting = QUuid::createUuid(), groupWithdrawn = QUuid::createUuid(),
                groupDue = QUuid::createUuid();
    ASSERT_EQ(scheduleToGroup(groupWaiting, later), 200);
    ASSERT_EQ(scheduleToGroup(groupWithdrawn, later), 200);
    ASSERT_EQ(scheduleToGroup(groupDue, soon), 200);
    {
        SCOPED_TRACE("scheduled");
        const auto lists = keptThroughAStart();
        EXPECT_NE(lists[0].find(uuidText(withdrawn.id).toStdString()), std::string::npos);
        EXPECT_NE(lists[1].find(uuidText(groupWithdrawn).toStdString()), std::string::npos);
    }
    ASSERT_EQ(status(call(alice, "DELETE", direct + "&id=" + uuidText(withdrawn.id).toStdString())), 200);
    ASSERT_EQ(status(call(alice, "DELETE", toGroup + "&id=" + uuidText(groupWithdrawn).toStdString())), 200);
    {
        SCOPED_TRACE("withdrawn");
        const auto lists = keptThroughAStart();
        EXPECT_EQ(lists[0].find(uuidText(withdrawn.id).toStdString()), std::string::npos);
        EXPECT_EQ(lists[1].find(uuidText(groupWithdrawn).toStdString()), std::string::npos);
    }
    relay->seeding().markScheduledFailed(failing.id);
    {
        SCOPED_TRACE("failed");
        EXPECT_NE(keptThroughAStart()[0].find("failed"), std::string::npos);
    }
    relay->advanceNow(11);
    SCOPED_TRACE("sent");
    const auto lists = keptThroughAStart();
    EXPECT_EQ(lists[2], "1") << "the due message, sent once";
    EXPECT_EQ(lists[3], "1");
    EXPECT_EQ(lists[0].find(uuidText(due.id).toStdString()), std::string::npos);
    EXPECT_NE(lists[0].find(uuidText(waiting.id).toStdString()), std::string::npos);
    EXPECT_EQ(lists[1].find(uuidText(groupDue).toStdString()), std::string::npos);
    EXPECT_NE(lists[1].find(uuidText(groupWaiting).toStdString()), std::string::npos);
    // Nor do their rows still hold them, to be found sent already at the next start.
    for (const auto& row : rows()) {
        if (row.key != "scheduled") continue;
        EXPECT_EQ(row.value.find(uuidText(due.id).toStdString()), std::string::npos) << row.area;
        EXPECT_EQ(row.value.find(uuidText(groupDue).toStdString()), std::string::npos) << row.area;
    }
}

// A scheduled message leaves as the relay's clock reaches its time, with no request to carry it, to
// a peer or a group alike, and its release is kept as a post is: it is still sent after a start.
TEST_F(RelayStoredState, AScheduledMessageLeavesAtItsTimeWithNoRequestAndIsKept)
{
    const QUuid group = QUuid::createUuid();
    relay->seeding().addGroup(group, {alice.id, bob.id});
    const std::int64_t sendAt = relay->now() + 10;
    const MessageEnvelope direct = alice.text(bob, QStringLiteral("à l'heure"));
    const json toPeer{{"id", uuidText(direct.id).toStdString()},
                      {"sendAt", sendAt},
                      {"envelope", Codec<MessageEnvelope>::encode(direct)}};
    ASSERT_EQ(status(call(alice, "POST", "/v1/scheduled-messages?" + peer(bob), toPeer.dump())), 201);
    const QUuid groupMessage = QUuid::createUuid();
    const json toGroup{
        {"id", uuidText(groupMessage).toStdString()},
        {"sendAt", sendAt},
        {"attachment", false},
        {"packets", json::array({packet(groupMessage, alice, alice), packet(groupMessage, alice, bob)})}};
    ASSERT_EQ(
        status(call(alice, "POST", "/v1/scheduled-messages?group=" + uuidText(group).toStdString(), toGroup.dump())),
        200);
    const auto sent = [&] {
        return std::pair{relay->seeding().storedMessages(alice.id, bob.id).size() +
                             relay->seeding().storedMessageCount(group),
                         relay->seeding().scheduledDirectCount() + relay->seeding().scheduledGroupCount()};
    };

    relay->advanceNow(9);
    EXPECT_EQ(sent(), std::pair(std::size_t(0), std::size_t(2)));
    relay->advanceNow(1);
    EXPECT_EQ(sent(), std::pair(std::size_t(2), std::size_t(0)));
    open(); // its clock back before their time: none may be released again
    EXPECT_EQ(sent(), std::pair(std::size_t(2), std::size_t(0)));
}

// Once the relay has read the ids its store holds (after the start, aside), an id is found new
// without asking the store: every id kept before the start is still refused, in a conversation not
// read yet, and so is one kept in this run, at the next start too. An id whose commit the store
// refused was not taken: it is free again.
TEST_F(RelayStoredState, AnIdKeptBeforeTheStartIsStillRefusedOnceTheIdsAreRead)
{
    const auto resend = [&](const MessageEnvelope& envelope) {
        return status(call(alice, "POST", "/v1/messages", Codec<MessageEnvelope>::encode(envelope).dump()));
    };
    const MessageEnvelope first = post(QStringLiteral("un"));
    open();
    relay->seeding().waitForKnownIds();
    EXPECT_EQ(resend(first), 409);
    const MessageEnvelope second = post(QStringLiteral("deux"));
    EXPECT_EQ(resend(second), 409);
    open();
    relay->seeding().waitForKnownIds();
    EXPECT_EQ(resend(second), 409);
    EXPECT_EQ(resend(first), 409);
    post(QStringLiteral("trois"));

    const MessageEnvelope refused = alice.text(bob, QStringLiteral("refusé"));
    onDatabase("CREATE TRIGGER refuse BEFORE INSERT ON appended WHEN NEW.key = 'i/" +
               uuidText(refused.id).toStdString() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(resend(refused), 503);
    onDatabase("DROP TRIGGER refuse");
    EXPECT_EQ(resend(refused), 201);
    EXPECT_EQ(resend(refused), 409);
}

// Posts that come together from several connections, each on a server thread of its own, go
// into commits together: each is answered once, as kept, and is there after a start.
TEST_F(RelayStoredState, PostsSideBySideAreEachAnsweredOnceAndKept)
{
    constexpr int connections = 6, postsEach = 20;
    std::atomic<int> kept = 0, other = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        const TestDevice& sender = t % 2 ? carol : alice;
        threads.emplace_back([&, port = relay->port()] {
            HttpProbe http(port);
            const std::vector<std::pair<std::string, std::string>> headers{
                {"Authorization", "Bearer " + sender.token.toStdString()}, {"Content-Type", "application/json"}};
            for (int i = 0; i < postsEach; ++i) {
                const auto body = Codec<MessageEnvelope>::encode(sender.text(bob, QStringLiteral("encore"))).dump();
                const auto answer = http.send(HttpProbe::request("POST", "/v1/messages", headers, body))
                                        ? http.readAnswer(std::chrono::seconds(30))
                                        : std::nullopt;
                ++(answer && answer->status == 201 ? kept : other);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(kept, connections * postsEach);
    EXPECT_EQ(other, 0);
    relay.reset();
    std::size_t messages = 0;
    for (const auto& row : rows())
        messages += row.area == "direct" && row.key.rfind("m/", 0) == 0;
    EXPECT_EQ(messages, std::size_t(connections * postsEach));
}

// Rows given for a commit the store refused are given again with the next one, though memory then
// holds what it held when they were first given: the inbox's change counter here, which moves when
// Bob's inbox first lists a change.
TEST_F(RelayStoredState, WhatARefusedCommitGaveIsGivenAgain)
{
    const auto removeForEveryone = [&](const MessageEnvelope& envelope) {
        const json change{{"id", uuidText(envelope.id).toStdString()}, {"delete", true}};
        return status(call(alice, "POST", "/v1/message-changes?" + peer(bob), change.dump()));
    };
    const auto inbox = [&](std::int64_t changed) {
        return call(bob, "GET", "/v1/inbox?after=0&changed=" + std::to_string(changed));
    };
    EXPECT_EQ(removeForEveryone(post(QStringLiteral("un"))), 200);
    for (const char* event : {"INSERT", "UPDATE"}) {
        onDatabase(std::string("CREATE TRIGGER refuse") + event + " BEFORE " + event +
                   " ON rows WHEN NEW.area = 'inbox' AND NEW.key = 'counters'"
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_EQ(status(inbox(0)), 503);
    onDatabase("DROP TRIGGER refuseINSERT; DROP TRIGGER refuseUPDATE");
    const auto listed = inbox(0);
    ASSERT_EQ(status(listed), 200);
    const std::int64_t changes = json::parse(listed->body).at("changeCursor").get<std::int64_t>();
    EXPECT_GT(changes, 0);

    open();
    EXPECT_EQ(removeForEveryone(post(QStringLiteral("deux"))), 200);
    const auto next = inbox(changes);
    ASSERT_EQ(status(next), 200);
    EXPECT_GT(json::parse(next->body).at("changeCursor").get<std::int64_t>(), changes);
}

// Group messages past their expiry, temporary members past their end and mutes that ended leave
// the rows, whether their end was set in this run or read back at a start; an expired message's id
// is still known, so its resend files nothing.
TEST_F(RelayStoredState, WhatEndedInGroupsAndMutesLeavesTheDatabase)
{
    const QUuid group = QUuid::createUuid();
    const std::string groupText = uuidText(group).toStdString();
    relay->seeding().addGroup(group, {alice.id, bob.id});
    const auto send = [&](const QUuid& id, std::optional<int> seconds) { return sendToGroup(group, id, seconds); };
    const QUuid brief = QUuid::createUuid();
    const QUuid lasting = QUuid::createUuid();
    const QUuid hour = QUuid::createUuid();
    ASSERT_EQ(send(brief, 60), 200);
    ASSERT_EQ(send(lasting, std::nullopt), 200);
    ASSERT_EQ(send(hour, 3600), 200);
    const QUuid memberPackets = QUuid::createUuid();
    const json temporary{
        {"action", "add-temporary"},
        {"group", groupText},
        {"target", uuidText(carol.id).toStdString()},
        {"known", json::array({uuidText(alice.id).toStdString(), uuidText(bob.id).toStdString()})},
        {"invitation", packet(group, alice, carol)},
        {"packets", json::array({packet(memberPackets, alice, alice), packet(memberPackets, alice, bob)})},
        {"temporarySeconds", 3600}};
    ASSERT_EQ(status(call(alice, "POST", "/v1/group-details", temporary.dump())), 200);
    const std::string elsewhere = uuidText(QUuid::createUuid()).toStdString();
    const auto mute = [&](const TestDevice& device, const std::string& chat, int seconds) {
        const json body{{"chat", chat}, {"seconds", seconds}};
        ASSERT_EQ(status(call(device, "PUT", "/v1/conversation-mutes", body.dump())), 200);
    };
    mute(alice, "broadcast", 0);
    mute(alice, groupText, 60);
    mute(alice, elsewhere, 3600);
    mute(bob, "broadcast", 60);
    EXPECT_EQ(
        status(call(bob, "PUT", "/v1/conversation-mutes", R"({"chat": "broadcast", "seconds": 9223372036854775807})")),
        400)
        << "an end the clock cannot count";

    // The rows as the database holds them after one more request.
    const auto stored = [&](const std::string& area, const std::string& key) {
        EXPECT_EQ(status(call(bob, "GET", "/v1/groups")), 200);
        for (const auto& row : rows()) {
            if (row.area == area && row.key == key) return json::parse(row.value);
        }
        return json();
    };
    const auto messageIds = [&] {
        EXPECT_EQ(status(call(bob, "GET", "/v1/groups")), 200);
        return groupMessageRows(group);
    };
    const auto muteRow = [&](const TestDevice& device) {
        return stored("mutes", "m/" + uuidText(device.id).toStdString());
    };
    EXPECT_EQ(messageIds().size(), 3u);
    EXPECT_EQ(muteRow(bob).size(), 1u);

    relay->advanceNow(60);
    EXPECT_EQ(messageIds(), (std::vector<std::string>{uuidText(lasting).toStdString(), uuidText(hour).toStdString()}));
    EXPECT_EQ(muteRow(alice), (json{{"broadcast", 0}, {elsewhere, relay->now() + 3600 - 60}}));
    EXPECT_TRUE(muteRow(bob).is_null());
    EXPECT_EQ(send(brief, 60), 200) << "the resend of an expired message";
    EXPECT_EQ(relay->seeding().storedMessageCount(group), 2u);

    // The ends still to come are read back at a start; the group's thread is read when its next
    // message is due, though no request reaches the group.
    const std::int64_t now = relay->now();
    open();
    relay->setNow(now);
    EXPECT_EQ(stored("groups", "g/" + groupText).at("temporary").size(), 1u);
    relay->advanceNow(3600 - 60);
    EXPECT_EQ(messageIds(), std::vector<std::string>{uuidText(lasting).toStdString()});
    EXPECT_EQ(send(brief, 60), 200);
    EXPECT_EQ(send(hour, 60), 200);
    EXPECT_EQ(relay->seeding().storedMessageCount(group), 1u);
    const json row = stored("groups", "g/" + groupText);
    EXPECT_EQ(row.at("active"), json::array({uuidText(alice.id).toStdString(), uuidText(bob.id).toStdString()}));
    EXPECT_TRUE(row.at("temporary").empty());
    EXPECT_EQ(muteRow(alice), (json{{"broadcast", 0}}));
    EXPECT_EQ(call(alice, "GET", "/v1/conversation-mutes")->body, R"({"broadcast":0})");
}

// A start reads a group's own row, not its thread: a damaged message row stops only the requests
// that reach its group, naming the row without quoting it. A group row of the earlier form, with
// its thread inside, is read whole and its thread written in rows of its own.
// A device's unread list is kept by its digest, so that its revision moves across a start only
// when the list does: the row does not grow with the messages the list holds (it was written out
// whole with each new one), and the row of an earlier relay, which held the list itself, keeps its
// revision.
TEST_F(RelayStoredState, AnUnreadListIsKeptByItsDigest)
{
    const auto revision = [&] {
        const auto answer = call(bob, "GET", "/v1/inbox");
        return answer ? json::parse(answer->body).at("unreadRevision").get<std::string>() : std::string();
    };
    const auto unreadRows = [&] {
        std::vector<StoredRow> found;
        for (const auto& row : rows()) {
            if (row.area == "inbox" && row.key.rfind("u/", 0) == 0) found.push_back(row);
        }
        return found;
    };
    post(QStringLiteral("un"));
    EXPECT_EQ(revision(), "u1");
    ASSERT_EQ(unreadRows().size(), 1u);
    const std::size_t length = unreadRows()[0].value.size();
    for (int i = 0; i < 20; ++i)
        post(QStringLiteral("encore"));
    EXPECT_EQ(revision(), "u2");
    EXPECT_EQ(revision(), "u2");
    const auto row = unreadRows();
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].value.size(), length);

    const json markers = json::parse(call(bob, "GET", "/v1/inbox?unread=1")->body);
    ASSERT_EQ(markers.size(), 21u);
    relay.reset();
    SqliteRelayStore(database).apply({{"inbox", row[0].key, json{{"markers", markers}, {"revision", 7}}.dump()}});
    open();
    EXPECT_EQ(revision(), "u7");
    post(QStringLiteral("après"));
    EXPECT_EQ(revision(), "u8");
}

TEST_F(RelayStoredState, MessagesKeepTheNumbersAnEarlierInboxGaveThem)
{
    // The ids of the messages Bob's inbox lists past `after`.
    const auto listed = [&](std::int64_t after) {
        std::vector<std::string> ids;
        const auto answer = call(bob, "GET", "/v1/inbox?after=" + std::to_string(after) + "&changed=0");
        if (status(answer) != 200) {
            ADD_FAILURE() << "the inbox answered " << status(answer);
            return ids;
        }
        const json page = json::parse(answer->body);
        for (const auto& message : page.at("messages"))
            ids.push_back(message.at("envelope").at("id").get<std::string>());
        return ids;
    };
    const auto sendOne = [&](const QString& text) { return uuidText(post(text).id).toStdString(); };
    std::vector<std::string> sent;
    for (int i = 0; i < 4; ++i)
        sent.push_back(sendOne(QStringLiteral("message %1").arg(i)));
    relay.reset();
    // As an earlier relay left them: messages and conversations without numbers, the inbox's own
    // numbers for the first three (the third out of their order), and its cursor past them.
    std::vector<RowChange> earlier;
    for (const auto& row : rows()) {
        if (row.area != "direct" || (row.key.rfind("m/", 0) != 0 && row.key.rfind("c/", 0) != 0)) continue;
        json value = json::parse(row.value);
        value.erase(row.key[0] == 'm' ? "number" : "lastNumber");
        earlier.push_back({row.area, row.key, value.dump()});
    }
    const int given[] = {11, 13, 12};
    for (int i = 0; i < 3; ++i)
        earlier.push_back({"inbox", "m/" + sent[i], std::to_string(given[i])});
    earlier.push_back({"inbox", "counters", R"({"change":0,"cursor":20})"});
    SqliteRelayStore(database).apply(earlier);

    open();
    // The second keeps its number; the third, out of order, and the fourth, never listed, get new ones.
    EXPECT_EQ(listed(12), (std::vector{sent[1], sent[2], sent[3]}));
    EXPECT_EQ(listed(20), (std::vector{sent[2], sent[3]}));
    sent.push_back(sendOne(QStringLiteral("après")));
    EXPECT_EQ(listed(22), std::vector{sent[4]});
    for (const auto& row : rows())
        EXPECT_FALSE(row.area == "inbox" && row.key.rfind("m/", 0) == 0) << "the inbox kept " << row.key;
    open();
    EXPECT_EQ(listed(12), (std::vector{sent[1], sent[2], sent[3], sent[4]}));

    // Numbers that do not follow the sequence are damage: the conversation is refused, not listed
    // wrong.
    relay.reset();
    for (const auto& row : rows()) {
        if (row.area != "direct" || row.key.rfind("m/", 0) != 0) continue;
        json value = json::parse(row.value);
        if (value.at("stored").at("sequence") != 2) continue;
        value["number"] = 1;
        SqliteRelayStore(database).apply({{row.area, row.key, value.dump()}});
    }
    open();
    EXPECT_EQ(status(call(bob, "GET", "/v1/inbox")), 503);
}

TEST_F(RelayStoredState, WhatAMailboxConfirmedLeavesTheDatabase)
{
    const auto deposit = [&] {
        const QUuid id = QUuid::createUuid();
        const json body{{"action", "send"},
                        {"peer", uuidText(bob.id).toStdString()},
                        {"envelope",
                         {{"id", uuidText(id).toStdString()},
                          {"sender", uuidText(alice.id).toStdString()},
                          {"recipient", uuidText(bob.id).toStdString()}}}};
        EXPECT_EQ(status(call(alice, "POST", "/v1/private-messages", body.dump())), 200);
        return id;
    };
    const auto confirm = [&](const QUuid& id) {
        const json body{
            {"action", "confirm"}, {"peer", uuidText(alice.id).toStdString()}, {"ids", {uuidText(id).toStdString()}}};
        EXPECT_EQ(status(call(bob, "POST", "/v1/private-messages", body.dump())), 200);
    };
    const auto waitingIds = [&] {
        std::vector<std::string> ids;
        for (const auto& message : relay->seeding().mailbox(bob.id))
            ids.push_back(message.at("id").get<std::string>());
        return ids;
    };
    const QUuid first = deposit();
    const QUuid second = deposit();
    confirm(first);
    open();
    EXPECT_EQ(waitingIds(), std::vector<std::string>{uuidText(second).toStdString()});
    confirm(second);
    open();
    EXPECT_TRUE(waitingIds().empty());
    for (const auto& row : rows())
        EXPECT_NE(row.area, "mailbox") << "an emptied mailbox kept its row";
}

TEST_F(RelayStoredState, AGroupsThreadIsReadWhenTheGroupIsFirstReached)
{
    const QUuid damagedGroup = QUuid::createUuid();
    const QUuid sound = QUuid::createUuid();
    const std::string soundText = uuidText(sound).toStdString();
    for (const auto& group : {damagedGroup, sound})
        relay->seeding().addGroup(group, {alice.id, bob.id});
    const QUuid kept = QUuid::createUuid();
    ASSERT_EQ(sendToGroup(damagedGroup, QUuid::createUuid()), 200);
    ASSERT_EQ(sendToGroup(sound, kept), 200);
    relay.reset();
    std::optional<StoredRow> damaged;
    std::optional<StoredRow> soundRow;
    std::optional<StoredRow> soundMessage;
    for (const auto& row : rows()) {
        if (row.area != "groups") continue;
        if (row.key.rfind("gm/" + uuidText(damagedGroup).toStdString(), 0) == 0) damaged = row;
        if (row.key == "g/" + soundText) soundRow = row;
        if (row.key.rfind("gm/" + soundText, 0) == 0) soundMessage = row;
    }
    ASSERT_TRUE(damaged && soundRow && soundMessage);
    // The sound group's thread back inside its row, as an earlier relay wrote it, with a receipt.
    json earlier = json::parse(soundRow->value);
    earlier.erase("expiry");
    const json message = json::parse(soundMessage->value);
    earlier["messages"] = json::array({message});
    earlier["receipts"] = json::array({json::array({1, message.at("sequence"), uuidText(bob.id).toStdString(), true})});
    SqliteRelayStore(database).apply({{damaged->area, damaged->key, std::string(R"({"id": "SEALED-PACKET)")},
                                      {"groups", soundRow->key, earlier.dump()},
                                      {"groups", soundMessage->key, std::nullopt}});

    open();
    EXPECT_EQ(status(call(bob, "GET", "/v1/groups")), 200);
    const std::string thread = "/v1/group-thread?after=0&changed=0&group=";
    const Result refused = call(bob, "GET", thread + uuidText(damagedGroup).toStdString());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("row " + std::to_string(damaged->id)), std::string::npos) << refused->body;
    EXPECT_EQ(refused->body.find("SEALED-PACKET"), std::string::npos) << refused->body;
    EXPECT_EQ(sendToGroup(damagedGroup, QUuid::createUuid()), 503) << "nothing of the group is half read";

    const Result read = call(bob, "GET", thread + soundText);
    ASSERT_EQ(status(read), 200);
    EXPECT_NE(read->body.find(uuidText(kept).toStdString()), std::string::npos);
    const Result receipts = call(alice, "GET", "/v1/group-receipt?after=0&group=" + soundText);
    ASSERT_EQ(status(receipts), 200);
    EXPECT_EQ(json::parse(receipts->body).size(), 1u);
    EXPECT_EQ(groupMessageRows(sound), std::vector<std::string>{uuidText(kept).toStdString()});
    std::size_t receiptRows = 0;
    for (const auto& row : rows()) {
        if (row.key == "g/" + soundText) {
            EXPECT_FALSE(json::parse(row.value).contains("messages"));
        }
        receiptRows += row.key.rfind("gr/" + soundText, 0) == 0;
    }
    EXPECT_EQ(receiptRows, 1u);
}

// A start reads no message: a conversation is read when it is first reached, an id when a message
// comes, and a message due to expire brings its conversation in to leave it. A database whose ids
// had no rows of their own is read whole once and given them; one whose ids are among the other
// rows has them moved apart.
TEST_F(RelayStoredState, AStartLeavesTheMessagesInTheDatabaseUntilTheyAreNeeded)
{
    const MessageEnvelope brief = post(QStringLiteral("éphémère"), {{"X-Parlume-Lifetime", "60"}});
    const MessageEnvelope lasting = post(QStringLiteral("durable"));
    const auto count = [&](const std::string& prefix) {
        std::size_t found = 0;
        for (const auto& row : rows())
            found += row.area == "direct" && row.key.rfind(prefix, 0) == 0;
        return found;
    };
    // The same id again, to Carol: refused in the first run and after a start, read from its row.
    const auto repost = [&](const MessageEnvelope& envelope) {
        MessageEnvelope again = envelope;
        again.recipient = carol.id;
        return status(call(alice, "POST", "/v1/messages", Codec<MessageEnvelope>::encode(again).dump()));
    };
    // Nor may a message scheduled for later take it.
    const auto schedule = [&](const MessageEnvelope& envelope) {
        const json body{{"id", uuidText(envelope.id).toStdString()},
                        {"sendAt", 4'102'444'800},
                        {"envelope", Codec<MessageEnvelope>::encode(envelope)}};
        return status(
            call(alice, "POST", "/v1/scheduled-messages?peer=" + uuidText(bob.id).toStdString(), body.dump()));
    };
    // The ids among the other rows, not apart from them.
    const auto idsAmongRows = [&] {
        std::size_t found = 0;
        SqliteRelayStore(database).forEachRow("direct", "i/", "i0", [&](const StoredRow&) { ++found; });
        return found;
    };
    EXPECT_EQ(count("i/"), 2u);
    EXPECT_EQ(idsAmongRows(), 0u);
    const struct {
        const char* database;
        const char* rewrite; // from the database as this relay wrote it
    } earlier[] = {
        {"this relay's", ""},
        {"with the ids among the rows",
         "INSERT INTO rows (area, key, value) SELECT area, key, value FROM appended; DROP TABLE appended;"
         " PRAGMA user_version = 1"},
        {"from before each id had its row", "DELETE FROM appended; DELETE FROM rows WHERE key = 'ids'"},
    };
    for (const auto& [kind, rewrite] : earlier) {
        SCOPED_TRACE(kind);
        relay.reset();
        if (*rewrite) onDatabase(rewrite);
        open();
        EXPECT_EQ(schedule(lasting), 409);
        EXPECT_EQ(repost(lasting), 409);
        EXPECT_EQ(status(call(carol, "GET", "/v1/groups")), 200);
        EXPECT_EQ(count("i/"), 2u);
        EXPECT_EQ(idsAmongRows(), 0u);
        EXPECT_EQ(relay->seeding().storedMessages(alice.id, bob.id).size(), 2u);
    }
    // The expiring one, in a conversation nobody reached since the start, leaves at its time.
    post(QStringLiteral("encore"), {{"X-Parlume-Lifetime", "60"}});
    open();
    relay->advanceNow(61);
    EXPECT_EQ(count("m/"), 3u);
    EXPECT_EQ(status(call(carol, "GET", "/v1/groups")), 200);
    EXPECT_EQ(count("m/"), 1u);
    EXPECT_EQ(repost(brief), 409);
}

TEST_F(RelayStoredState, TheSchemaVersionIsCheckedAndADatabaseOfANewerRelayRefused)
{
    relay.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        int version = 0;
        sqlite3_exec(
            db, "PRAGMA user_version",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            },
            &version, nullptr);
        EXPECT_EQ(version, SqliteRelayStore::schemaVersion);
        sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    try {
        SqliteRelayStore store(database);
        ADD_FAILURE() << "a database of a newer relay was opened";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("newer relay"), std::string::npos) << error.what();
    }
}

// A row of an area this relay does not keep stops the start, which names the file and the row (an
// operator finds it with these two) and quotes nothing of what the row holds.
TEST_F(RelayStoredState, ARowOfNoKnownAreaStopsTheStartNamingItsFileAndRow)
{
    relay.reset();
    SqliteRelayStore(database).apply({{"elsewhere", "k", std::string("SEALED-VALUE")}});
    std::optional<std::int64_t> row;
    SqliteRelayStore(database).forEachRow([&](const StoredRow& stored) {
        if (stored.area == "elsewhere") row = stored.id;
    });
    ASSERT_TRUE(row);
    try {
        open();
        ADD_FAILURE() << "a relay started on a row it cannot place";
    } catch (const std::runtime_error& error) {
        const std::string said = error.what();
        EXPECT_NE(said.find("row " + std::to_string(*row) + " "), std::string::npos) << said;
        EXPECT_NE(said.find(database), std::string::npos) << "the file is not named: " << said;
        EXPECT_EQ(said.find("SEALED-VALUE"), std::string::npos) << said;
    }
}

// A new file takes the store's pages; a file an earlier relay made with SQLite's usual ones opens
// with them, and keeps them and its rows.
TEST_F(RelayStoredState, ANewFileTakesTheStoresPagesAndAnEarlierOneKeepsItsOwn)
{
    relay.reset();
    const auto pageSize = [](const std::string& path) {
        sqlite3* db = nullptr;
        int size = 0;
        if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
            sqlite3_exec(
                db, "PRAGMA page_size",
                [](void* out, int, char** values, char**) {
                    *static_cast<int*>(out) = std::atoi(values[0]);
                    return 0;
                },
                &size, nullptr);
        }
        sqlite3_close(db);
        return size;
    };
    EXPECT_EQ(pageSize(database), SqliteRelayStore::pageBytes);
    const std::string earlier = folder.filePath(QStringLiteral("earlier.db")).toStdString();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(earlier.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; PRAGMA user_version = 0",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string value(3000, 'v'); // more than a small page holds
    {
        SqliteRelayStore store(earlier);
        store.apply({{"direct", "m/1", value}, {"direct", "i/1", "", true}});
    }
    EXPECT_EQ(pageSize(earlier), 4096);
    SqliteRelayStore store(earlier);
    std::vector<std::string> rows;
    store.forEachRow([&](const StoredRow& row) { rows.push_back(row.key + "=" + std::to_string(row.value.size())); });
    EXPECT_EQ(rows, (std::vector<std::string>{"m/1=3000", "i/1=0"}));
}

// The log is copied back and starts over while commits keep coming, and once the store is idle its
// file is emptied, even after one change (an attachment) longer than the log's usual length. On
// the file layer that keeps the syncs' account without the disk's wait, so that the many commits
// take little time.
TEST_F(RelayStoredState, TheLogIsCopiedBackStartedOverAndEmptiedOnceIdle)
{
    relay.reset();
    PowerCutFiles files;
    SqliteRelayStore store(database, {.vfs = files.vfs(), .idleCheckpoint = std::chrono::milliseconds(20)});
    const std::string value(900, 'v');
    const auto logged = [&] { return std::filesystem::file_size(database + "-wal"); };
    // Several times the longest log's length of pages.
    const int commits = 3 * SqliteRelayStore::restartPages;
    std::uintmax_t longest = 0;
    for (int i = 0; i < commits; ++i) {
        store.apply({{"direct", "m/" + std::to_string(i), value}});
        if (i % 100 == 99) longest = std::max(longest, logged());
    }
    constexpr std::uintmax_t framePages =
        SqliteRelayStore::restartPages * std::uintmax_t(SqliteRelayStore::pageBytes + 24);
    EXPECT_LT(longest, 2 * framePages) << "the log grew to " << longest / 1024 << " KiB";
    const std::string attachment(3 * SqliteRelayStore::logLimitBytes, 'a');
    store.apply({{"attachments", "a/1", attachment}});
    EXPECT_GT(logged(), std::uintmax_t(SqliteRelayStore::logLimitBytes));
    // Copied back by the store's own thread once nothing comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (logged() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(logged(), 0u);
    std::size_t kept = 0;
    store.forEachRow([&](const StoredRow& row) { kept += row.area == "direct" || row.value == attachment; });
    EXPECT_EQ(kept, std::size_t(commits) + 1);
}

// What apply() kept is in the files the moment it returns, whole: the database and its log copied
// then, as a kill of the relay would leave them (the store still open, nothing copied back yet), open
// with every row of every commit. Each case writes the log its own way: a few frames, more than one
// write can take, frames SQLite writes twice within one commit (changed again after they left a
// full cache), and several commits in a row.
TEST_F(RelayStoredState, WhatACommitKeptIsInTheFilesAsItReturns)
{
    relay.reset();
    struct Case {
        const char* name;
        int commits;
        int rowsPerCommit;
        std::size_t valueBytes;
        int changedAgain; // the first rows of each commit, written a second time at its end
    };
    const Case cases[] = {
        {"a small commit", 1, 3, 100, 0},
        {"a commit longer than one write", 1, 100, 8 * 1024, 0},
        {"a commit whose pages are written twice", 1, 2500, 1024, 500},
        {"several commits", 20, 2, 3 * 1024, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseFolder;
        const std::string path = caseFolder.filePath(QStringLiteral("state.db")).toStdString();
        const std::string copy = caseFolder.filePath(QStringLiteral("killed.db")).toStdString();
        std::map<std::string, std::string> expected;
        {
            SqliteRelayStore store(path);
            for (int commit = 0; commit < c.commits; ++commit) {
                std::vector<RowChange> changes;
                for (int row = 0; row < c.rowsPerCommit + c.changedAgain; ++row) {
                    const int number = row < c.rowsPerCommit ? row : row - c.rowsPerCommit;
                    const std::string key = "m/" + std::to_string(commit) + "/" + std::to_string(number);
                    std::string value(c.valueBytes, char('a' + row % 26));
                    value += std::to_string(row);
                    expected[key] = value;
                    changes.push_back({"direct", key, std::move(value)});
                }
                store.apply(changes);
            }
            std::filesystem::copy_file(path, copy);
            std::filesystem::copy_file(path + "-wal", copy + "-wal");
        }
        std::map<std::string, std::string> found;
        SqliteRelayStore(copy).forEachRow([&](const StoredRow& row) { found[row.key] = row.value; });
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_TRUE(found == expected);
    }
}

// A store in memory whose commits each wait until they are let through, so that requests come
// while one is being written.
class HeldStore : public RelayStore {
public:
    explicit HeldStore(SqliteRelayStore& rows) : rows_(rows) {}

    std::string where() const override { return rows_.where(); }
    void forEachRow(const std::function<void(const StoredRow&)>& each) override { rows_.forEachRow(each); }
    void forEachRow(const std::string& area, const std::string& from, const std::string& to,
                    const std::function<void(const StoredRow&)>& each) override
    {
        rows_.forEachRow(area, from, to, each);
    }
    bool has(const std::string& area, const std::string& key) override { return rows_.has(area, key); }
    std::optional<StoredRow> lastRow(const std::string& area, const std::string& from, const std::string& to) override
    {
        return rows_.lastRow(area, from, to);
    }
    void forEachAppended(const std::string& area, const std::string& from, const std::string& to,
                         const std::function<void(const StoredRow&)>& each) override
    {
        rows_.forEachAppended(area, from, to, each);
    }
    bool hasAppended(const std::string& area, const std::string& key) override { return rows_.hasAppended(area, key); }
    std::vector<StoredRow> areas() override { return rows_.areas(); }
    std::uint64_t apply(const std::vector<RowChange>& changes) override
    {
        std::unique_lock lock(mutex_);
        const int mine = ++started_;
        writer_ = std::this_thread::get_id();
        changed_.notify_all();
        changed_.wait(lock, [&] { return mine <= allowed_; });
        return rows_.apply(changes);
    }

    // The first `count` commits go through.
    void allow(int count)
    {
        std::lock_guard lock(mutex_);
        allowed_ = count;
        changed_.notify_all();
    }
    void waitStarted(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    // The thread that wrote the last commit.
    std::thread::id writer()
    {
        std::lock_guard lock(mutex_);
        return writer_;
    }

private:
    SqliteRelayStore& rows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int allowed_ = 0;
    std::thread::id writer_;
};

// An area of notes by key, each request's notes given as rows; a poisoned one cannot give its rows,
// as with a record that cannot be encoded.
class Notes : public StoredArea {
public:
    void set(const std::string& key, const std::string& value)
    {
        records[key] = value;
        dirty.insert(key);
    }
    // A note whose row is encoded only when its commit is written.
    void setEncoded(const std::string& key, std::function<std::string()> encode)
    {
        encoded[key] = std::move(encode);
        dirty.insert(key);
    }
    void rows(RowSink& sink) override
    {
        if (poisoned) throw std::runtime_error("a record that cannot be encoded");
        for (const auto& key : dirty) {
            if (const auto found = encoded.find(key); found != encoded.end())
                sink.putEncoded(key, found->second);
            else
                sink.put(key, records.at(key));
        }
        dirty.clear();
    }
    bool givesEveryRow() const override { return false; }
    void clearRows() override
    {
        records.clear();
        encoded.clear();
        dirty.clear();
        poisoned = false;
    }
    void restoreRow(const std::string& key, const std::string& value) override { records[key] = value; }

    std::map<std::string, std::string> records;
    std::map<std::string, std::function<std::string()>> encoded;
    std::set<std::string> dirty;
    bool poisoned = false;
};

class RelayStoredStateCommits : public ::testing::Test {
protected:
    RelayStoredStateCommits()
    {
        state.add("notes", notes);
        state.load();
    }
    ~RelayStoredStateCommits() override { held->allow(1000); }

    // A request that changes the notes and is staged, under the relay's lock.
    std::uint64_t request(const std::function<void()>& change)
    {
        std::lock_guard lock(relayLock);
        change();
        return state.stage();
    }

    std::map<std::string, std::string> storedRows()
    {
        std::map<std::string, std::string> out;
        rows.forEachRow([&](const StoredRow& row) { out[row.key] = row.value; });
        return out;
    }

    SqliteRelayStore rows{":memory:"};
    HeldStore* held = new HeldStore(rows);
    std::mutex relayLock;
    Notes notes;
    StoredState state{std::unique_ptr<RelayStore>(held), relayLock};
};

// Rows are found again by their keys: the ids and sequences in them are written as the rows of an
// earlier run named them (an id in its text form, a number padded with zeros), however they are made.
TEST(RelayRowKeys, IdsAndSequencesAreWrittenAsStoredRowsNameThem)
{
    for (const QUuid& id : {QUuid(), QUuid::fromString(u"{ffffffff-ffff-ffff-ffff-ffffffffffff}"),
                            QUuid::fromString(u"{0123abcd-4567-89ef-0a1b-2c3d4e5f6789}"), QUuid::createUuid()}) {
        EXPECT_EQ(text(id), uuidText(id).toStdString());
        EXPECT_EQ(text("i/", id), "i/" + uuidText(id).toStdString());
    }
    const std::pair<std::int64_t, std::string> sequences[] = {
        {0, "00000000000000000000"}, {42, "00000000000000000042"}, {INT64_MAX, "09223372036854775807"}};
    for (const auto& [sequence, key] : sequences)
        EXPECT_EQ(stored::sequenceKey(sequence), key);
}

TEST_F(RelayStoredStateCommits, RequestsThatComeWhileACommitIsWrittenAreKeptTogetherInTheNext)
{
    const auto first = request([&] { notes.set("a", "1"); });
    // That request's thread writes its commit, which the store holds.
    std::thread writing([&] { state.commitStaged(); });
    held->waitStarted(1);
    // Meanwhile two requests, whose rows wait with their commit for the one being written.
    const auto second = request([&] { notes.set("c", "3"); });
    const auto third = request([&] { notes.set("b", "2"); });
    EXPECT_GT(second, first);
    EXPECT_EQ(third, second);
    std::promise<bool> told;
    ASSERT_EQ(state.whenKept(third, [&](bool kept) { told.set_value(kept); }), RequestKeeper::Outcome::later);
    state.commitStaged();
    held->allow(1);
    writing.join();
    EXPECT_TRUE(state.waitKept(first));
    // The next commit, with both requests' rows, is being written: neither is answered yet.
    held->waitStarted(2);
    EXPECT_EQ(state.whenKept(second, [](bool) {}), RequestKeeper::Outcome::later);
    held->allow(2);
    EXPECT_TRUE(told.get_future().get());
    EXPECT_TRUE(state.waitKept(second));
    EXPECT_EQ(storedRows(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

TEST_F(RelayStoredStateCommits, ARequestWaitingAloneWritesItsCommitAndRequestsWaitingTogetherLeaveItToTheWriter)
{
    held->allow(1000);
    const auto answered = [&](std::uint64_t ticket) {
        auto told = std::make_shared<std::promise<bool>>();
        EXPECT_EQ(state.whenKept(ticket, [told](bool kept) { told->set_value(kept); }), RequestKeeper::Outcome::later);
        return told->get_future();
    };
    auto alone = answered(request([&] { notes.set("a", "1"); }));
    state.commitStaged();
    EXPECT_TRUE(alone.get());
    EXPECT_EQ(held->writer(), std::this_thread::get_id());
    // Two requests in one commit, both waiting for their answers.
    const auto second = request([&] { notes.set("b", "2"); });
    const auto third = request([&] { notes.set("c", "3"); });
    ASSERT_EQ(second, third);
    auto secondTold = answered(second);
    auto thirdTold = answered(third);
    state.commitStaged();
    EXPECT_TRUE(secondTold.get());
    EXPECT_TRUE(thirdTold.get());
    EXPECT_NE(held->writer(), std::this_thread::get_id());
    EXPECT_EQ(storedRows(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

TEST_F(RelayStoredStateCommits, ARecordThatCannotBeEncodedWhileACommitIsWrittenLosesWhatCameAfterIt)
{
    const auto first = request([&] { notes.set("a", "1"); });
    std::thread writing([&] { state.commitStaged(); });
    held->waitStarted(1);
    const auto poisoned = request([&] {
        notes.set("b", "2");
        notes.poisoned = true;
    });
    // Staged after it.
    const auto after = request([&] { notes.set("c", "3"); });
    state.commitStaged();
    held->allow(1);
    writing.join();
    // The commit being written settles first and is kept; the rest is lost, and memory follows.
    EXPECT_TRUE(state.waitKept(first));
    EXPECT_FALSE(state.waitKept(poisoned));
    EXPECT_FALSE(state.waitKept(after));
    {
        std::lock_guard lock(relayLock);
        EXPECT_EQ(notes.records, (std::map<std::string, std::string>{{"a", "1"}}));
    }
    // What comes next is kept as usual.
    held->allow(1000);
    const auto next = request([&] { notes.set("d", "4"); });
    state.commitStaged();
    EXPECT_TRUE(state.waitKept(next));
    EXPECT_EQ(storedRows(), (std::map<std::string, std::string>{{"a", "1"}, {"d", "4"}}));
}

// The writer of a commit waits for the rows of it that another request's thread is encoding.
// Requests staged once the commit before is kept, while that writer waits (or is about to take the
// commit), join it: their rows are written with it, or they would be answered as kept with their
// rows nowhere. With `poisoned`, the last one's rows cannot be encoded: that commit is lost whole,
// whichever the writer had reached, and memory follows.
class RelayStoredStateWhileEncoding : public RelayStoredStateCommits, public ::testing::WithParamInterface<bool> {};

TEST_P(RelayStoredStateWhileEncoding, ARequestStagedWhileTheWriterWaitsIsInTheCommitItIsAnsweredFor)
{
    const bool poisoned = GetParam();
    const auto first = request([&] { notes.set("a", "1"); });
    std::thread writing([&] { state.commitStaged(); });
    held->waitStarted(1);
    // The next commit holds a row that is encoded, slowly, by the thread of the request that
    // comes next.
    std::promise<void> encodingStarted;
    std::promise<void> encodeNow;
    const std::shared_future<void> go = encodeNow.get_future().share();
    const auto second = request([&] {
        notes.setEncoded("b", [&encodingStarted, go] {
            encodingStarted.set_value();
            go.wait();
            return std::string("2");
        });
    });
    std::thread encoding([&] { state.commitStaged(); });
    encodingStarted.get_future().wait();
    // The commit before is kept: the store's writer takes the next one and waits for its row.
    held->allow(1);
    writing.join();
    EXPECT_TRUE(state.waitKept(first));
    const auto third = request([&] { notes.set("c", "3"); });
    const auto fourth = request([&] {
        notes.set("d", "4");
        notes.poisoned = poisoned;
    });
    EXPECT_EQ(third, second);
    // Rows that cannot be encoded, found before that writer took the commit, lose it at once.
    if (!poisoned) EXPECT_EQ(fourth, second);
    held->allow(1000);
    encodeNow.set_value();
    encoding.join();
    EXPECT_EQ(state.waitKept(second), !poisoned);
    EXPECT_EQ(state.waitKept(third), !poisoned);
    EXPECT_EQ(state.waitKept(fourth), !poisoned);
    {
        std::lock_guard relay(relayLock);
        if (poisoned) {
            EXPECT_EQ(notes.records, (std::map<std::string, std::string>{{"a", "1"}}));
        }
    }
    const auto kept = poisoned ? std::map<std::string, std::string>{{"a", "1"}}
                               : std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
    EXPECT_EQ(storedRows(), kept);
}

INSTANTIATE_TEST_SUITE_P(Rows, RelayStoredStateWhileEncoding, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThatCannotBeEncoded" : "ThatCanBeEncoded"; });

namespace {

// Takes the keys of the rows an area gives.
class KeysOfRows : public RowSink {
public:
    void put(std::string key, std::string) override { keys.insert(std::move(key)); }
    void erase(const std::string& key) override { keys.insert(key); }
    std::set<std::string> keys;
};

} // namespace

// A friends route gives the rows of the records it changed, never every account again: the cost of
// its commit does not grow with the accounts the relay holds. And what they gave is what a relay
// reads back.
TEST_F(RelayStoredState, AFriendsRouteGivesOnlyTheRowsItChanged)
{
    const auto account = [](const TestDevice& device) { return "a/" + uuidText(device.id).toStdString(); };
    const auto registration = [](const TestDevice& device, const std::string& pseudo) {
        return json{{"action", "register"},
                    {"deviceID", uuidText(device.id).toStdString()},
                    {"pseudo", pseudo},
                    {"publicKey", "key-" + pseudo}}
            .dump();
    };
    const struct {
        const char* what;
        const TestDevice& device;
        std::string method, path, body;
        std::set<std::string> rows;
    } cases[] = {
        {"a registration", alice, "POST", "/v1/friends", registration(alice, "alice"), {account(alice)}},
        {"a profile saved", alice, "PUT", "/v1/profile", R"({"displayName": "Alice"})", {account(alice)}},
        {"a presence", bob, "PATCH", "/v1/profile", R"({"status": "away"})", {account(bob)}},
        {"a friend's profile read", alice, "GET", "/v1/profile?" + peer(bob), "", {}},
        {"the own profile read", bob, "GET", "/v1/profile", "", {}},
        {"the friends read", carol, "GET", "/v1/friends", "", {}},
        {"an invitation",
         alice,
         "POST",
         "/v1/friends",
         json{{"action", "create"},
              {"id", uuidText(QUuid::createUuid()).toStdString()},
              {"name", "Alice"},
              {"publicKey", "key-alice"},
              {"secret", "s"}}
             .dump(),
         {"invitations", "stopped"}},
        {"a focus shared", carol, "PUT", "/v1/focus-status?" + peer(alice), "", {account(carol)}},
        {"a sound setting",
         bob,
         "PUT",
         "/v1/sound-settings?key=k",
         R"({"packet": "cA==", "onlyIfMissing": false})",
         {account(bob), "sounds"}},
    };
    // In memory, where no commit takes the rows: each request's are read here.
    const auto given = [&] {
        KeysOfRows sink;
        relay->seeding().friendsRows(sink);
        return sink.keys;
    };
    const auto prepare = [&] {
        for (const auto* device : {&bob, &carol}) {
            const std::string pseudo = device == &bob ? "bob" : "carol";
            ASSERT_EQ(status(call(*device, "POST", "/v1/friends", registration(*device, pseudo))), 200);
            ASSERT_EQ(status(call(*device, "GET", "/v1/friends")), 200);
        }
        relay->seeding().befriend(alice.id, bob.id);
    };
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "kept in a database" : "in memory");
        if (stored) {
            open();
        } else {
            relay = std::make_unique<TestRelay>();
            for (const auto* device : {&alice, &bob, &carol})
                relay->addDevice(device->configuration(relay->address()));
        }
        prepare();
        given();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const int answered = status(call(c.device, c.method, c.path, c.body));
            EXPECT_TRUE(answered >= 200 && answered < 300) << answered;
            if (!stored) EXPECT_EQ(given(), c.rows);
        }
    }

    open();
    const Result profile = call(alice, "GET", "/v1/profile");
    ASSERT_EQ(status(profile), 200);
    EXPECT_EQ(json::parse(profile->body).value("displayName", ""), "Alice");
    const Result friendsProfile = call(alice, "GET", "/v1/profile?" + peer(bob));
    EXPECT_EQ(status(friendsProfile), 200);
    const Result sounds = call(bob, "GET", "/v1/sound-settings?key=k");
    ASSERT_EQ(status(sounds), 200);
    EXPECT_EQ(json::parse(sounds->body).value("packet", ""), "cA==");
    const Result invitations = call(alice, "GET", "/v1/friends");
    ASSERT_EQ(status(invitations), 200);
    EXPECT_EQ(json::parse(invitations->body).at("invites").size(), 2u);
}

// A pseudonym stays its holder's across a restart of the relay, and goes free once its holder
// registers under another.
TEST_F(RelayStoredState, APseudonymStaysTakenAcrossARestartUntilItsHolderTakesAnother)
{
    const auto registers = [&](const TestDevice& device, const std::string& pseudo) {
        return status(call(device, "POST", "/v1/friends",
                           json{{"action", "register"},
                                {"deviceID", uuidText(device.id).toStdString()},
                                {"pseudo", pseudo},
                                {"publicKey", "key-" + pseudo}}
                               .dump()));
    };
    ASSERT_EQ(registers(alice, "tortue"), 200);
    EXPECT_EQ(registers(bob, "tortue"), 409);
    open();
    EXPECT_EQ(registers(bob, "Tortue"), 409);
    EXPECT_EQ(registers(alice, "tortue"), 200) << "its holder registers again under it";
    ASSERT_EQ(registers(alice, "lievre"), 200);
    EXPECT_EQ(registers(bob, "tortue"), 200);
    EXPECT_EQ(registers(carol, "lievre"), 409);
    open();
    EXPECT_EQ(registers(carol, "tortue"), 409);
    EXPECT_EQ(registers(carol, "lievre"), 409);
    EXPECT_EQ(registers(carol, "carol"), 200);
}
