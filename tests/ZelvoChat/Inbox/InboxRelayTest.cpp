// Two devices on the loopback relay: Alice writes, Bob's inbox takes her messages in from the
// account inbox, announces them, stores them and acknowledges them; and the reactions Alice
// places on Bob's messages.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "InboxLoopFixture.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationDirectory;
using zelvo::InboxNotifications;
using zelvo::InboxReactions;
using zelvo::InboxReadMarking;
using zelvo::InboxSelection;

namespace {

class InboxRelayTest : public ::testing::Test, public InboxOnRelay {
protected:
    const TestDevice a = alice();
    const TestDevice b = bob();

    void SetUp() override
    {
        startOnRelay(b, {a}, QStringLiteral("inbox-test"), 'h');
        // A fatal assertion inside startOnRelay leaves only that function. Without this check
        // SetUp would go on and use an inbox that may not have been created.
        if (HasFatalFailure()) return;
        inbox->unreadState().load(bobsAccount());
        // Assigned after the load, so each test starts from an empty unread state whatever the
        // load put there.
        inbox->unreadState().state() = InboxNotifications::State{};
    }

    void TearDown() override
    {
        // The inbox goes first, and the events still queued are run while the fixture's relay and
        // directory exist. Left to the destructors, such work could run after what it uses is
        // gone.
        inbox.reset();
        drainEvents();
    }

    RelayConfiguration bobsAccount() const { return account(); }

    // Sends straight through a relay client, so Bob's inbox learns nothing until a test fetches a
    // page. The returned envelope id is the id the message later has in previews and
    // notifications.
    QUuid aliceSends(const QString& text)
    {
        auto envelope = a.text(b, text);
        runTask(RelayClient(a.configurationWith(b, relay.address()), clock).send(envelope));
        return envelope.id;
    }

    // With noWait the relay answers at once even if there is nothing after the given sequence, so
    // a test does not hang on an empty page.
    InboxPage fetch(std::int64_t after = 0)
    {
        return runTask(InboxPage::fetch(bobsAccount(), {.after = after, .unreadRevision = QString(), .noWait = true}));
    }

    // One intake step as the synchronisation loop runs it, with the page's unread list.
    InboxPage takeIn(bool notify = true, std::int64_t after = 0)
    {
        InboxPage page = fetch(after);
        // No value and an empty set mean different things: without a value the page carried no
        // unread list, while an empty set says that nothing is unread.
        std::optional<std::set<QUuid>> unreadIDs;
        if (page.unread) {
            unreadIDs.emplace();
            for (const auto& marker : *page.unread)
                unreadIDs->insert(marker.id);
        }
        // The steps keep this order: messages are taken in, expired entries are pruned, and then
        // the state is committed. Events are drained last, so that checks made after the return
        // see what the intake queued.
        runTask(inbox->receiveDirectMessages(page.messages, *directory, b.id, notify, unreadIDs));
        inbox->pruneExpired();
        inbox->commitState();
        drainEvents();
        return page;
    }

    // The sequences of every delivery-receipt request Bob made, request by request.
    std::vector<std::vector<std::int64_t>> receiptRequests() const
    {
        std::vector<std::vector<std::int64_t>> sent;
        for (const auto& request : relay.requests())
            if (request.method == "POST" && request.path == "/v1/receipt")
                sent.push_back(nlohmann::json::parse(request.body).at("sequences").get<std::vector<std::int64_t>>());
        return sent;
    }
};

} // namespace

