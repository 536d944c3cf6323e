// A device holding more records than one answer may carry reads them all through its own paging:
// every list the relay answers after a cursor stops short of the clients' answer limit (which the
// clients enforce: a longer answer fails), and the next request after the last record goes on.

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Direct/TrustedMailboxClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "relay/MailboxRoutes.h"
#include "relay/RelayCore.h"
#include "relay/RelayLimits.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace parlume;
using namespace parlume::testing;

namespace {

// What a reader got in all its pages: the ids of the messages and of the changed messages.
struct Read {
    std::set<QUuid> messages;
    std::set<QUuid> changes;
};

// Past this many pages a reader is taken to be stuck.
constexpr int pageLimit = 20;

QUuid idOf(const StoredMessage& message)
{
    return message.envelope.id;
}

QUuid idOf(const MessageChange& change)
{
    return change.id;
}

// Reads a list paged after one cursor with the clients' own loop, up to its first empty page.
template <typename Fetch, typename Records>
void readAfterOneCursor(Fetch fetch, Records records, std::set<QUuid>& ids)
{
    runTask(RelayDoor::readPages(0, fetch, [&](const auto& page) -> std::optional<std::int64_t> {
        const auto list = records(page);
        if (list.empty()) return std::nullopt;
        for (const auto& record : list)
            ids.insert(idOf(record));
        return list.back().sequence;
    }));
}

class RelayPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay.addDevice(alice.configuration(relay.address()));
        relay.addDevice(bob.configuration(relay.address()));
    }

    RelayClient client(const TestDevice& device, const TestDevice& peer) const
    {
        return RelayClient(device.configurationWith(peer, relay.address()), clock);
    }

    // Bob sends `count` messages of nearly the largest size the relay takes, then gives each a
    // lifetime: every change carries its message again. Together far over one answer.
    std::set<QUuid> fillDirect(int count)
    {
        const RelayClient sender = client(bob, alice);
        std::set<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            MessageEnvelope envelope = bob.text(alice, QStringLiteral("gros"));
            envelope.voiceNotification = QString(240'000, QLatin1Char('v'));
            ids.insert(envelope.id);
            runTask(sender.send(envelope));
        }
        for (const QUuid& id : ids)
            runTask(sender.changeMessage(id, MessageLifetime::oneDay));
        return ids;
    }

    TestRelay relay;
    mutable ManualClock clock;
    const TestDevice alice = parlume::testing::alice();
    const TestDevice bob = parlume::testing::bob();
};

} // namespace

TEST_F(RelayPages, EveryDirectListIsReadWholeThroughItsCursors)
{
    // 140 messages of 240 kB: 34 MB of messages alone, as much again in changes.
    const std::set<QUuid> sent = fillDirect(140);

    struct Route {
        const char* name;
        std::function<Read()> read;
        bool readsChanges;
    };
    const RelayClient reader = client(alice, bob);
    const std::vector<Route> routes = {
        {"thread poll",
         [&] {
             Read read;
             ThreadCursors cursors;
             for (int i = 0; i < pageLimit; ++i) {
                 const ThreadPage page = runTask(reader.threadPage(cursors));
                 if (page.messages.empty() && page.changes.empty()) break;
                 for (const auto& m : page.messages)
                     read.messages.insert(m.envelope.id);
                 for (const auto& c : page.changes)
                     read.changes.insert(c.id);
                 cursors = cursors.advanced(page);
             }
             return read;
         },
         true},
        {"messages with visits",
         [&] {
             Read read;
             readAfterOneCursor([&](std::int64_t after) { return reader.page(after, 0); },
                                [](const ConversationPage& page) { return page.messages; }, read.messages);
             return read;
         },
         false},
        {"messages alone",
         [&] {
             Read read;
             readAfterOneCursor([&](std::int64_t after) { return reader.messages(after); },
                                [](const std::vector<StoredMessage>& page) { return page; }, read.messages);
             return read;
         },
         false},
        {"message changes",
         [&] {
             Read read;
             readAfterOneCursor([&](std::int64_t after) { return reader.changes(after); },
                                [](const std::vector<MessageChange>& page) { return page; }, read.changes);
             read.messages = sent; // this route carries changes only
             return read;
         },
         true},
        {"account inbox",
         [&] {
             Read read;
             InboxPage::FetchParameters parameters;
             parameters.after = 0;
             for (int i = 0; i < pageLimit; ++i) {
                 const InboxPage page = runTask(InboxPage::fetch(alice.configuration(relay.address()), parameters));
                 if (page.messages.empty() && page.changes.empty()) break;
                 for (const auto& m : page.messages)
                     read.messages.insert(m.envelope.id);
                 for (const auto& c : page.changes)
                     read.changes.insert(c.id);
                 EXPECT_GT(std::pair(page.cursor, page.changeCursor), std::pair(*parameters.after, parameters.changed));
                 parameters.after = page.cursor;
                 parameters.changed = page.changeCursor;
             }
             return read;
         },
         true},
    };

    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        // An answer past the limit fails the client's read: reaching the end is the proof.
        Read read;
        EXPECT_NO_THROW(read = route.read());
        EXPECT_EQ(read.messages, sent);
        if (route.readsChanges) EXPECT_EQ(read.changes, sent);
    }
}

