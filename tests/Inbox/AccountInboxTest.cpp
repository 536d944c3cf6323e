// The account inbox read through a relay that stores and forwards: what one device sends through
// its direct client shows in the other's inbox, with the cursors, waits, unread markers, receipts,
// changes, edits and reactions the synchronisation relies on.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "relay/DirectRoutes.h"
#include "relay/GroupRoutes.h"
#include "relay/InboxRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// One device with its clients and the inbox cursors it keeps between fetches.
struct Device {
    // The initialisers depend on the order of the members below: `device` takes over `self`, the
    // configuration is built from `device` because `self` has been moved from, and both clients
    // are built from that configuration.
    Device(TestDevice self, const TestDevice& peer, const QString& address, ManualClock& clock)
        : device(std::move(self)), configuration(device.configurationWith(peer, address)), client(configuration, clock),
          extras(configuration)
    {}

    TestDevice device;
    RelayConfiguration configuration;
    RelayClient client;
    MessageExtrasClient extras;
    // The last page fetched through `fetch()`, completed with the values kept from earlier pages.
    // `next()` reads all its cursors from here, so before a first fetch it would send those of a
    // default page.
    InboxPage last;

    // The parameters of a synchronising caller after its first page.
    InboxPage::FetchParameters next(bool wait = false) const
    {
        // `wait` and `noWait` are exact opposites, so a request either asks to be held or asks for
        // an immediate answer. An unread revision not yet known goes as an empty string, and a
        // group revision not yet known as "start".
        return {.after = last.cursor,
                .changed = last.changeCursor,
                .wait = wait,
                .unreadRevision = last.unreadRevision.value_or(QString()),
                .noWait = !wait,
                .reactions = true,
                .reactionCursor = last.reactionCursor,
                .groupRevision = last.groupSync ? last.groupSync->revision : QStringLiteral("start"),
                .previewEdits = true};
    }

    // Fetches one page and makes it the new `last`. The returned page is the completed copy, so a
    // revision or group summary found in it may come from an earlier answer. The `unread` list is
    // not carried over: its presence shows that this answer brought one.
    InboxPage fetch(const InboxPage::FetchParameters& parameters)
    {
        InboxPage page = runTask(InboxPage::fetch(configuration, parameters));
        // What the synchronisation keeps: the cursors move, the revisions stay until a new one comes.
        if (!page.unreadRevision) page.unreadRevision = last.unreadRevision;
        // Because of this line, a test that checks whether a summary came with an answer has to
        // call `InboxPage::fetch` directly instead of going through the device.
        if (!page.groupSync) page.groupSync = last.groupSync;
        if (!page.reactionCursor) page.reactionCursor = last.reactionCursor;
        last = page;
        return page;
    }

    // Waits until the send has finished, then returns the envelope, whose id the tests look for in
    // markers, changes and lookups.
    MessageEnvelope send(const TestDevice& to, const QString& text)
    {
        const MessageEnvelope envelope = device.text(to, text);
        runTask(client.send(envelope));
        return envelope;
    }

    // Sends an edit or a reaction about `message`. The member list names both ends of the
    // conversation, the sending device first, each with its public key, and the sender's own
    // identity goes with the call.
    void sendExtra(const QString& payload, MessageExtra::Kind kind, const QUuid& message, const TestDevice& peer)
    {
        const std::vector<GroupChat::Member> both = {{device.id, {}, device.identity.publicKeyText()},
                                                     {peer.id, {}, peer.identity.publicKeyText()}};
        runTask(extras.send(payload, kind, message, both, device.identity));
    }
};

class AccountInboxTest : public ::testing::Test {
protected:
    // The devices are already built as members at this point; here the relay learns of them. A
    // further device has to be registered by the test that creates it.
    void SetUp() override
    {
        for (const Device* d : {&alice, &bob})
            relay.addDevice(d->configuration);
    }