TEST_F(InboxRelayTest, BobsIntakeOfAlicesMessagesPreviewsCountsNotifiesStoresAndAcknowledges)
{
    // Bob's own message is in the same page, which is why three messages arrive. It must be stored
    // with the others, but neither counted, announced nor acknowledged.
    runTask(RelayClient(b.configurationWith(a, relay.address()), clock).send(b.text(a, QStringLiteral("Coucou"))));
    const QUuid first = aliceSends(QStringLiteral("Bonjour Bob"));
    const QUuid second = aliceSends(QStringLiteral("Tu viens ce soir ?"));

    const InboxPage page = takeIn();
    ASSERT_EQ(page.messages.size(), 3u);

    const auto& preview = inbox->previewList().previews().at(a.id);
    // The preview is the later of Alice's messages and the earlier text the one before it. Bob's
    // "Coucou", sent first, appears in neither line.
    EXPECT_EQ(preview.id, second);
    EXPECT_EQ(preview.text, QStringLiteral("Tu viens ce soir ?"));
    ASSERT_TRUE(preview.earlierText);
    EXPECT_EQ(preview.earlierText->id, first);

    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 2);
    EXPECT_EQ(badge.current(), 2);
    ASSERT_EQ(center.posted.size(), 2);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Alice"));
    // Notifications are posted in the order of the messages, so index 1 is the second one, and its
    // identifier is the message id.
    EXPECT_EQ(center.posted[1].body, QStringLiteral("Tu viens ce soir ?"));
    EXPECT_EQ(center.posted[1].identifier, uuidText(second));

    const auto stored = runTask(threads->restoreThread(a.id, 0));
    ASSERT_TRUE(stored);
    // The stored thread holds all three messages, while the unread count just checked is two.
    EXPECT_EQ(stored->orderedMessages.size(), 3u);

    // Only Alice's two messages are acknowledged, in one request, lowest first.
    runTask(inbox->readMarking().sendPendingReceipts(*directory));
    EXPECT_TRUE(inbox->readMarking().pendingReceipts().empty());
    // Asked from Alice's side, to show that the relay really holds the receipts. The false selects
    // delivery receipts; the test on read receipts passes true.
    const auto delivered = runTask(RelayClient(a.configurationWith(b, relay.address()), clock).receipts(0, false));
    EXPECT_EQ(delivered.size(), 2u);
    ASSERT_EQ(receiptRequests().size(), 1u);
    EXPECT_TRUE(std::ranges::is_sorted(receiptRequests()[0]));

    // The same page again lists each message once, and the decision runs again.
    takeIn();
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 2);
    EXPECT_EQ(center.posted.size(), 4);
}

TEST_F(InboxRelayTest, AMutedConversationCountsButIsNotNotified)
{
    runTask(directory->mutes().setMute(0, a.id));
    // Makes sure the mute is in force before the message arrives. Otherwise a missing notification
    // would prove nothing.
    ASSERT_TRUE(directory->mutes().mutedUntil(a.id, date));
    aliceSends(QStringLiteral("Réunion à 10 h"));
    takeIn();
    EXPECT_EQ(inbox->unreadState().counts().at(a.id), 1);
    EXPECT_TRUE(center.posted.isEmpty());
}

TEST_F(InboxRelayTest, AReadAheadMarkIsConsumedByTheIntake)
{
    aliceSends(QStringLiteral("Déjà lu ailleurs"));
    // The page is fetched but not yet taken in, which gives the test the sequence while the inbox
    // does not know the message.
    const InboxPage page = fetch();
    ASSERT_EQ(page.messages.size(), 1u);
    // Nothing is listed under this sequence yet, so the mark is kept as read ahead until the
    // message arrives.
    inbox->readMarking().markRead(a.id, {page.messages[0].sequence}, false);
    ASSERT_TRUE(inbox->readMarking().readAhead().contains(a.id));

    // No unread set is passed, so the relay's list plays no part: the read-ahead mark alone keeps
    // the message out of the count and the notifications.
    runTask(inbox->receiveDirectMessages(page.messages, *directory, b.id, true, std::nullopt));
    inbox->commitState();
    EXPECT_TRUE(inbox->readMarking().readAhead().empty());
    EXPECT_TRUE(inbox->unreadState().counts().empty());
    EXPECT_TRUE(center.posted.isEmpty());
    EXPECT_EQ(inbox->readMarking().pendingReceipts().at(a.id).size(), 1u) << "its delivery is still acknowledged";

    // Without notifying, nothing is counted and a read-ahead mark stays.
    inbox->readMarking().markRead(a.id, {page.messages[0].sequence}, false);
    // The same page with notify off. The mark must survive, because this intake counts nothing the
    // mark could have been used against.
    runTask(inbox->receiveDirectMessages(page.messages, *directory, b.id, false, std::nullopt));
    EXPECT_TRUE(inbox->readMarking().readAhead().contains(a.id));
}