TEST_F(RelayPages, AGroupThreadIsReadWholeThroughItsTwoCursors)
{
    const QUuid groupId = QUuid::createUuid();
    const GroupChat group{groupId, bob.id, QStringLiteral("Projet"), {bob.member(), alice.member()}};
    const GroupClient sender(bob.configuration(relay.address()), clock);
    const GroupClient reader(alice.configuration(relay.address()), clock);
    runTask(sender.create(group, bob.identity));

    // More messages than a page holds, then a lifetime for each from the last to the first: the
    // change numbers run against the sequences, so the changes page in an order of their own.
    std::vector<QUuid> sent;
    for (int i = 0; i < 250; ++i) {
        sent.push_back(QUuid::createUuid());
        runTask(sender.send(GroupPost::make(QStringLiteral("message %1").arg(i), {}), sent.back(), group,
                            {bob.id, alice.id}, bob.identity));
    }
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        runTask(sender.setLifetime(MessageLifetime::oneDay, groupId, *it));

    Read read;
    std::int64_t after = 0;
    std::int64_t changed = 0;
    for (int i = 0; i < pageLimit; ++i) {
        GroupThread page;
        ASSERT_NO_THROW(page = runTask(reader.thread(groupId, after, changed)));
        if (page.messages.empty() && page.changes.empty()) break;
        for (const auto& m : page.messages) {
            read.messages.insert(m.id);
            after = std::max(after, m.sequence);
        }
        for (const auto& c : page.changes) {
            read.changes.insert(c.id);
            changed = std::max(changed, c.change.value_or(0));
        }
    }
    const std::set<QUuid> all(sent.begin(), sent.end());
    EXPECT_EQ(read.messages, all);
    EXPECT_EQ(read.changes, all);
}

TEST_F(RelayPages, AMailboxFilledByAStrangerIsReadWholeByConfirming)
{
    // Anyone may deposit: a stranger's envelopes of nearly the largest size, 34 MB in all.
    const TestDevice stranger = dave();
    relay.addDevice(stranger.configuration(relay.address()));
    const TrustedMailboxClient fromStranger(stranger.configurationWith(alice, relay.address()));
    std::set<QUuid> sent;
    for (int i = 0; i < 140; ++i) {
        nlohmann::json envelope = nlohmann::json::parse(
            encodeJson(fromStranger.seal(QStringLiteral("bonjour"), stranger.identity)).toStdString());
        envelope["padding"] = std::string(240'000, 'p');
        sent.insert(QUuid::fromString(QString::fromStdString(envelope.at("id").get<std::string>())));
        const nlohmann::json body{
            {"action", "send"}, {"peer", uuidText(alice.id).toStdString()}, {"envelope", envelope}};
        const auto answer =
            HttpProbe::exchange(relay.port(), "POST", "/v1/private-messages",
                                {{"Authorization", "Bearer " + stranger.token.toStdString()}}, body.dump());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
    }

    const TrustedMailboxClient reader(alice.configurationWith(stranger, relay.address()));
    std::set<QUuid> received;
    for (int i = 0; i < pageLimit; ++i) {
        std::vector<TrustedMessage> waiting;
        ASSERT_NO_THROW(waiting = runTask(reader.receive()));
        if (waiting.empty()) break;
        std::vector<QUuid> ids;
        for (const auto& message : waiting) {
            received.insert(message.id);
            ids.push_back(message.id);
        }
        runTask(reader.confirm(ids));
    }
    EXPECT_EQ(received, sent);
}

// A mailbox nobody reads stops taking deposits once it holds as many messages or bytes as it may
// (507, nothing kept), and takes them again once its device confirmed what it read.
TEST_F(RelayPages, AFullMailboxRefusesDepositsUntilItsDeviceConfirms)
{
    const TestDevice stranger = dave();
    relay.addDevice(stranger.configuration(relay.address()));
    const TrustedMailboxClient fromStranger(stranger.configurationWith(alice, relay.address()));
    struct Case {
        const char* name;
        std::size_t messages;
        std::size_t paddingEach;
    };
    const Case cases[] = {
        {"as many messages as it may hold", limits::mailboxRecords, 0},
        {"as many bytes as it may hold", 4, limits::mailboxBytes / 4},
    };
    const auto deposit = [&] {
        const nlohmann::json envelope = nlohmann::json::parse(
            encodeJson(fromStranger.seal(QStringLiteral("bonjour"), stranger.identity)).toStdString());
        const nlohmann::json body{
            {"action", "send"}, {"peer", uuidText(alice.id).toStdString()}, {"envelope", envelope}};
        const auto answer =
            HttpProbe::exchange(relay.port(), "POST", "/v1/private-messages",
                                {{"Authorization", "Bearer " + stranger.token.toStdString()}}, body.dump());
        return answer ? answer->status : 0;
    };
    const TrustedMailboxClient reader(alice.configurationWith(stranger, relay.address()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.messages; ++i) {
            nlohmann::json filler{{"id", uuidText(QUuid::createUuid()).toStdString()}};
            if (c.paddingEach) filler["padding"] = std::string(c.paddingEach, 'p');
            relay.seeding().inject(alice.id, std::move(filler));
        }
        EXPECT_EQ(deposit(), 507);
        EXPECT_EQ(relay.seeding().mailbox(alice.id).size(), c.messages);
        // Alice reads the oldest and confirms them: room again.
        std::vector<QUuid> read;
        for (const auto& message : relay.seeding().mailbox(alice.id))
            read.push_back(uuidOf(message.at("id")).value());
        runTask(reader.confirm(read));
        EXPECT_EQ(deposit(), 200);
        runTask(reader.confirm({uuidOf(relay.seeding().mailbox(alice.id).at(0).at("id")).value()}));
    }
}