    // Opens each message of a page in page order, with the reader's identity and the sender's
    // public key. It takes a single sender, so it suits only pages whose messages all come from
    // that one device.
    std::vector<QString> opened(const InboxPage& page, const Device& reader, const TestDevice& sender) const
    {
        std::vector<QString> texts;
        for (const auto& stored : page.messages)
            texts.push_back(
                stored.envelope
                    .open(reader.device.id, reader.device.identity, sender.id, sender.identity.publicKeyText())
                    .text);
        return texts;
    }

    // The relay, the clock and the two test devices must stay above `alice` and `bob`, whose
    // initialisers use them. Members are destroyed in reverse order, so the devices also go before
    // the relay and the clock they were given.
    TestRelay relay;
    ManualClock clock;
    // The qualified name is needed: inside the fixture, plain `alice` and `bob` find the members
    // declared below, not the functions that make the test devices.
    const TestDevice a = parlume::testing::alice();
    const TestDevice b = parlume::testing::bob();
    Device alice{a, b, relay.address(), clock};
    Device bob{b, a, relay.address(), clock};
};

// Four fetches follow one conversation: a bare one, a quiet one, one after a read receipt and one
// after a new message. Each starts from the cursors the previous one left, so the steps cannot be
// reordered.
TEST_F(AccountInboxTest, MessagesAndUnreadMarkersReachTheOtherDeviceAndTheCursorsMovePastThem)
{
    const auto first = bob.send(a, QStringLiteral("Salut !"));
    const auto second = bob.send(a, QStringLiteral("Tu es là ?"));

    // The synchronisation's first fetch is a bare GET.
    const InboxPage page = alice.fetch({});
    EXPECT_EQ(opened(page, alice, b), (std::vector{QStringLiteral("Salut !"), QStringLiteral("Tu es là ?")}));
    ASSERT_TRUE(page.unread);
    ASSERT_EQ(page.unread->size(), 2u);
    EXPECT_EQ(page.unread->at(0).chat, b.id);
    EXPECT_EQ(page.unread->at(0).id, first.id);
    EXPECT_EQ(page.unread->at(1).id, second.id);
    // A marker carries the same sequence as the message it stands for, which ties the two lists of
    // the page together.
    EXPECT_EQ(page.unread->at(1).sequence, page.messages.at(1).sequence);
    ASSERT_TRUE(page.unreadRevision);
    EXPECT_EQ(page.previewReceipt(b.id), std::nullopt) << "Alice has sent nothing yet";
    // The last recorded request is the fetch only because nothing else has been sent since.
    // Default parameters must add no item to the query.
    const auto bare = relay.requests().back();
    EXPECT_TRUE(bare.query.empty());

    // Nothing new: no message, and no unread list while its revision stands.
    const InboxPage quiet = alice.fetch(alice.next());
    EXPECT_TRUE(quiet.messages.empty());
    EXPECT_TRUE(quiet.changes.empty());
    // This looks at the list, not at the revision: `fetch()` fills in the earlier revision when
    // the answer has none, so the revision would be present either way.
    EXPECT_FALSE(quiet.unread);
    EXPECT_EQ(quiet.cursor, page.cursor);

    // Reading the first message moves the unread revision; only the second stays unread.
    runTask(alice.client.sendReceipts({page.messages.at(0).sequence}, true));
    const InboxPage afterReading = alice.fetch(alice.next());
    ASSERT_TRUE(afterReading.unread);
    // Revisions are compared only for being different; nothing here relies on their form or order.
    EXPECT_NE(afterReading.unreadRevision, page.unreadRevision);
    ASSERT_EQ(afterReading.unread->size(), 1u);
    EXPECT_EQ(afterReading.unread->at(0).id, second.id);

    // Only what is new comes with the next message.
    bob.send(a, QStringLiteral("Réponds !"));
    // A copy taken before the fetch, which replaces `alice.last`. The request checked below was
    // built from these older cursors, not from those of the page it brought.
    const InboxPage previous = alice.last;
    ASSERT_TRUE(previous.reactionCursor);
    const InboxPage third = alice.fetch(alice.next());
    EXPECT_EQ(opened(third, alice, b), std::vector{QStringLiteral("Réponds !")});
    EXPECT_GT(third.cursor, page.cursor);
    // The records are held in a named variable so that both reverse iterators belong to the same
    // sequence and stay valid for the checks that follow. Searching from the end finds the latest
    // inbox request.
    const auto recorded = relay.requests();
    const auto asked =
        std::find_if(recorded.rbegin(), recorded.rend(), [](const auto& r) { return r.path == "/v1/inbox"; });
    EXPECT_EQ(asked->query.find("after")->second, std::to_string(previous.cursor));
    EXPECT_EQ(asked->query.find("changed")->second, std::to_string(previous.changeCursor));
    // The reaction cursor travels in a header, while the message and change cursors are items of
    // the query.
    EXPECT_EQ(asked->header("X-Zelvochat-Reaction-Cursor"), std::to_string(*previous.reactionCursor));
}