TEST_F(InboxRelayTest, AResynchronisationOvertakenByALocalReadChangesNothing)
{
    aliceSends(QStringLiteral("Un"));
    aliceSends(QStringLiteral("Deux"));
    const InboxPage page = takeIn();
    ASSERT_EQ(inbox->readMarking().unreadSequences(a.id).size(), 2u);

    // The relay's answer is made before the local read below but delivered after it, so it still
    // lists the first message as unread. That is the race this test is about.
    relay.holdNext("GET", "/v1/inbox", TestRelay::HoldPoint::storedUnanswered);
    // Started lets the resynchronisation run beside the test. Waiting for it here would block,
    // since its answer is held.
    Started<bool> resync(inbox->resyncUnread(bobsAccount(), *directory));
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    inbox->readMarking().markRead(a.id, {page.messages[0].sequence}, false);
    relay.release();
    // False reports that the answer was thrown away. Had it been applied, the first message would
    // be unread again; only the second one is left.
    EXPECT_FALSE(resync.finish());
    EXPECT_EQ(inbox->readMarking().unreadSequences(a.id), std::set<std::int64_t>{page.messages[1].sequence});

    // Undisturbed, the relay's markers replace the lists (Bob sent no read receipt: both unread).
    EXPECT_TRUE(runTask(inbox->resyncUnread(bobsAccount(), *directory)));
    EXPECT_EQ(inbox->readMarking().unreadSequences(a.id).size(), 2u);
}

TEST_F(InboxRelayTest, DeliveryReceiptsGoAHundredAtATimeLowestFirstAndSurviveAFailure)
{
    // 150 is more than one receipt request may carry, so the sending has to be split, and more
    // than the relay puts in one page, so the intake needs two steps.
    for (int i = 0; i < 150; ++i)
        aliceSends(QStringLiteral("Message %1").arg(i));
    // The relay answers a page of them at a time: the rest comes after the first page's cursor.
    takeIn(false, takeIn(false).cursor);
    ASSERT_EQ(inbox->readMarking().pendingReceipts().at(a.id).size(), 150u);
    // Copied before anything is sent, because the pending set is emptied by the successful calls.
    // Its ascending order gives the expected split.
    const std::vector<std::int64_t> all(inbox->readMarking().pendingReceipts().at(a.id).begin(),
                                        inbox->readMarking().pendingReceipts().at(a.id).end());

    relay.failNext("POST", "/v1/receipt", 500);
    runOnClock(inbox->readMarking().sendPendingReceipts(*directory), clock);
    // A refused request removes nothing from the pending set, so a later call can send the same
    // sequences again.
    EXPECT_EQ(inbox->readMarking().pendingReceipts().at(a.id).size(), 150u);

    // Forgets the failed attempt, so that the requests counted below are the two that follow.
    relay.clearRecords();
    // One call sends at most one batch for this conversation: the first takes 100 of the 150 and
    // leaves 50, which the second takes.
    runOnClock(inbox->readMarking().sendPendingReceipts(*directory), clock);
    runOnClock(inbox->readMarking().sendPendingReceipts(*directory), clock);
    const auto sent = receiptRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::vector<std::int64_t>(all.begin(), all.begin() + 100));
    EXPECT_EQ(sent[1], std::vector<std::int64_t>(all.begin() + 100, all.end()));
    EXPECT_TRUE(inbox->readMarking().pendingReceipts().empty());
}

TEST_F(InboxRelayTest, RemovedAndStrangersMessagesLeaveNoTrace)
{
    const QUuid removed = aliceSends(QStringLiteral("Avant l’effacement"));
    const InboxPage before = fetch();
    // The removal mark sits exactly on the first message's sequence. That sequence counts as
    // removed, and the next message lies above it and is kept.
    directory->presentations().markRemoved(a.id, before.messages[0].sequence, now());
    const QUuid kept = aliceSends(QStringLiteral("Après"));
    const TestDevice c = carol();
    // Carol can reach the relay, but Bob's inbox was started with Alice as its one contact, so her
    // message comes from a conversation he does not have.
    relay.addDevice(c.configuration(relay.address()));
    runTask(RelayClient(c.configurationWith(b, relay.address()), clock).send(c.text(b, QStringLiteral("Inconnue"))));

    // Starts from sequence 0, so the removed message and Carol's are in the page and have to be
    // filtered by the intake itself.
    takeIn();
    EXPECT_EQ(inbox->previewList().previews().size(), 1u);
    EXPECT_EQ(inbox->previewList().previews().at(a.id).id, kept);
    EXPECT_EQ(inbox->unreadState().counts(), (std::map<QUuid, qint64>{{a.id, 1}}));
    // One receipt, for the kept message: the removed one is not acknowledged either.
    EXPECT_EQ(inbox->readMarking().pendingReceipts().at(a.id).size(), 1u);
    EXPECT_FALSE(inbox->readMarking().pendingReceipts().contains(c.id));
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_NE(center.posted[0].identifier, uuidText(removed));
}

