// A device holding more records than one answer may carry reads them all through its own paging:
// every list the relay answers after a cursor stops short of the clients' answer limit (which the
// clients enforce: a longer answer fails), and the next request after the last record goes on.

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "relay/LoopbackRelay.h"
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

    LoopbackRelay relay;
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
             std::int64_t after = 0;
             for (int i = 0; i < pageLimit; ++i) {
                 const ConversationPage page = runTask(reader.page(after, 0));
                 if (page.messages.empty()) break;
                 std::vector<std::int64_t> sequences;
                 for (const auto& m : page.messages) {
                     read.messages.insert(m.envelope.id);
                     sequences.push_back(m.sequence);
                 }
                 after = ThreadCursors::advance(after, sequences);
             }
             return read;
         },
         false},
        {"messages alone",
         [&] {
             Read read;
             std::int64_t after = 0;
             for (int i = 0; i < pageLimit; ++i) {
                 const auto messages = runTask(reader.messages(after));
                 if (messages.empty()) break;
                 std::vector<std::int64_t> sequences;
                 for (const auto& m : messages) {
                     read.messages.insert(m.envelope.id);
                     sequences.push_back(m.sequence);
                 }
                 after = ThreadCursors::advance(after, sequences);
             }
             return read;
         },
         false},
        {"message changes",
         [&] {
             Read read;
             std::int64_t after = 0;
             for (int i = 0; i < pageLimit; ++i) {
                 const auto changes = runTask(reader.changes(after));
                 if (changes.empty()) break;
                 std::vector<std::int64_t> sequences;
                 for (const auto& c : changes) {
                     read.changes.insert(c.id);
                     sequences.push_back(c.sequence);
                 }
                 after = ThreadCursors::advance(after, sequences);
             }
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