// A device that has read none of thousands of messages gets all their markers in each unread
// list. Such an answer is decoded on a pool thread: it comes whole and in order, with the rest of
// its page, and a damaged one fails as a short one does.
TEST_F(AccountInboxTest, AnUnreadListOfThousandsComesWholeAndADamagedOneFails)
{
    // One real message gives the list a genuine first marker. With the 2000 added ones that makes
    // 2001, and the added sequences run from 1000 to 1000 + 1999 = 2999.
    const auto first = bob.send(a, QStringLiteral("Le premier de beaucoup"));
    // Works on any JSON array, so it serves both the list inside a page and the bare array that
    // answers `fetchUnread`.
    const auto addMany = [&](nlohmann::json& list) {
        for (int i = 0; i < 2000; ++i)
            list.push_back({{"chat", uuidText(b.id).toStdString()},
                            {"id", uuidText(QUuid::createUuid()).toStdString()},
                            {"sequence", 1000 + i}});
    };
    relay.tamperNextAnswer("/v1/inbox", [&](nlohmann::json& page) { addMany(page.at("unread")); });
    const InboxPage page = alice.fetch({});
    EXPECT_EQ(opened(page, alice, b), std::vector{QStringLiteral("Le premier de beaucoup")});
    ASSERT_TRUE(page.unread);
    ASSERT_EQ(page.unread->size(), 2001u);
    EXPECT_EQ(page.unread->front().id, first.id);
    EXPECT_EQ(page.unread->back().sequence, 2999);

    // Here the whole answer is the list, so `addMany` is passed as it is; the page fetch above had
    // to reach into "unread" first.
    relay.tamperNextAnswer("/v1/inbox", addMany);
    const auto unread = runTask(InboxPage::fetchUnread(alice.configuration));
    ASSERT_EQ(unread.size(), 2001u);
    EXPECT_EQ(unread.front().id, first.id);

    // Only the very last marker is damaged, its sequence being a word instead of a number.
    // Everything before it decodes, so the call must throw instead of returning the part that was
    // readable.
    relay.tamperNextAnswer("/v1/inbox", [&](nlohmann::json& list) {
        addMany(list);
        list.back()["sequence"] = "trois mille";
    });
    EXPECT_THROW(runTask(InboxPage::fetchUnread(alice.configuration)), DecodingError);
}