TEST_F(InboxRelayTest, TheRelaysMarkersReplaceTheUnreadListsOfKnownConversations)
{
    const QUuid first = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    InboxNotifications::State state;
    // Two entries that will fare differently: the first is also among the new markers, the other
    // is not.
    state.unread[a.id] = {{first, 4, std::nullopt}, {gone, 5, std::nullopt}};
    inbox->unreadState().state() = state;
    // Everything up to sequence 3 counts as removed, which decides the first marker below.
    directory->presentations().markRemoved(a.id, 3, now());

    const QUuid stranger = carol().id;
    // Of the four markers, sequence 3 falls to the removal and 9 belongs to an unknown
    // conversation. Sequence 4 is kept and takes the new expiry, and 6 is added. The old 5 has no
    // marker and disappears.
    inbox->replaceUnread({{a.id, QUuid::createUuid(), 3, std::nullopt},
                          {stranger, QUuid::createUuid(), 9, std::nullopt},
                          {a.id, first, 4, now() + 60},
                          {a.id, QUuid::createUuid(), 6, std::nullopt}},
                         *directory);
    EXPECT_EQ(inbox->readMarking().unreadSequences(a.id), (std::set<std::int64_t>{4, 6}));
    EXPECT_FALSE(inbox->unreadState().state()->unread.contains(stranger));
    EXPECT_EQ(inbox->unreadState().state()->unread.at(a.id)[0].expires, now() + 60);
    // The entry that disappeared has its delivered notification withdrawn. The one that stayed
    // must not be touched, hence the comparison with the whole list.
    EXPECT_EQ(center.removedDelivered, QStringList{uuidText(gone)});
}

TEST_F(InboxRelayTest, MissedCallsKeepTheFirstPerPeerAfterItsRemoval)
{
    const auto call = [&](std::optional<QUuid> peer, std::int64_t at) {
        return MissedCall{QUuid::createUuid(), peer, at, at + 3600};
    };
    const auto first = call(a.id, now() - 10);
    // Alice has two calls, and the one listed first, ten seconds old, is kept. The call without a
    // peer belongs to no conversation and is left out.
    inbox->calls().applyMissedCalls(std::vector{first, call(a.id, now()), call(std::nullopt, now())}, *directory);
    EXPECT_EQ(inbox->calls().missedCalls(), (std::map<QUuid, MissedCall>{{a.id, first}}));
    // A missing list leaves what is shown, while the empty list at the end of the test clears it.
    // The two must not be treated alike.
    inbox->calls().applyMissedCalls(std::nullopt, *directory);
    EXPECT_EQ(inbox->calls().missedCalls().size(), 1u) << "a page without the list changes nothing";

    // Here the time of the removal decides, not the sequence. A call at now - 10 falls on the mark
    // and is dropped; one a second later, at now - 9, is shown.
    directory->presentations().markRemoved(a.id, 0, now() - 10);
    inbox->calls().applyMissedCalls(std::vector{first}, *directory);
    EXPECT_TRUE(inbox->calls().missedCalls().empty()) << "missed at the removal itself";
    const auto later = call(a.id, now() - 9);
    inbox->calls().applyMissedCalls(std::vector{later}, *directory);
    EXPECT_EQ(inbox->calls().missedCalls().at(a.id), later);
    inbox->calls().applyMissedCalls(std::vector<MissedCall>{}, *directory);
    EXPECT_TRUE(inbox->calls().missedCalls().empty());
}