// Three unread messages take three different paths: one stays untouched, one gains a lifetime and
// then expires, one is withdrawn. The expected list shrinks from three markers to two, then to
// one.
TEST_F(AccountInboxTest, TheUnreadListFollowsNewLifetimesDeletionsAndExpiries)
{
    const auto lasting = bob.send(a, QStringLiteral("Garde-moi"));
    const auto brief = bob.send(a, QStringLiteral("Bientôt parti"));
    const auto withdrawn = bob.send(a, QStringLiteral("Oups"));
    // Gives `alice.last` the revision that the first call of the helper below compares against.
    alice.fetch({});
    // Each change of what is unread moves the revision and brings the list, with what is left.
    const auto unreadAfter = [&](const std::function<void()>& change) {
        // Has to be read before the fetch, which overwrites `alice.last`.
        const auto revision = alice.last.unreadRevision;
        change();
        const InboxPage page = alice.fetch(alice.next());
        EXPECT_NE(page.unreadRevision, revision);
        std::vector<std::pair<QUuid, std::optional<std::int64_t>>> left;
        // If the answer brought no list, the loop sees an empty one, and the comparison at the
        // call fails without an absent value being read.
        for (const auto& marker : page.unread.value_or(std::vector<InboxPage::Unread>{}))
            left.emplace_back(marker.id, marker.expires);
        return left;
    };
    // Taken from the relay's time, not from the `ManualClock` given to the clients, and before the
    // change, so that the expiry in the marker can be compared exactly.
    const std::int64_t inAMinute = relay.now() + 60;
    // A new lifetime does not make a message read: its marker keeps its place in the list and only
    // gains an expiry.
    EXPECT_EQ(unreadAfter([&] { runTask(bob.client.changeMessage(brief.id, MessageLifetime::oneMinute)); }),
              (std::vector<std::pair<QUuid, std::optional<std::int64_t>>>{
                  {lasting.id, std::nullopt}, {brief.id, inAMinute}, {withdrawn.id, std::nullopt}}));
    // Called without a lifetime, `changeMessage` withdraws the message, and its marker goes with
    // it.
    EXPECT_EQ(unreadAfter([&] { runTask(bob.client.changeMessage(withdrawn.id)); }),
              (std::vector<std::pair<QUuid, std::optional<std::int64_t>>>{{lasting.id, std::nullopt},
                                                                          {brief.id, inAMinute}}));
    // The lifetime is 60 seconds, so 61 is just past it. No device sends anything here: the
    // passing of time alone must move the revision.
    EXPECT_EQ(unreadAfter([&] { relay.advanceNow(61); }),
              (std::vector<std::pair<QUuid, std::optional<std::int64_t>>>{{lasting.id, std::nullopt}}));
    EXPECT_FALSE(alice.fetch(alice.next()).unread) << "nothing changed";
}

// Bob uses bare fetches throughout, so each one reports the receipt as it stands, whatever cursors
// he had before.
TEST_F(AccountInboxTest, ThePreviewReceiptFollowsTheSendersLatestMessage)
{
    bob.send(a, QStringLiteral("Un"));
    bob.send(a, QStringLiteral("Deux"));
    const InboxPage received = alice.fetch({});
    const std::int64_t latest = received.messages.at(1).sequence;

    EXPECT_EQ(bob.fetch({}).previewReceipt(a.id), (PreviewReceipt{latest, PreviewReceipt::Status::sent}));
    // With `false` the receipt says delivered, with `true` read. Only the latest message is named
    // in either call, which matters once it has been deleted.
    runTask(alice.client.sendReceipts({latest}, false));
    EXPECT_EQ(bob.fetch({}).previewReceipt(a.id), (PreviewReceipt{latest, PreviewReceipt::Status::delivered}));
    runTask(alice.client.sendReceipts({latest}, true));
    EXPECT_EQ(bob.fetch({}).previewReceipt(a.id), (PreviewReceipt{latest, PreviewReceipt::Status::read}));

    // Deleted, the latest gives way to the one before it; expired, that one to none.
    runTask(bob.client.changeMessage(received.messages.at(1).envelope.id));
    const std::int64_t first = received.messages.at(0).sequence;
    // Alice fetched both messages but sent receipts for the second alone, so the first still
    // counts as sent. Fetching a message is not enough to mark it delivered.
    EXPECT_EQ(bob.fetch({}).previewReceipt(a.id), (PreviewReceipt{first, PreviewReceipt::Status::sent}));
    runTask(bob.client.changeMessage(received.messages.at(0).envelope.id, MessageLifetime::oneMinute));
    // A running lifetime leaves the receipt as it is; it disappears only when the message expires,
    // 61 seconds later.
    EXPECT_EQ(bob.fetch({}).previewReceipt(a.id), (PreviewReceipt{first, PreviewReceipt::Status::sent}));
    relay.advanceNow(61);
    EXPECT_EQ(bob.fetch({}).previewReceipt(a.id), std::nullopt);
}

TEST_F(AccountInboxTest, AHeldFetchAnswersAsSoonAsThePeerSends)
{
    alice.fetch({});
    // The first fetch with cursors brings the group summary at once; the next one has nothing to
    // wait for but news.
    alice.fetch(alice.next());
    // Starts the fetch without waiting for its end, so that the test can go on to send while the
    // relay holds the request.
    Started<InboxPage> held(InboxPage::fetch(alice.configuration, alice.next(true)));
    // The message must not leave before the relay is holding the request. Otherwise the fetch
    // could find it already stored and answer at once, and the test would no longer show that a
    // held request is woken.
    ASSERT_TRUE(processEventsUntil([&] { return relay.seeding().waitingRequests() == 1; }));
    EXPECT_FALSE(held.done());

    bob.send(a, QStringLiteral("Réveille-toi"));
    // This page comes straight from `InboxPage::fetch`, so `alice.last` keeps its earlier cursors.
    const InboxPage page = held.finish();
    EXPECT_EQ(opened(page, alice, b), std::vector{QStringLiteral("Réveille-toi")});
    const auto recorded = relay.requests();
    // The path alone is not enough to pick the request out: the two fetches made beforehand used
    // it too, but did not ask to wait.
    const auto asked = std::find_if(recorded.rbegin(), recorded.rend(),
                                    [](const auto& r) { return r.path == "/v1/inbox" && r.query.contains("wait"); });
    ASSERT_NE(asked, recorded.rend());
    EXPECT_EQ(asked->query.find("wait")->second, "1");
}