TEST_F(InboxRelayTest, DocumentsAreFetchedAheadAndSavedWithoutReplacingAFile)
{
    // Uploads the sealed file under an id and sends the message with that same id, by which the
    // receiver finds the file. The upload comes first, so the file is there once the message can
    // be seen.
    const auto sendFile = [&](const QByteArray& data, const QString& name, MessageFile::Kind kind) {
        const auto file = sealed(data, name, kind, false);
        const QUuid id = QUuid::createUuid();
        const RelayClient client(a.configurationWith(b, relay.address()), clock);
        runTask(client.uploadAttachmentData(file.body, id));
        runTask(client.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}), a.id,
                                                                   a.identity, b.id, b.key(), id)));
        return id;
    };
    ASSERT_TRUE(QDir().mkpath(downloadFolder));
    // Files fetched ahead land only in a folder the user chose.
    downloads.setDestination(downloadFolder);
    // A file of the same name is put in the folder beforehand, which forces the saved document to
    // take the name "rapport (2).pdf".
    QFile existing(QDir(downloadFolder).filePath(QStringLiteral("rapport.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("déjà là");
    existing.close();
    // The prefetcher gets its account before the intake, since the fetches are made on that
    // account's behalf.
    prefetcher.setOwner(bobsAccount());

    const QUuid document = sendFile("%PDF rapport", QStringLiteral("rapport.pdf"), MessageFile::Kind::document);
    const QUuid voice = sendFile("voix", QStringLiteral("voix.m4a"), MessageFile::Kind::voice);
    takeIn();
    // The intake returns without waiting for the download, so the test runs the event loop until
    // the file appears under its new name.
    ASSERT_TRUE(
        processEventsUntil([&] { return QFileInfo::exists(QDir(downloadFolder).filePath("rapport (2).pdf")); }));
    QFile saved(QDir(downloadFolder).filePath(QStringLiteral("rapport (2).pdf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The upload was sealed, so finding the plain bytes shows that the document was opened before
    // it was saved.
    EXPECT_EQ(saved.readAll(), QByteArray("%PDF rapport"));
    existing.open(QIODevice::ReadOnly);
    // The file that was there first must keep its content; a second name alone would not prove
    // that.
    EXPECT_EQ(existing.readAll(), QByteArray("déjà là"));

    // A voice note is never fetched ahead without a future expiry; the document only once.
    const auto fetched = [&](const QUuid& id) {
        const std::string text = id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        std::size_t n = 0;
        for (const auto& request : relay.requests()) {
            if (request.method != "GET" || request.path.find("attachment") == std::string::npos) continue;
            bool names = request.path.find(text) != std::string::npos;
            for (const auto& [key, value] : request.query)
                names = names || QString::fromStdString(value).toUpper().toStdString() == text;
            n += names ? 1 : 0;
        }
        return n;
    };
    // Offers the same two messages again and lets queued work run, so that a second download of
    // the document would have happened by the time of the count.
    takeIn();
    drainEvents();
    EXPECT_EQ(fetched(document), 1u);
    EXPECT_EQ(fetched(voice), 0u);
}

TEST_F(InboxRelayTest, ModelsArePreloadedOnlyForTheHistoryTheListCameFrom)
{
    // The first argument list is the same in both calls; what differs is the history. A null
    // history is not the one open in the directory, so no model is made.
    runTask(InboxNotifications::preloadModels({a.id}, nullptr, directory.get()));
    EXPECT_FALSE(directory->conversationModels().models().contains(a.id)) << "another history is open";
    runTask(InboxNotifications::preloadModels({a.id}, directory->history().offlineHistory(), directory.get()));
    EXPECT_TRUE(directory->conversationModels().models().contains(a.id));
}

TEST_F(InboxRelayTest, ReadReceiptsOfAConversationReachThePeer)
{
    aliceSends(QStringLiteral("Lu ?"));
    const InboxPage page = fetch();
    // A static call that needs just the configuration for the conversation with Alice, so the
    // inbox takes no part in it.
    runTask(InboxReadMarking::sendDirectReadReceipts(directory->context().settings()->relayConfiguration(a.contact()),
                                                     {page.messages[0].sequence}));
    // Read from Alice's side, with true selecting read receipts, to show that the receipt arrived
    // under the message's sequence.
    const auto read = runTask(RelayClient(a.configurationWith(b, relay.address()), clock).receipts(0, true));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].sequence, page.messages[0].sequence);
    relay.failNext("POST", "/v1/read-receipt", 500);
    // There is nothing to expect here but that the call ends normally: a refused read receipt must
    // not throw into the caller.
    runTask(InboxReadMarking::sendDirectReadReceipts(directory->context().settings()->relayConfiguration(a.contact()),
                                                     {1}));
}

// ----- Reactions -------------------------------------------------------------------------------

namespace {

// Reactions and edits are sealed with the sender's real keys and handed to the inbox directly, so
// the tests control page content and order without sending through the relay.
class InboxReactionsTest : public InboxRelayTest {
protected:
    // Alice's reaction selection on one of Bob's messages, as the inbox page carries it.
    InboxPage::Reaction reaction(const QUuid& message, const std::vector<QString>& emojis, std::optional<QString> added,
                                 const TestDevice& from, std::int64_t sequence = 5)
    {
        // Emoji keys get the dark skin tone before sealing, so expectations in the tests have to
        // apply the same conversion.
        MessageReactions::TimesByEmoji times;
        for (const auto& emoji : emojis)
            times[SingleEmoji::withDarkSkinTone(emoji)] = {now()};
        QString payload;
        // An empty selection leaves the payload empty, and this is how a withdrawal is expressed.
        // It is still sealed and delivered like any other reaction.
        if (!emojis.empty())
            payload = MessageReactions::Selection::fromTimesByEmoji(
                          times, added ? std::optional(SingleEmoji::withDarkSkinTone(*added)) : std::nullopt)
                          .encodedText();
        const MessageExtrasClient client(from.configurationWith(b, relay.address()));
        // Sealed for both members and signed with the sender's identity, so the inbox can open it
        // and tell who made it.
        const auto command =
            client.seal(payload, MessageExtra::Kind::reaction, message, {b.member(), from.member()}, from.identity);
        // The number rises with each extra built, so among extras for one message the one built
        // later is the newer.
        MessageExtra extra{++extraSequence, message, MessageExtra::Kind::reaction, command.packets.at(0)};
        // A direct reaction is filed under its sender's id. The test with a wrong conversation
        // changes exactly this field.
        return InboxPage::Reaction{from.id, false, sequence, std::nullopt, extra};
    }

    std::int64_t extraSequence = 0;
    const QString heart = QStringLiteral("❤️");
    const QString laugh = QStringLiteral("😂");
};

} // namespace

TEST_F(InboxReactionsTest, ANewSelectionReplacesTheOldAndAWithdrawalClearsIt)
{
    const QUuid message = QUuid::createUuid();
    std::vector<QUuid> arrived;
    // Records the message of each announced arrival, in order, so the list also shows what was not
    // announced.
    QObject::connect(inbox.get(), &InboxNotifications::reactionArrived, [&](const QUuid& m) { arrived.push_back(m); });

    inbox->reactions().receive({reaction(message, {heart}, heart, a)}, *directory, b.id);
    ASSERT_EQ(inbox->reactions().pending().size(), 1u);
    EXPECT_EQ(inbox->reactions().shown().at(a.id).emoji, SingleEmoji::withDarkSkinTone(heart));

    // The same sender on the same message: the pending entry is replaced, not joined by a second
    // one, and its count stays at 1.
    inbox->reactions().receive({reaction(message, {laugh}, laugh, a)}, *directory, b.id);
    ASSERT_EQ(inbox->reactions().pending().size(), 1u);
    EXPECT_EQ(inbox->reactions().pending()[0].emoji, SingleEmoji::withDarkSkinTone(laugh));
    EXPECT_EQ(inbox->reactions().pending()[0].count, 1);
    EXPECT_EQ(inbox->reactions().shown().at(a.id).emoji, SingleEmoji::withDarkSkinTone(laugh));

    inbox->reactions().receive({reaction(message, {}, std::nullopt, a)}, *directory, b.id);
    EXPECT_TRUE(inbox->reactions().pending().empty());
    EXPECT_FALSE(inbox->reactions().shown().contains(a.id));
    // Two entries for three receptions: the withdrawal clears the pending entry and the row
    // without being announced as an arrival.
    EXPECT_EQ(arrived, (std::vector<QUuid>{message, message}));

    // Bob's own reaction, and a direct reaction filed under another conversation, are ignored.
    auto own = reaction(message, {heart}, heart, b);
    inbox->reactions().receive({own}, *directory, b.id);
    auto misfiled = reaction(message, {heart}, heart, a);
    // The content is unchanged and still opens, so the mismatch between conversation and sender is
    // the sole reason for refusing it.
    misfiled.chat = QUuid::createUuid();
    inbox->reactions().receive({misfiled}, *directory, b.id);
    EXPECT_TRUE(inbox->reactions().pending().empty());
}

TEST_F(InboxReactionsTest, KeepsTheLatest128ArrivalsAndPlaysOneSoundPerPage)
{
    std::vector<InboxPage::Reaction> page;
    std::vector<QUuid> messages;
    // Two more than the limit of 128. The oldest, at index 0 and 1, are pushed out, which puts
    // index 2 at the front.
    for (int i = 0; i < 130; ++i) {
        messages.push_back(QUuid::createUuid());
        page.push_back(reaction(messages.back(), {heart}, heart, a));
    }
    inbox->reactions().receive(page, *directory, b.id);
    ASSERT_EQ(inbox->reactions().pending().size(), 128u);
    EXPECT_EQ(inbox->reactions().pending().front().message, messages[2]);
    EXPECT_TRUE(player.played.isEmpty()) << "no reaction sound in the background";

    inbox->setForeground(true);
    // Two arrivals in one page in the foreground play one sound, because the sound belongs to the
    // page and not to the single reaction.
    inbox->reactions().receive({reaction(messages[0], {laugh}, laugh, a), reaction(messages[1], {laugh}, laugh, a)},
                               *directory, b.id);
    EXPECT_EQ(player.played.size(), 1);

    // On screen in the foreground: queued, but the row's reaction stays.
    inbox->setVisibleConversation(InboxSelection{a.id});
    // A copy, not a reference, so the comparison after the next reception is with the earlier
    // value and not with itself.
    const auto shown = inbox->reactions().shown().at(a.id);
    inbox->reactions().receive({reaction(messages[2], {heart}, heart, a)}, *directory, b.id);
    EXPECT_EQ(inbox->reactions().shown().at(a.id), shown);
    // The reaction is still queued at the end, so the open conversation can use it although the
    // row did not change.
    EXPECT_EQ(inbox->reactions().pending().back().message, messages[2]);
}

TEST_F(InboxReactionsTest, AnAuthorsLatestEditReachesThePreviewAndItsEarlierText)
{
    // Builds an edit much like reaction() builds a reaction, with the new text as payload, and
    // draws from the same counter.
    const auto edit = [&](const QUuid& message, const QString& text, const TestDevice& from) {
        const MessageExtrasClient client(from.configurationWith(b, relay.address()));
        const auto command =
            client.seal(text, MessageExtra::Kind::edit, message, {b.member(), from.member()}, from.identity);
        return MessageExtra{++extraSequence, message, MessageExtra::Kind::edit, command.packets.at(0)};
    };
    zelvo::ConversationMessage older;
    older.id = QUuid::createUuid();
    older.sequence = 1;
    older.author = a.id;
    older.content = MessageContent::make(QStringLiteral("Rendez-vous à 8 h"));
    // Copied so that both messages share the author, which matters because an edit counts only
    // when the author of the message sealed it.
    zelvo::ConversationMessage latest = older;
    latest.id = QUuid::createUuid();
    latest.sequence = 2;
    latest.content = MessageContent::make(QStringLiteral("Tu confirmes ?"));
    // The older message has to go in first: the second update then hands its text down to the
    // earlier line.
    inbox->previewList().updatePreview(older, a.id);
    inbox->previewList().updatePreview(latest, a.id);

    // The later of two edits wins; an edit sealed by someone else than the author is ignored.
    inbox->previewList().applyPreviewEdits({edit(latest.id, QStringLiteral("Tu confirmes ? (9 h)"), a),
                                            edit(latest.id, QStringLiteral("Tu confirmes ? (10 h)"), a),
                                            edit(older.id, QStringLiteral("Faux"), carol())},
                                           *directory, b.id);
    EXPECT_EQ(inbox->previewList().previews().at(a.id).text, QStringLiteral("Tu confirmes ? (10 h)"));
    EXPECT_EQ(inbox->previewList().previews().at(a.id).earlierText->text, QStringLiteral("Rendez-vous à 8 h"));

    // The id is that of the earlier text, so the second line changes and the preview above it is
    // left alone.
    inbox->previewList().applyPreviewEdits({edit(older.id, QStringLiteral("Rendez-vous à 9 h"), a)}, *directory, b.id);
    EXPECT_EQ(inbox->previewList().previews().at(a.id).earlierText->text, QStringLiteral("Rendez-vous à 9 h"));
}

TEST_F(InboxReactionsTest, AnArrivalIsHandedOverOnceTheBubbleShowsItsReaction)
{
    const QUuid message = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // Two arrivals from the same sender on two messages, so the test can tell that handing over
    // one leaves the other in the queue.
    inbox->reactions().receive({reaction(message, {heart}, heart, a), reaction(other, {laugh}, laugh, a)}, *directory,
                               b.id);
    ASSERT_EQ(inbox->reactions().pending().size(), 2u);
    const QString shownHeart = SingleEmoji::withDarkSkinTone(heart);
    // Kept as a copy, because the entry leaves the queue when it is handed over and is then
    // compared with this value.
    const auto arrival = inbox->reactions().pending()[0];

    using Known = InboxReactions::Known;
    // What a bubble already shows, from sender to emoji to the times of that reaction.
    struct Case {
        const char* name;
        Known known;
    };
    // Each case falls short of the arrival in one respect. Besides the sender, the number of times
    // must equal the count, so two times do not match a count of 1, and a time 60 seconds older
    // belongs to an earlier reaction.
    for (const Case& c : {Case{"nothing shown yet", {}}, Case{"another sender", {{b.id, {{shownHeart, {now()}}}}}},
                          Case{"another count", {{a.id, {{shownHeart, {now(), now()}}}}}},
                          Case{"an older time", {{a.id, {{shownHeart, {now() - 60}}}}}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(inbox->reactions().takeArrival(message, c.known));
        // A refused request must leave the queue as it was, or the arrival would be lost before
        // the bubble can show it.
        EXPECT_EQ(inbox->reactions().pending().size(), 2u);
    }

    // With the right sender, emoji, count and latest time the arrival is returned and taken out,
    // so a second request could not get it again.
    EXPECT_EQ(inbox->reactions().takeArrival(message, {{a.id, {{shownHeart, {arrival.latestTime}}}}}), arrival);
    ASSERT_EQ(inbox->reactions().pending().size(), 1u);
    EXPECT_EQ(inbox->reactions().pending()[0].message, other) << "arrivals of other messages stay";
}

// Another participant's reaction is stamped on the bubble once its stored decorations hold it,
// with the author flag of its sender; the inbox hands it over only once.
TEST_F(InboxReactionsTest, ABubbleStampsAnAnnouncedReactionOnceItsDecorationsShowIt)
{
    // The store is given the inbox so that its bubbles can take arrivals from it. As a local it is
    // destroyed before TearDown resets the inbox.
    zelvo::BubbleReactionStore store({.clock = &clock, .inbox = inbox.get()});
    store.setConversation(b.id, {});
    const QUuid message = QUuid::createUuid();
    // The bubble exists from here on but has no decorations, so the arrival that follows finds
    // nothing to match and stays pending.
    store.update(QStringLiteral("m"), {.message = message, .author = a.id});
    zelvo::BubbleReactions* bubble = store.find(QStringLiteral("m"));
    inbox->reactions().receive({reaction(message, {heart}, heart, a)}, *directory, b.id);
    EXPECT_FALSE(bubble->stamped()) << "the bubble does not show it yet";

    const auto arrival = inbox->reactions().pending().at(0);
    // Both parts are filled in: the selection says which emoji the sender holds, and the
    // occurrences carry the time that is compared with the arrival.
    zelvo::MessageDecorations decorations;
    decorations.reactionSelections = std::map<QUuid, std::vector<QString>>{{a.id, {arrival.emoji}}};
    decorations.reactionOccurrences =
        std::map<QUuid, zelvo::MessageDecorations::Occurrences>{{a.id, {{arrival.emoji, {arrival.latestTime}}}}};
    // Updating under the same key brings the decorations to the existing bubble, and this update
    // is what triggers the stamp, since the arrival was already waiting.
    store.update(QStringLiteral("m"), {.message = message, .author = a.id, .decorations = decorations});
    ASSERT_TRUE(bubble->stamped());
    // True because the reaction comes from the author of this message, and 1 is the arrival's
    // count.
    EXPECT_EQ(*bubble->stamped(), (zelvo::MessageReactionStickers::Stamp{arrival.emoji, true, 1}));
    EXPECT_TRUE(inbox->reactions().pending().empty());

    // From someone who is not the author, on a bubble that already shows it: stamped at once.
    const QUuid mine = QUuid::createUuid();
    decorations.reactionSelections = std::map<QUuid, std::vector<QString>>{{a.id, {arrival.emoji}}};
    // The order is reversed here: the decorations are in place first, and the arrival itself
    // triggers the stamp. The message is Bob's and the reaction Alice's, so the author flag is
    // false.
    store.update(QStringLiteral("n"), {.message = mine, .author = b.id, .decorations = decorations});
    inbox->reactions().receive({reaction(mine, {heart}, heart, a)}, *directory, b.id);
    zelvo::BubbleReactions* own = store.find(QStringLiteral("n"));
    ASSERT_TRUE(own->stamped());
    EXPECT_FALSE(own->stamped()->byAuthor);
}