// One page can carry news of several kinds, each past its own cursor. Alice's fetch must bring the
// two changes and the edit, and Bob's the reaction, with no message delivered a second time.
TEST_F(AccountInboxTest, ChangesEditsAndReactionsComePastTheirOwnCursors)
{
    const auto kept = bob.send(a, QStringLiteral("Rendez-vous à 18 h"));
    const auto withdrawn = bob.send(a, QStringLiteral("Oups"));
    const InboxPage first = alice.fetch({});
    // Bob needs cursors of his own before Alice reacts. The bare fetch sets the first ones, and
    // the second asks with everything `next()` adds, reactions included.
    bob.fetch({});
    bob.fetch(bob.next());

    bob.sendExtra(QStringLiteral("Rendez-vous à 19 h"), MessageExtra::Kind::edit, kept.id, a);
    alice.sendExtra(QStringLiteral("👍"), MessageExtra::Kind::reaction, kept.id, b);
    // Reactions travel in their dark skin tone.
    const QString darkThumb = QStringLiteral("👍🏿");
    // The withdrawal is sent before the new lifetime, and the changes are expected in that same
    // order below.
    runTask(bob.client.changeMessage(withdrawn.id));
    runTask(bob.client.changeMessage(kept.id, MessageLifetime::oneDay));

    const InboxPage changed = alice.fetch(alice.next());
    EXPECT_TRUE(changed.messages.empty());
    ASSERT_EQ(changed.changes.size(), 2u);
    EXPECT_EQ(changed.changes[0], (InboxPage::Change{withdrawn.id, true, std::nullopt}));
    EXPECT_EQ(changed.changes[1].id, kept.id);
    EXPECT_FALSE(changed.changes[1].removed);
    // One day is 86,400 seconds, counted from the relay's time.
    EXPECT_EQ(changed.changes[1].expiresAt, relay.now() + 86'400);
    EXPECT_GT(changed.changeCursor, first.changeCursor);
    ASSERT_TRUE(changed.previewEdits);
    ASSERT_EQ(changed.previewEdits->size(), 1u);
    // The edit is still sealed when it arrives in the page. Alice opens it with her identity and
    // Bob's public key, as she would one of his messages.
    EXPECT_EQ(changed.previewEdits->at(0).openInDirectConversation(a.id, a.identity, b.id, b.identity.publicKeyText()),
              QStringLiteral("Rendez-vous à 19 h"));

    // Bob sees Alice's reaction on his message, with the conversation and the message's place.
    const InboxPage reacted = bob.fetch(bob.next());
    ASSERT_TRUE(reacted.reactions);
    ASSERT_EQ(reacted.reactions->size(), 1u);
    const InboxPage::Reaction& reaction = reacted.reactions->at(0);
    EXPECT_EQ(reaction.chat, a.id);
    EXPECT_FALSE(reaction.group);
    // Both devices know the message by the same sequence: the number in Bob's reaction is compared
    // with the one from Alice's first page.
    EXPECT_EQ(reaction.messageSequence, first.messages.at(0).sequence);
    // The reaction was sent before the message got its lifetime, yet it carries the message's
    // expiry: it follows the message as it stands when fetched.
    EXPECT_EQ(reaction.expiresAt, relay.now() + 86'400);
    EXPECT_EQ(reaction.extra.kind, MessageExtra::Kind::reaction);
    EXPECT_EQ(reaction.extra.message, kept.id);
    EXPECT_EQ(reaction.extra.openInDirectConversation(b.id, b.identity, a.id, a.identity.publicKeyText()), darkThumb);
    ASSERT_TRUE(reacted.reactionCursor);
    // The cursor lands on the sequence of the newest reaction delivered, so the next request asks
    // only for later ones.
    EXPECT_EQ(*reacted.reactionCursor, reaction.extra.sequence);

    // Past both cursors nothing comes again.
    const InboxPage again = bob.fetch(bob.next());
    // Reactions and edits were asked for, so these lists are present and empty, not absent;
    // dereferencing them relies on that.
    EXPECT_TRUE(again.reactions->empty());
    EXPECT_TRUE(again.changes.empty());
    EXPECT_TRUE(again.previewEdits->empty());
}

// The summary lists the device's own groups, each with a revision that moves when the group
// changes (here a message in its thread); a group the device is not in is never listed.
TEST_F(AccountInboxTest, TheGroupSummaryListsTheDevicesGroupsAndMovesWithEachChange)
{
    const InboxPage first = alice.fetch({.groupRevision = QStringLiteral("start")});
    ASSERT_TRUE(first.groupSync);
    EXPECT_EQ(first.groupSync->revision, QString::fromStdString(relay.seeding().groupRevision(a.id)));
    EXPECT_TRUE(first.groupSync->groups.empty());

    // Fetched without the device, whose `fetch()` would copy the earlier summary into the page and
    // hide that none came.
    EXPECT_FALSE(runTask(InboxPage::fetch(alice.configuration, alice.next())).groupSync)
        << "the same revision brings no summary";

    const QUuid group = QUuid::createUuid();
    const QUuid others = QUuid::createUuid();
    relay.seeding().addGroup(group, {a.id, b.id});
    relay.seeding().addGroup(others, {b.id, carol().id});
    // The summary names groups by their id in lower case and without braces, so the key is built
    // the same way for the lookups.
    const QString key = group.toString(QUuid::WithoutBraces).toLower();
    const InboxPage joined = alice.fetch(alice.next());
    ASSERT_TRUE(joined.groupSync);
    // Comparing the whole map also shows that the group of Bob and Carol is left out. A group with
    // nothing in its thread yet has revision "0".
    EXPECT_EQ(joined.groupSync->groups, (std::map<QString, QString>{{key, QStringLiteral("0")}}));

    const QUuid id = QUuid::createUuid();
    // One packet for each member, the sender included, all under the message's id. The box is an
    // empty object because this test never opens the message; only the group's revision matters.
    const auto packet = [&](const TestDevice& to) {
        return nlohmann::json{{"id", uuidText(id).toStdString()},
                              {"sender", uuidText(a.id).toStdString()},
                              {"recipient", uuidText(to.id).toStdString()},
                              {"box", nlohmann::json::object()}};
    };
    const nlohmann::json send{{"action", "send"},
                              {"id", uuidText(id).toStdString()},
                              {"attachment", false},
                              {"packets", nlohmann::json::array({packet(a), packet(b)})}};
    // Posted as a plain HTTP request with Alice's token, not through a client.
    const auto posted = HttpProbe::exchange(
        relay.port(), "POST", "/v1/group-thread?group=" + uuidText(group).toStdString(),
        {{"Authorization", "Bearer " + a.token.toStdString()}, {"Content-Type", "application/json"}}, send.dump());
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200);
    // Another direct fetch: a summary found here can only have come with this answer.
    const InboxPage moved = runTask(InboxPage::fetch(alice.configuration, alice.next()));
    ASSERT_TRUE(moved.groupSync);
    ASSERT_EQ(moved.groupSync->groups.size(), 1u);
    EXPECT_NE(moved.groupSync->groups.at(key), QStringLiteral("0"));
    EXPECT_NE(moved.groupSync->revision, joined.groupSync->revision);
}

TEST_F(AccountInboxTest, ConversationsOfSeveralPeersShareOneCursor)
{
    const TestDevice c = carol();
    Device carolDevice{c, a, relay.address(), clock};
    // `SetUp` registers only Alice and Bob, so Carol has to be added before she sends.
    relay.addDevice(carolDevice.configuration);

    bob.send(a, QStringLiteral("De Bob"));
    carolDevice.send(a, QStringLiteral("De Carol"));
    const InboxPage page = alice.fetch({});
    ASSERT_EQ(page.messages.size(), 2u);
    // Sets, because the test is about who wrote and not about whose message comes first.
    std::set<QUuid> chats;
    for (const auto& marker : *page.unread)
        chats.insert(marker.chat);
    EXPECT_EQ(chats, (std::set<QUuid>{b.id, c.id}));

    bob.send(a, QStringLiteral("Encore Bob"));
    carolDevice.send(a, QStringLiteral("Encore Carol"));
    const InboxPage next = alice.fetch(alice.next());
    std::set<QUuid> senders;
    for (const auto& stored : next.messages)
        senders.insert(stored.envelope.sender);
    // The count matters beside the set: a page that repeated the two earlier messages would hold
    // the same two senders, but four messages.
    EXPECT_EQ(next.messages.size(), 2u);
    EXPECT_EQ(senders, (std::set<QUuid>{b.id, c.id}));
}

TEST_F(AccountInboxTest, LookupsFindTheConversationOfAMessage)
{
    const auto sent = bob.send(a, QStringLiteral("Ouvre-moi"));
    EXPECT_EQ(runTask(InboxPage::destination(sent.id, alice.configuration)), b.id);

    const auto notification = runTask(InboxPage::notificationMessage(sent.id, alice.configuration));
    // Unlike `destination`, this lookup brings the message itself along with its conversation,
    // still sealed and ready to open.
    EXPECT_EQ(notification.chat, b.id);
    ASSERT_TRUE(notification.direct);
    EXPECT_EQ(notification.direct->envelope.open(a.id, a.identity, b.id, b.identity.publicKeyText()).text,
              QStringLiteral("Ouvre-moi"));

    // A relay that refuses the lookup: the unread markers still name the conversation.
    relay.failNext("GET", "/v1/inbox", 404, 1, {{"message", uuidText(sent.id).toStdString()}});
    // The refusal is tied to the query item naming this message, so the request for the unread
    // markers that follows is still answered.
    EXPECT_EQ(runTask(InboxPage::destination(sent.id, alice.configuration)), b.id);
    // A message of nobody's: the relay knows nothing and neither do the markers.
    EXPECT_EQ(runTask(InboxPage::destination(QUuid::createUuid(), alice.configuration)), std::nullopt);
}

TEST_F(AccountInboxTest, MissedCallsAndRefusedTokens)
{
    // The two times lie on either side of the relay's present, one a minute before it and the
    // other an hour after.
    const MissedCall call{QUuid::createUuid(), b.id, relay.now() - 60, relay.now() + 3600};
    relay.seeding().addMissedCall(a.id, call);
    const InboxPage page = alice.fetch({});
    EXPECT_EQ(page.missedCalls, std::vector{call});

    // A copy in which only the token changes, so the 401 can have no other cause, and Alice's own
    // configuration stays usable.
    RelayConfiguration stranger = alice.configuration;
    stranger.token = QStringLiteral("strangerTokenSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS");
    expectRelayStatus(401, [&] { runTask(InboxPage::fetch(stranger)); });
}

} // namespace
