/*
 * Checks a group conversation at two levels. The first tests call the thread state directly with
 * hand-made rows, messages and a fixed date, so its rules on marks, cursors, expiry and waiting
 * writes are checked without a relay. The later ones run whole screens: a write goes to a loopback
 * relay through a client, an event signalled to Bob's context makes his screen sync, and the test
 * pumps events until the view model shows the outcome. Waits run on a clock that the test moves by
 * hand, so they can be measured exactly. The thread archive belongs to the fixture and not to a
 * screen, so a second screen can be restored from what the first one wrote.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/GroupScreen/GroupThreadState.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::GroupAuthorKnowledge;
using zelvo::GroupConversationViewModel;
using zelvo::GroupThreadState;
using zelvo::OfflineHistoryRow;
using zelvo::TranscriptRowsModel;
using zelvo::VerifiedGroup;

namespace {

// A fixed date handed to the state's methods as an argument, so a limit such as "expires exactly
// now" can be hit to the second instead of depending on when the test runs.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// Builds a readable row as the device would hold it. The author is a new random id on each call,
// so two rows made for the same message id do not compare as the same author. Without an expiry
// the row lasts for ever.
OfflineHistoryRow rowOf(const QUuid& id, std::int64_t sequence, bool outgoing = false,
                        std::optional<QDateTime> expiresAt = std::nullopt)
{
    OfflineHistoryRow row;
    row.message.id = id;
    row.message.sequence = sequence;
    row.message.author = QUuid::createUuid();
    row.message.content = MessageContent::make(QStringLiteral("Bonjour"));
    row.message.outgoing = outgoing;
    row.message.expiresAt = expiresAt;
    return row;
}

// Builds the relay's side of a message. Deletion has no flag of its own here: a message without a
// packet is a deleted one, so an empty packet is enough to stand for a message that still exists.
GroupMessage messageOf(const QUuid& id, std::int64_t sequence, bool deleted = false)
{
    GroupMessage message;
    message.id = id;
    message.sequence = sequence;
    if (!deleted) message.packet = GroupPacket{};
    return message;
}

// Runs one message per case through applyGroupMessage with the removal mark at 3. Sequence 5 lies
// above the mark and may show; sequence 3 is equal to it and must not, so the mark itself counts
// as removed.
TEST(GroupThreadStateTest, AMessageShowsOnlyWhenKeptAboveTheMarkAndNotExpired)
{
    const QUuid gone = QUuid::createUuid();
    struct Case {
        const char* name;
        std::int64_t sequence;
        bool hasRow;
        bool deleted;
        std::optional<QDateTime> expiresAt;
        bool unavailable;
        bool shows;
        bool pendingDelivery;
    };
    const Case cases[] = {
        {"an opened message", 5, true, false, std::nullopt, false, true, true},
        {"at the removal mark", 3, true, false, std::nullopt, false, false, false},
        {"expired by now", 5, true, false, now, false, false, false},
        {"not opened", 5, false, false, std::nullopt, false, false, false},
        {"deleted on the relay", 5, false, true, std::nullopt, false, false, false},
        {"purged before", 5, true, false, std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupThreadState state;
        // The purged case needs the very id that was put in unavailableMessages; the others get an
        // id the state has never refused.
        const QUuid id = c.unavailable ? gone : QUuid::createUuid();
        if (c.unavailable) state.unavailableMessages.insert(gone);
        // A row held before is dropped when the message no longer shows.
        state.messages[id] = rowOf(id, 1);
        // Seeded so that its loss can be seen. Only a deletion on the relay takes the decorations
        // away; a message that is expired, unopened or purged loses its row and keeps them.
        state.decorations[id] = {};
        // An empty optional stands for a message the device could not open. The expiry equal to
        // the date passed below makes the "expired by now" case test the limit itself.
        const auto row = c.hasRow ? std::optional(rowOf(id, c.sequence, false, c.expiresAt)) : std::nullopt;
        state.applyGroupMessage(messageOf(id, c.sequence, c.deleted), row, 3, now);
        EXPECT_EQ(state.messages.contains(id), c.shows);
        EXPECT_EQ(state.decorations.contains(id), !c.deleted);
        // Replacing the held row and dropping it each count as one change, so the revision is 1 in
        // every case, whichever way it went.
        EXPECT_EQ(state.messageRevision, 1);
        // The row was held already, so its delivery was reported with its first copy.
        EXPECT_FALSE(state.pendingDelivery.contains(c.sequence));
    }
    // A state that holds nothing yet is needed to see a delivery being queued, since in the loop
    // above the row was already there. Sequence 8 is received and queued; sequence 9 is outgoing
    // and is not.
    GroupThreadState fresh;
    const QUuid id = QUuid::createUuid();
    fresh.applyGroupMessage(messageOf(id, 8), rowOf(id, 8), 0, now);
    const QUuid own = QUuid::createUuid();
    fresh.applyGroupMessage(messageOf(own, 9), rowOf(own, 9, true), 0, now);
    EXPECT_EQ(fresh.pendingDelivery, (std::set<std::int64_t>{8})) << "own messages are never reported";
}

// An archive may be older than what the open thread already knows, so restoring has to merge. The
// state stands at sequence 12 while the archive stands at 11, and both hold the message "live"
// with different texts.
TEST(GroupThreadStateTest, ARestoreKeepsTheLiveCopyAndMovesCursorsOnlyForward)
{
    GroupThreadState state;
    const QUuid live = QUuid::createUuid();
    const QUuid stored = QUuid::createUuid();
    const QUuid purged = QUuid::createUuid();
    const QUuid old = QUuid::createUuid();
    state.messages[live] = rowOf(live, 12);
    // The edited text is what tells the two copies apart: the archive's row carries the default
    // text of rowOf, so finding this one afterwards proves the archive did not overwrite it.
    state.messages[live].message.content = MessageContent::make(QStringLiteral("Édité"));
    // This message's sequence, 11, is above the removal mark of 2, so the set of unavailable
    // messages is the one thing that can keep it out.
    state.unavailableMessages.insert(purged);
    state.sequence = 12;
    zelvo::OfflineHistoryThread thread;
    thread.rows = {
        {live, rowOf(live, 12)}, {stored, rowOf(stored, 10)}, {purged, rowOf(purged, 11)}, {old, rowOf(old, 2)}};
    thread.sequence = 11;
    thread.changed = 7;
    thread.extraCursor = 4;
    // The mark is 2 and "old" has sequence 2, so it falls at the limit and stays out, while
    // "stored" at 10 comes in.
    EXPECT_TRUE(state.restore(thread, 2, now));
    EXPECT_EQ(state.messages.at(live).message.content.text, QStringLiteral("Édité"));
    EXPECT_TRUE(state.messages.contains(stored));
    EXPECT_FALSE(state.messages.contains(purged));
    EXPECT_FALSE(state.messages.contains(old)) << "at or below the removal mark";
    // The larger value wins for each cursor: 12 stays against the archive's 11, while 7 and 4 are
    // taken because the state had not got that far.
    EXPECT_EQ(state.sequence, 12);
    EXPECT_EQ(state.changed, 7);
    EXPECT_EQ(state.extraCursor, 4);
    // The checkpoint is taken from the merged state. Were it to carry the archive's 11, the next
    // write would move the stored cursor back.
    EXPECT_EQ(state.checkpoint().sequence, 12);
}

TEST(GroupThreadStateTest, ReceiptsMergeAndTheirCursorNeverGoesDown)
{
    GroupThreadState state;
    // The serials come out of order on purpose: the cursor must end at the highest, 9, and not at
    // the last one seen, 6. Sequence 5 is marked read alone and still counts as delivered, while
    // sequence 7, with received false, enters neither set.
    state.applyReceipts({{.serial = 9, .sequence = 3, .received = true},
                         {.serial = 4, .sequence = 5, .read = true},
                         {.serial = 6, .sequence = 7, .received = false}});
    EXPECT_EQ(state.receiptSerial, 9);
    EXPECT_EQ(state.delivered, (std::set<std::int64_t>{3, 5}));
    EXPECT_EQ(state.read, (std::set<std::int64_t>{5}));
    // A receipt with an old serial still adds what it says: sequence 3 becomes read although the
    // cursor stays at 9. Skipping it for its serial would lose the reading.
    state.applyReceipts({{.serial = 2, .sequence = 3, .read = true}});
    EXPECT_EQ(state.receiptSerial, 9) << "an older serial leaves the cursor";
    EXPECT_EQ(state.read, (std::set<std::int64_t>{3, 5}));
}

TEST(GroupThreadStateTest, PagesBackOffBatchesAndAnEndedMembership)
{
    std::vector<int> waits;
    // Each result is fed back in as the next delay, as repeated failures would do. The wait
    // doubles from 8 to 32, then 64 is cut to the ceiling of 60 and stays there.
    for (int delay = GroupThreadState::restingDelay; waits.size() < 5;)
        waits.push_back(delay = GroupThreadState::backOff(delay));
    EXPECT_EQ(waits, (std::vector<int>{8, 16, 32, 60, 60}));

    // Builds a page where only the counts matter; its messages and extras are left at their
    // defaults.
    const auto pageOf = [](std::size_t messages, std::size_t extras) {
        GroupThread page;
        page.messages.resize(messages);
        page.extras = std::vector<MessageExtra>(extras);
        return page;
    };
    // Either list reaching its own limit makes a page full: 50 messages or 100 extras. With 49 and
    // 99 neither does, so the two counts are not added together.
    EXPECT_TRUE(GroupThreadState::pageIsFull(pageOf(50, 0)));
    EXPECT_FALSE(GroupThreadState::pageIsFull(pageOf(49, 99)));
    EXPECT_TRUE(GroupThreadState::pageIsFull(pageOf(0, 100)));

    const QUuid device = QUuid::createUuid();
    // The list pairs a device with the end of its membership, and an end equal to the date passed
    // has already taken effect. One second later it has not. A device that has no entry has no
    // end, even when another's date has come.
    EXPECT_TRUE(GroupThreadState::membershipEnded({{device, now}}, device, now)) << "ends at its date";
    EXPECT_FALSE(GroupThreadState::membershipEnded({{device, now.addSecs(1)}}, device, now));
    EXPECT_FALSE(GroupThreadState::membershipEnded({{QUuid::createUuid(), now}}, device, now)) << "a lasting member";

    // 250 sequences split into runs of at most 100, with the remainder of 50 in a last, shorter
    // batch.
    std::set<std::int64_t> pending;
    for (std::int64_t s = 1; s <= 250; ++s)
        pending.insert(s);
    std::vector<std::size_t> sizes;
    for (const auto& batch : GroupThreadState::deliveryBatches(pending))
        sizes.push_back(batch.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
}

// The label is chosen in order: a custom title, then the trimmed profile name, then the trimmed
// sender text stored with the message. A blank profile name counts as none. A stored text that is
// a handle, or equals the profile's pseudo, is replaced by a neutral word, so it is not shown as a
// name.
TEST(GroupThreadStateTest, AuthorsAreNamedAndColoured)
{
    struct Case {
        const char* name;
        // Empty and blank differ here: no sender at all gives the label of a former member, while
        // a text that may not be shown gives that of a participant.
        std::optional<QString> sender;
        GroupAuthorKnowledge knowledge;
        QString label;
    };
    const Case cases[] = {
        {"custom title first",
         QStringLiteral("Léa"),
         {.customTitle = QStringLiteral("Ma sœur"), .profileName = QStringLiteral("Léa M.")},
         QStringLiteral("Ma sœur")},
        {"trimmed profile name",
         QStringLiteral("Léa"),
         {.profileName = QStringLiteral("  Léa M.\n")},
         QStringLiteral("Léa M.")},
        {"blank profile name", QStringLiteral(" Léa "), {.profileName = QStringLiteral("  ")}, QStringLiteral("Léa")},
        {"no sender stored", std::nullopt, {}, QStringLiteral("Ancien membre")},
        {"a handle", QStringLiteral("@lea"), {}, QStringLiteral("Participant")},
        {"the profile's pseudo",
         QStringLiteral("lea42"),
         {.profilePseudo = QStringLiteral("lea42")},
         QStringLiteral("Participant")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zelvo::authorLabel(c.sender, c.knowledge), c.label);
    }
    EXPECT_EQ(zelvo::senderColor(0), QColor::fromRgb(0x256D12));
    EXPECT_EQ(zelvo::senderColor(9), QColor::fromRgb(0xA25100));

    // Colours are numbered by the members' ids as text, then the former members' who wrote.
    const QUuid low("{0a000000-0000-4000-8000-000000000000}");
    // The ids differ in their first digits, so their order as text can be read at a glance: 0a,
    // 1a, b0, c0, f0.
    const QUuid mid("{b0000000-0000-4000-8000-000000000000}");
    const QUuid high("{f0000000-0000-4000-8000-000000000000}");
    const QUuid former("{c0000000-0000-4000-8000-000000000000}");
    const QUuid earlier("{1a000000-0000-4000-8000-000000000000}");
    // "low" is given twice and "mid" is both a member and a writer, yet each appears once.
    // "earlier" (1a) would sort before "mid" (b0) but comes after all the members, so a former
    // member's message does not shift a current member's colour.
    EXPECT_EQ(GroupThreadState::senderOrder({high, low, mid, low}, {mid, former, earlier}),
              (std::vector<QUuid>{low, mid, high, earlier, former}));
}

// Two checks decide whether a message is treated as arriving while the reader watches: first the
// page as a whole, then each message in it.
TEST(GroupThreadStateTest, OnlyASmallPageAfterAMergedCycleArrivesLive)
{
    const auto pageOf = [](std::size_t messages) {
        GroupThread page;
        page.messages.resize(messages);
        return page;
    };
    // The second argument says whether a cycle was merged before this page. Without one, even a
    // single message is history being loaded. After one, 8 messages still pass and 9 are taken as
    // catching up.
    EXPECT_FALSE(GroupThreadState::mayArriveLive(pageOf(1), false)) << "the first page after opening";
    EXPECT_TRUE(GroupThreadState::mayArriveLive(pageOf(8), true));
    EXPECT_FALSE(GroupThreadState::mayArriveLive(pageOf(9), true));

    struct Case {
        const char* name;
        bool heldBefore;
        bool outgoing;
        bool wizz;
        // Seconds between the sending and the date given to arrivesLive; an empty value leaves the
        // row without a send time.
        std::optional<std::int64_t> sentBefore;
        bool live;
    };
    const Case cases[] = {
        {"a new received message", false, false, false, 3, true},
        {"sent 8 s before the cycle", false, false, false, 8, true},
        {"sent 9 s before", false, false, false, 9, false},
        {"held before", true, false, false, 3, false},
        {"this account's own", false, true, false, 3, false},
        {"a wizz", false, false, true, 3, false},
        {"no send time", false, false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupThreadState state;
        const QUuid id = QUuid::createUuid();
        auto row = rowOf(id, 4, c.outgoing);
        // A wizz has no field of its own on the row: it is recognised by its text, so the content
        // is replaced here.
        if (c.wizz) row.message.content = MessageContent::make(MessageContent::wizzText());
        if (c.sentBefore) row.message.sentAt = now.toSecsSinceEpoch() - *c.sentBefore;
        // arrivesLive receives only an id and reads the row from the state, so the row has to be
        // in place before the call.
        state.messages[id] = row;
        EXPECT_EQ(state.arrivesLive(id, c.heldBefore, now), c.live);
    }
}

TEST(GroupThreadStateTest, ATimerChangedHereIsNotUndoneByAPageAskedBefore)
{
    GroupThreadState state;
    // The second argument is the timer revision that held when the page was asked for. Here it
    // equals the state's own, 0, so the page's value is taken.
    EXPECT_TRUE(state.applyTimer(MessageLifetime::oneDay, 0));
    EXPECT_EQ(state.timer, MessageLifetime::oneDay);
    // A change made while the page was on its way.
    state.timerRevision = 1;
    state.timer = MessageLifetime::oneHour;
    // The page was asked at revision 0 and the state is now at 1, so its value is older than the
    // local choice. Taking it would make the timer jump back on screen.
    EXPECT_FALSE(state.applyTimer(MessageLifetime::oneDay, 0));
    // While a change is being sent, even a page with the matching revision is refused, because the
    // page and the change may have crossed on the way.
    state.updatingTimer = true;
    EXPECT_FALSE(state.applyTimer(MessageLifetime::oneDay, 1)) << "a change still running";
    state.updatingTimer = false;
    EXPECT_TRUE(state.applyTimer(MessageLifetime::permanent, 1)) << "a page asked after the change";
    EXPECT_EQ(state.timer, MessageLifetime::permanent);
}

TEST(GroupThreadStateTest, VisitsCallsAndValiditySlices)
{
    GroupThreadState state;
    // Makes a visit that differs from others by its sequence and, if wanted, its expiry in
    // seconds; without one the visit lasts.
    const auto visit = [](std::int64_t sequence, std::optional<std::int64_t> expiresAt = std::nullopt) {
        return HippieVisit{
            .sequence = sequence, .phrase = QStringLiteral("passe"), .sentAt = 1, .expiresAt = expiresAt};
    };
    state.hippieVisits = {visit(2), visit(5)};
    // Starting at 3 drops the visit at sequence 2, keeps the one at 5, and lifts both the message
    // cursor and the visit cursor to 3, so neither asks again for what lies below the mark.
    state.startAt(3);
    EXPECT_EQ(state.hippieVisits, (std::vector<HippieVisit>{visit(5)})) << "at or below the removal mark";
    EXPECT_EQ(state.sequence, 3);
    EXPECT_EQ(state.hippieCursor, 3);
    // The visit at 7 expires exactly now and is still taken in, so the cursor passes it and
    // reaches 9. Removing it is left to expireVisits below.
    state.applyVisits({visit(7, now.toSecsSinceEpoch()), visit(9)});
    EXPECT_EQ(state.hippieCursor, 9);
    const auto revision = state.visitsRevision;
    // The result tells whether something left. The first call removes the visit at 7 and raises
    // the revision; the second, with the same date, finds nothing more and returns false.
    EXPECT_TRUE(state.expireVisits(now));
    EXPECT_EQ(state.hippieVisits, (std::vector<HippieVisit>{visit(5), visit(9)}));
    EXPECT_GT(state.visitsRevision, revision);
    EXPECT_FALSE(state.expireVisits(now));

    GroupCall call;
    call.id = QUuid::createUuid();
    // applyCall reports whether the call changed, judged by its id. The copy with the same id and
    // a start time is refused and its start time is not taken over, while an empty value ends the
    // call and counts as a change.
    EXPECT_TRUE(state.applyCall(call));
    GroupCall same = call;
    same.startedAt = 12;
    EXPECT_FALSE(state.applyCall(same)) << "the same call keeps what was taken";
    EXPECT_FALSE(state.groupCall->startedAt);
    EXPECT_TRUE(state.applyCall(std::nullopt));

    // The vector starts with 250 null ids, so each is filled with its own before slicing.
    std::vector<QUuid> ids(250);
    for (auto& id : ids)
        id = QUuid::createUuid();
    std::vector<qsizetype> sizes;
    for (const auto& slice : GroupThreadState::validitySlices(ids))
        sizes.push_back(slice.size());
    EXPECT_EQ(sizes, (std::vector<qsizetype>{100, 100, 50}));
    // An empty list gives no slice at all, not one empty slice, so a caller looping over the
    // result has nothing to send.
    EXPECT_TRUE(GroupThreadState::validitySlices({}).empty());

    // A message found gone before its delivery was reported reports nothing any more.
    const QUuid gone = ids.front();
    state.applyGroupMessage(messageOf(gone, 12), rowOf(gone, 12), 0, now);
    ASSERT_TRUE(state.pendingDelivery.contains(12));
    // Purging removes the waiting delivery at sequence 12 along with the message. The second id
    // was never in this thread, yet it is remembered too, so a page that brings it later cannot
    // show it.
    state.purge({gone, ids.back()});
    EXPECT_FALSE(state.pendingDelivery.contains(12));
    EXPECT_TRUE(state.unavailableMessages.contains(ids.back())) << "also one never held";
}

TEST(GroupThreadStateTest, WhatTheArchiveDidNotTakeWaitsForTheNextWrite)
{
    GroupThreadState state;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const zelvo::OfflineHistoryChange removal{.id = first, .version = 4, .removed = true};
    // A removal at version 4 waits together with a row for the same message, so the rows and the
    // changes are two separate queues.
    state.queueHistory({rowOf(first, 1)}, {removal});
    // A write refused: the next cycle's rows join what waits; an older change is left out.
    state.queueHistory({rowOf(second, 2)}, {{.id = first, .version = 3}});
    ASSERT_EQ(state.pendingHistoryRows.size(), 2u);
    // The later change for the same id has version 3 and must not replace version 4, or the
    // removal would be lost before it was ever written.
    EXPECT_EQ(state.pendingHistoryChanges.at(first).version, 4);
    // Takes a copy of the rows as the write would be given them. historyWritten needs this copy
    // because the queues may change while the write runs.
    std::vector<OfflineHistoryRow> passed;
    for (const auto& [id, row] : state.pendingHistoryRows)
        passed.push_back(row);
    // A newer change came while the write ran: it stays.
    state.queueHistory({}, {{.id = first, .version = 5, .removed = true}});
    // Reports that the write took these rows and version 4. The rows leave, but the change waiting
    // is now version 5, newer than what was written, so it stays for the next write.
    state.historyWritten(passed, {removal});
    EXPECT_TRUE(state.pendingHistoryRows.empty());
    EXPECT_EQ(state.pendingHistoryChanges.at(first).version, 5);
}

TEST(GroupThreadStateTest, APurgedMessageNoLongerWaitsForTheArchive)
{
    // A refused write leaves a row and its change waiting; the message is then deleted here.
    GroupThreadState state;
    const QUuid gone = QUuid::createUuid();
    const QUuid kept = QUuid::createUuid();
    // Both queues hold something for the purged message, and one row for another, so the test
    // shows that the purge clears both and touches no one else.
    state.queueHistory({rowOf(gone, 1), rowOf(kept, 2)}, {{.id = gone, .version = 2}});
    state.purge({gone});
    // The next write would put it back into the archive, and the next opening on screen.
    EXPECT_FALSE(state.pendingHistoryRows.contains(gone));
    EXPECT_FALSE(state.pendingHistoryChanges.contains(gone));
    EXPECT_TRUE(state.pendingHistoryRows.contains(kept));
}

TEST(GroupThreadStateTest, ExpiredRowsLeaveWithTheirDecorations)
{
    GroupThreadState state;
    const QUuid expiring = QUuid::createUuid();
    const QUuid lasting = QUuid::createUuid();
    state.messages[expiring] = rowOf(expiring, 1, false, now);
    state.messages[lasting] = rowOf(lasting, 2);
    state.decorations[expiring] = {};
    // The returned ids are those just removed, which lets the caller act on them. An expiry equal
    // to the date passed counts as over.
    EXPECT_EQ(state.expireMessages(now), (std::set<QUuid>{expiring}));
    EXPECT_FALSE(state.decorations.contains(expiring));
    EXPECT_TRUE(state.messages.contains(lasting));
    // The remaining row has no expiry, so a later date removes nothing and the result is empty.
    EXPECT_TRUE(state.expireMessages(now.addDays(1)).empty());
}

// Two devices on the loopback relay: Alice writes into a group, Bob's open screen shows it.
class GroupScreenTest : public ::testing::Test {
public:
    // Declared first, so it is destroyed last: the installations and the archive below go before
    // the relay they talk to.
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    // Carol has no installation. What she does goes straight through a client, with Alice's view
    // of the group.
    const TestDevice c = carol();
    std::unique_ptr<TestInstallation> alices;
    std::unique_ptr<TestInstallation> bobs;
    // Kept by the fixture so that it outlives any one screen. The restart test drops its screen
    // and relies on finding the rows here.
    std::shared_ptr<zelvo::OfflineHistory> bobsThreads;
    QUuid group;

    void SetUp() override
    {
        // The devices must be known to the relay before the installations are built and the group
        // is created, since the invitations go to Bob and Carol.
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        relay.addDevice(c.configuration(relay.address()));
        alices =
            std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), {b.contact(), c.contact()}));
        bobs = std::make_unique<TestInstallation>(b.identity, accountOf(b, relay.address(), {a.contact()}));
        // static_pointer_cast does not check the type, so this relies on the installation opening
        // a MemoryOfflineHistory. A null result ends SetUp with a fatal failure, and the test body
        // is then not run.
        auto store =
            std::static_pointer_cast<MemoryOfflineHistory>(runTask((*bobs)->history().openOfflineHistory(true)));
        ASSERT_TRUE(store);
        const RelayConfiguration account = (*bobs)->context().settings()->relayConfiguration();
        bobsThreads = zelvo::OfflineHistory::create(account, zelvo::OfflineHistory::keyName(account, b.identity),
                                                    QByteArray(32, 'g'), bobs->folder.filePath("threads"));
        store->threadArchive = bobsThreads;
        // The order matters: the group is created, both invitations are accepted, and only then
        // are the two directories refreshed. Refreshed earlier, they would hold a record in which
        // Bob and Carol had not yet accepted.
        group = runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Randonnée"),
                                                               {b.contact(), c.contact()}));
        runTask(GroupClient(b.configuration(relay.address())).respondToInvitation(group, true));
        runTask(GroupClient(c.configuration(relay.address())).respondToInvitation(group, true));
        runTask((*bobs)->groupSync().refreshGroups());
        runTask((*alices)->groupSync().refreshGroups());
    }

    // Returns a copy of the entry, so it keeps the state it had when it was read. ADD_FAILURE is
    // used because a fatal assertion cannot stand in a function that returns a value; the test
    // goes on with an empty entry and is marked as failed.
    VerifiedGroup entryOf(const TestInstallation& installation) const
    {
        for (const auto& g : installation->context().groups())
            if (g.id() == group) return g;
        ADD_FAILURE() << "no group";
        return {};
    }

    // `author` writes into the group as the group record of the creator's device stands.
    void write(const QString& text, const TestDevice* author = nullptr) const
    {
        const TestDevice& from = author ? *author : a;
        // The message is sealed for the members in the record, so it is refreshed before each
        // write. It is read from Alice's installation even when Carol writes.
        runTask((*alices)->groupSync().refreshGroups());
        const VerifiedGroup known = entryOf(*alices);
        // Waits for the relay to take the message, then signals Bob's context by hand. Nothing
        // here waits for the screen, so a test must pump events until the row appears.
        runTask(GroupClient(from.configuration(relay.address()))
                    .send(GroupPost::make(text), QUuid::createUuid(), known.details.group, known.details.active,
                          from.identity));
        (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    }

    // Starts the screen on the installation's hand-moved clock and returns at once. Its loading
    // goes on only while events are processed, so the state may still be empty when the caller
    // gets it.
    std::unique_ptr<GroupConversationViewModel> openScreen() const
    {
        auto screen = std::make_unique<GroupConversationViewModel>(
            entryOf(*bobs),
            GroupConversationViewModel::Environment{.directory = bobs->directory.get(), .clock = &bobs->clock});
        screen->start();
        return screen;
    }

    // The texts in row order and as displayed, so an edit shows up here while the stored order can
    // be compared in one go.
    static std::vector<QString> texts(const GroupConversationViewModel& screen)
    {
        std::vector<QString> out;
        for (const auto& row : screen.rows()->rows())
            out.push_back(row.text);
        return out;
    }
};

TEST_F(GroupScreenTest, TheOpenScreenShowsEachMessageUnderItsAuthorAndTheArchiveRestoresIt)
{
    auto screen = openScreen();
    // Waits for the first page before writing, so the two messages reach an open thread and not
    // its initial load.
    ASSERT_TRUE(processEventsUntil([&] { return screen->state().receivedThread; }));
    write(QStringLiteral("On part à 9 h ?"));
    write(QStringLiteral("Pensez aux gourdes"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 2; }));
    EXPECT_EQ(texts(*screen),
              (std::vector<QString>{QStringLiteral("On part à 9 h ?"), QStringLiteral("Pensez aux gourdes")}));
    // The entry is a copy: kept here while its members are read.
    const auto entry = entryOf(*bobs);
    const auto* author = entry.details.group.findMember(a.id);
    ASSERT_NE(author, nullptr);
    const auto& first = screen->rows()->rows().front();
    EXPECT_EQ(first.authorName, author->name);
    const auto& members = entry.details.group.members;
    // The position is looked up by id because it is also the index into the colours: whoever is
    // second in the list gets senderColor(1).
    const auto place = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.id == a.id; });
    EXPECT_EQ(first.authorColor, zelvo::senderColor(std::size_t(place - members.begin())))
        << "an author's colour follows their place among the members";
    // Bob's device reported the delivery, which Alice's receipts show.
    ASSERT_TRUE(processEventsUntil(
        [&] { return runTask(GroupClient(a.configuration(relay.address())).receipts(group, 0)).size() == 2; }));
    // The relay having both receipts does not mean the screen has handled the answer. Its cursor
    // must have passed both messages and nothing may wait to be reported before it is dropped.
    ASSERT_TRUE(
        processEventsUntil([&] { return screen->state().sequence >= 2 && screen->state().pendingDelivery.empty(); }));

    // A restart with the relay unreachable: the archive alone shows the thread.
    screen.reset();
    // With the next 1000 page requests failing, the rows can come only from the archive.
    // receivedThread staying false below confirms that no page was merged.
    relay.failNext("GET", "/v1/group-thread", 500, 1000);
    auto again = openScreen();
    ASSERT_TRUE(processEventsUntil([&] { return again->rowCount() == 2; }));
    EXPECT_EQ(texts(*again),
              (std::vector<QString>{QStringLiteral("On part à 9 h ?"), QStringLiteral("Pensez aux gourdes")}));
    EXPECT_FALSE(again->state().receivedThread);
}

TEST_F(GroupScreenTest, AMessageTheRelayNoLongerHoldsGoesAfterReconciliation)
{
    auto screen = openScreen();
    write(QStringLiteral("À supprimer"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    // The thread holds one message, so the first entry of the map is the one just written.
    const QUuid id = screen->state().messages.begin()->first;
    // The relay forgets the message. A late pass of the screen's sync would fetch a page that
    // carries the deletion: that page is held back, so only the reconciliation can find it gone.
    relay.holdNext("GET", "/v1/group-thread", TestRelay::HoldPoint::unstored);
    runTask(GroupClient(a.configuration(relay.address())).setLifetime(std::nullopt, group, id));
    // A relay without the check (404) ends the reconciliation as done, nothing removed.
    relay.failNext("POST", "/v1/message-validity", 404);
    // The refused check must leave the row alone: a relay that cannot answer has not said that the
    // message is gone.
    runTask(screen->groupThread()->reconcile({}));
    EXPECT_EQ(screen->rowCount(), 1);
    // This time the relay answers. The row leaves and its id is remembered as unavailable, so a
    // page still on its way cannot bring it back.
    runTask(screen->groupThread()->reconcile({}));
    EXPECT_EQ(screen->rowCount(), 0);
    EXPECT_TRUE(screen->state().unavailableMessages.contains(id));
    relay.release();
}

TEST_F(GroupScreenTest, ARefusedDeliveryReceiptLeavesTheThreadAndGoesAgainNextCycle)
{
    // The relay refuses the first acknowledgement: the thread and the group stay, and the
    // delivery goes out with the next cycle.
    relay.failNext("POST", "/v1/group-receipt", 403);
    auto screen = openScreen();
    write(QStringLiteral("Bien arrivés ?"));
    // Waits until the refused attempt has really been made. Written earlier, the second message
    // could join the same cycle, and no later one would be needed to carry the first delivery.
    ASSERT_TRUE(processEventsUntil([&] { return relay.hits("POST", "/v1/group-receipt") >= 1; }));
    write(QStringLiteral("Répondez vite"));
    // Two receipts prove that the first delivery was sent again along with the second one; had the
    // refusal dropped it, one would be all that ever came.
    ASSERT_TRUE(processEventsUntil(
        [&] { return runTask(GroupClient(a.configuration(relay.address())).receipts(group, 0)).size() == 2; }));
    // A 403 on a receipt must not be read as the end of the membership. Compare the next test,
    // where the member really is removed and the screen empties.
    EXPECT_FALSE(screen->groupThread()->revoked());
    EXPECT_EQ(screen->rowCount(), 2);
    EXPECT_TRUE(std::any_of((*bobs)->context().groups().begin(), (*bobs)->context().groups().end(),
                            [&](const auto& g) { return g.id() == group; }));
}

TEST_F(GroupScreenTest, ARemovedMembersScreenEmptiesAndTheGroupGoes)
{
    auto screen = openScreen();
    write(QStringLiteral("Bienvenue"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    // The removal is made on the relay alone. Bob's device learns of it only through the sync that
    // the signal below sets off.
    runTask(GroupClient(a.configuration(relay.address())).remove(group, b.id));
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    ASSERT_TRUE(processEventsUntil([&] { return screen->groupThread()->revoked(); }));
    EXPECT_EQ(screen->rowCount(), 0);
    EXPECT_EQ(screen->groupThread()->placeholder(), GroupConversationViewModel::revokedText);
    // The screen empties before the group leaves the directory, so this needs a wait of its own.
    ASSERT_TRUE(processEventsUntil([&] {
        return std::none_of((*bobs)->context().groups().begin(), (*bobs)->context().groups().end(),
                            [&](const auto& g) { return g.id() == group; });
    }));
    // Counted once everything has settled, so that a request caused by the next signal would show
    // as a difference.
    const auto requests = relay.hits("GET", "/v1/group-thread");
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    QCoreApplication::processEvents();
    EXPECT_EQ(relay.hits("GET", "/v1/group-thread"), requests) << "no request after the refusal";
}

TEST_F(GroupScreenTest, AnAuthorsEditShowsInPlaceOfTheText)
{
    auto screen = openScreen();
    write(QStringLiteral("On part à 9 h"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    const QUuid id = screen->state().messages.begin()->first;
    // The edit is sealed for the group's members, like a message, and names the message it
    // replaces by id.
    const auto members = entryOf(*alices).details.group.members;
    runTask(MessageExtrasClient(a.configuration(relay.address()), group)
                .send(QStringLiteral("On part à 10 h"), MessageExtra::Kind::edit, id, members, a.identity));
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    // The wait is on the text, because an edit leaves the number of rows at 1 and a count would be
    // met before it arrived.
    ASSERT_TRUE(
        processEventsUntil([&] { return texts(*screen) == std::vector<QString>{QStringLiteral("On part à 10 h")}; }));
    EXPECT_GT(screen->state().extraCursor, 0);
}

// Bob reacts twice with one emoji on Alice's group message: the writes are sealed for the group,
// come back with the screen's sync and the pile counts two; Alice's reaction shows beside it.
TEST_F(GroupScreenTest, AReactionIsWrittenToTheGroupAndComesBackAsAPile)
{
    auto screen = openScreen();
    write(QStringLiteral("Qui vient samedi ?"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    // The key derived from the row's id is what the reactions, stickers and bubble states of a row
    // are looked up by.
    const QString key = zelvo::TranscriptRowsModel::key(screen->rows()->rows().front().id);
    zelvo::BubbleReactions* reactions = screen->reactions()->find(key);
    ASSERT_TRUE(reactions);
    ASSERT_TRUE(reactions->canReact());
    const QString heart = QStringLiteral("❤️");
    // Adding the same emoji again does not take it back: each call is one more occurrence, so the
    // pile grows to two.
    reactions->add(heart);
    reactions->add(heart);
    // Both conditions are needed: the write has to be finished and the local preview has to have
    // given way to what the sync brought, otherwise the cells could still show the preview.
    ASSERT_TRUE(processEventsUntil([&] { return !reactions->saving() && !reactions->preview(); }));
    const auto& stored = screen->state().decorations.at(screen->state().messages.begin()->first);
    // Occurrences are stored per member and then per emoji, one entry for each time it was added,
    // whereas the screen shows a single cell with the count 2.
    EXPECT_EQ(stored.occurrences(b.id).at(heart).size(), 2u);
    ASSERT_EQ(reactions->cells()->cells().size(), 1u);
    EXPECT_EQ(reactions->cells()->cells()[0].count, 2);
    EXPECT_FALSE(reactions->cells()->cells()[0].byAuthor);
    EXPECT_FALSE(reactions->showsError());

    // The author's own reaction goes on the author's side.
    const QUuid id = screen->state().messages.begin()->first;
    const auto members = entryOf(*alices).details.group.members;
    const QString laugh = QStringLiteral("😂");
    // A member's reactions travel as one encoded selection, here one emoji with a single time, and
    // not as one message per tap.
    const QString selection =
        parlume::MessageReactions::Selection::fromTimesByEmoji({{laugh, {1'800'000'000}}}, laugh).encodedText();
    runTask(MessageExtrasClient(a.configuration(relay.address()), group)
                .send(selection, MessageExtra::Kind::reaction, id, members, a.identity));
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    ASSERT_TRUE(processEventsUntil([&] { return reactions->cells()->cells().size() == 2; }));
    // Alice wrote the message, so her cell counts as the left one and comes first although it
    // arrived after Bob's.
    EXPECT_EQ(reactions->leftCount(), 1);
    EXPECT_EQ(reactions->cells()->cells()[0].emoji, laugh);
    EXPECT_TRUE(reactions->cells()->cells()[0].byAuthor);
}

TEST_F(GroupScreenTest, ThreeMembersMessagesArriveInOrderEachInItsAuthorsColour)
{
    auto screen = openScreen();
    write(QStringLiteral("Départ à 9 h"));
    write(QStringLiteral("J’apporte le pique-nique"), &c);
    write(QStringLiteral("Parfait"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 3; }));
    EXPECT_EQ(texts(*screen),
              (std::vector<QString>{QStringLiteral("Départ à 9 h"), QStringLiteral("J’apporte le pique-nique"),
                                    QStringLiteral("Parfait")}));
    const auto& rows = screen->rows()->rows();
    const auto members = entryOf(*bobs).details.group;
    // Carol is not among Bob's contacts; her name is taken from the group record.
    EXPECT_EQ(rows[1].authorName, members.findMember(c.id)->name);
    // The same author keeps the same colour across another's row: rows 0 and 2 are Alice's and
    // match, and row 1 is Carol's and differs.
    EXPECT_NE(rows[0].authorColor, rows[1].authorColor);
    EXPECT_EQ(rows[0].authorColor, rows[2].authorColor);
}

TEST_F(GroupScreenTest, APageFromASenderNotYetLearnedWaitsForTheirRecordHoweverLong)
{
    write(QStringLiteral("Bonjour à tous"));
    write(QStringLiteral("Je vous quitte"), &c);
    // The relay names a sender the group record lacks for four pages running (a member added
    // while this device's record lags behind), then the record catches up.
    const std::string carolText = uuidText(c.id).toStdString();
    const std::string stranger = uuidText(QUuid::createUuid()).toStdString();
    // Each turn of the loop prepares one answer, so the first four pages name the stranger and the
    // fifth is left as it is. The texts are captured by value because the change runs later, when
    // the relay answers.
    for (int page = 0; page < 4; ++page)
        relay.tamperNextAnswer("/v1/group-thread", [=](nlohmann::json& answer) {
            // A message without a packet is passed over, and only Carol's sender is replaced, so
            // Alice's message on the same page is valid and still has to wait with it.
            for (auto& message : answer["messages"])
                if (message.contains("packet") && message["packet"]["sender"] == carolText)
                    message["packet"]["sender"] = stranger;
        });
    // Taken before the screen opens, since SetUp and the writes have already asked for the group's
    // details.
    const auto refreshes = relay.hits("GET", "/v1/group-details");
    // The refreshes wait 1, 2, 4 and 4 s on the clock; the page is merged only once every sender
    // is known, and nothing of it is lost.
    auto screen = openScreen();
    // Moves the clock to the next deadline only when it is at most 4 s away. That steps through
    // the refresh waits and leaves longer timers alone, which would otherwise add to the time
    // measured below.
    ASSERT_TRUE(processEventsUntil([&] {
        if (!screen->state().receivedThread)
            if (const auto next = bobs->clock.nextDeadline();
                next && *next <= bobs->clock.now() + std::chrono::seconds(4))
                bobs->clock.advanceTo(*next);
        return screen->state().receivedThread;
    }));
    EXPECT_EQ(texts(*screen),
              (std::vector<QString>{QStringLiteral("Bonjour à tous"), QStringLiteral("Je vous quitte")}));
    // The four waits add up: 1 + 2 + 4 + 4 = 11 s, with one refresh of the record after each,
    // hence the four requests.
    EXPECT_EQ(bobs->clock.now() - bobs->start, std::chrono::seconds(11));
    EXPECT_EQ(relay.hits("GET", "/v1/group-details") - refreshes, 4u);
    EXPECT_GE(screen->state().sequence, 2);
}

} // namespace

namespace {

// A reply's quote names the answered message's author; a lifetime chosen on the screen holds
// against the pages; a file is fetched only for a message the screen shows.
TEST_F(GroupScreenTest, AQuoteNamesItsAuthorAndATimerChosenHereHolds)
{
    auto screen = openScreen();
    write(QStringLiteral("Qui vient samedi ?"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    const QUuid asked = screen->state().messages.begin()->first;
    runTask((*alices)->groupSync().refreshGroups());
    const VerifiedGroup known = entryOf(*alices);
    // Carol answers Alice's message, so the reply's author and the quoted author are different
    // people and cannot be mixed up unnoticed.
    runTask(GroupClient(c.configuration(relay.address()))
                .send(GroupPost::make(QStringLiteral("Moi !"), {.replyTo = asked}), QUuid::createUuid(),
                      known.details.group, known.details.active, c.identity));
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 2; }));
    const auto& reply = screen->rows()->rows().back();
    ASSERT_TRUE(reply.quote);
    EXPECT_EQ(*reply.quote, QStringLiteral("Qui vient samedi ?"));
    EXPECT_EQ(reply.quoteAuthor, screen->quoteAuthor(asked));
    EXPECT_EQ(reply.quoteAuthor, entryOf(*bobs).details.group.findMember(a.id)->name)
        << "the name stored with the answered row";
    // An answered message that the screen does not hold has no author to name, so the result is
    // empty.
    EXPECT_EQ(screen->quoteAuthor(QUuid::createUuid()), std::nullopt);

    MessageFile file;
    file.name = QStringLiteral("plan.pdf");
    // Holding the message is not enough: the download is refused when the message carries no file,
    // and equally for an id the screen does not know.
    EXPECT_THROW(runTask(screen->downloadFile(file, asked)), MessagingError) << "the message carries no file";
    EXPECT_THROW(runTask(screen->downloadFile(file, QUuid::createUuid())), MessagingError);

    // Alice, the group's administrator, chooses a lifetime on her own screen.
    auto alicesScreen = std::make_unique<GroupConversationViewModel>(
        entryOf(*alices),
        GroupConversationViewModel::Environment{.directory = alices->directory.get(), .clock = &alices->clock});
    alicesScreen->start();
    ASSERT_TRUE(processEventsUntil([&] { return alicesScreen->state().receivedThread; }));
    // setTimer returns an optional error, so an empty result is success. The revision goes to 1
    // with it, which is what keeps a page asked before the change from undoing it.
    EXPECT_EQ(runTask(alicesScreen->composerArea()->setTimer(MessageLifetime::oneHour)), std::nullopt);
    EXPECT_EQ(alicesScreen->state().timer, MessageLifetime::oneHour);
    EXPECT_EQ(alicesScreen->state().timerRevision, 1);
    // The next page reports it too; Bob's screen takes it from there.
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    EXPECT_TRUE(processEventsUntil([&] { return screen->state().timer == MessageLifetime::oneHour; }));
}

// A message whose end passed while the window was in the background goes as the window comes
// back, before any page; one without an end stays.
TEST_F(GroupScreenTest, BackInTheForegroundTheExpiredMessagesGo)
{
    // Hides the fixed date above. The screen's currentDate captures this variable by reference, so
    // assigning to it moves the screen's time; the relay is set to the same start.
    QDateTime now = QDateTime::currentDateTimeUtc();
    relay.setNow(now.toSecsSinceEpoch());
    const VerifiedGroup known = entryOf(*alices);
    runTask(GroupClient(a.configuration(relay.address()))
                .send(GroupPost::make(QStringLiteral("Éphémère")), QUuid::createUuid(), known.details.group,
                      known.details.active, a.identity, {.lifetime = MessageLifetime::oneMinute}));
    runTask(GroupClient(a.configuration(relay.address()))
                .send(GroupPost::make(QStringLiteral("Pour toujours")), QUuid::createUuid(), known.details.group,
                      known.details.active, a.identity, {.lifetime = MessageLifetime::permanent}));
    zelvo::AppearanceEnv appearance;
    // Built here and not by openScreen because it needs its own date and appearance. Both are
    // declared before it and so outlive it.
    GroupConversationViewModel screen(entryOf(*bobs), {.directory = bobs->directory.get(),
                                                       .clock = &bobs->clock,
                                                       .currentDate = [&] { return now; },
                                                       .appearance = &appearance});
    screen.start();
    ASSERT_TRUE(processEventsUntil([&] { return screen.state().messages.size() == 2; }));
    appearance.setWindowActive(false);
    // 120 s is past the one-minute lifetime, and nothing happens yet: the removal is tied to the
    // window becoming active again.
    now = now.addSecs(120);
    appearance.setWindowActive(true);
    // No events are pumped in between, so the message must already be gone when setWindowActive
    // returns.
    ASSERT_EQ(screen.state().messages.size(), 1u);
    EXPECT_EQ(screen.state().messages.begin()->second.message.content.text, QStringLiteral("Pour toujours"));
}

// Carol sticks a sticker onto Alice's message: on Bob's screen it sits on that message's bubble,
// not in a row of its own, and the bubbles keep their view state.
TEST_F(GroupScreenTest, AStickerStuckOnAMessageShowsOnItsBubble)
{
    auto screen = openScreen();
    write(QStringLiteral("Le sommet !"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    const QUuid summit = screen->state().messages.begin()->first;
    // A sticker of the catalogue travels as its reference in the text.
    const StickerPosition corner = StickerPosition::make(900, 100, 80, 0);
    const auto sticker = CatalogStickerReference::make(QStringLiteral("Sticker-Photo-36"), corner);
    ASSERT_TRUE(sticker);
    const VerifiedGroup known = entryOf(*alices);
    // The sticker is sent as an ordinary message whose text is the reference; replyTo is what ties
    // it to the bubble it sits on.
    runTask(GroupClient(c.configuration(relay.address()))
                .send(GroupPost::make(sticker->messageText(), {.replyTo = summit}), QUuid::createUuid(),
                      known.details.group, known.details.active, c.identity));
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    // The wait is on the stored messages, which become two, because the row count stays at one and
    // would not show that the sticker came.
    ASSERT_TRUE(processEventsUntil([&] { return screen->state().messages.size() == 2; }));
    ASSERT_EQ(screen->rowCount(), 1) << "the sticker is no row of its own";
    const QString key = zelvo::TranscriptRowsModel::key(screen->rows()->rows().front().id);
    const auto& placed = screen->stickers()->stickers(key)->stickers();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed.front().position, corner);
    EXPECT_EQ(placed.front().file.catalogStickerID, QStringLiteral("Sticker-Photo-36"));
    EXPECT_FALSE(placed.front().outgoing) << "Carol's, which Bob cannot move";
    EXPECT_NE(screen->bubbles()->state(key), nullptr);
}

} // namespace

namespace {

// The poll's timing on the screen's clock: failures wait 8, 16, 32, 60 and 60 s, forced; a full
// page of 50 is followed at once by the next request, one of 49 waits for the relay's events; the
// messages of a small page after a merged one arrive live, those of the first page never do.
TEST_F(GroupScreenTest, ThePollFollowsItsTimingTable)
{
    // Written before the screen opens, so the first page holds exactly the 50 messages that make
    // it full.
    for (int n = 1; n <= 50; ++n)
        write(QStringLiteral("Message %1").arg(n));
    // Counts the requests made, failed ones included, which is what lets the loop below follow
    // each attempt.
    const auto asked = [&] { return relay.hits("GET", "/v1/group-thread"); };
    // The screen's date follows the relay's clock, this far ahead of it.
    std::int64_t ahead = 0;
    // Both the relay's time and "ahead" are read again at each call, so changing "ahead" later
    // makes every new message look that many seconds old.
    auto screen = std::make_unique<GroupConversationViewModel>(
        entryOf(*bobs), GroupConversationViewModel::Environment{
                            .directory = bobs->directory.get(), .clock = &bobs->clock, .currentDate = [&] {
                                return QDateTime::fromSecsSinceEpoch(relay.now() + ahead, Qt::UTC);
                            }});
    screen->start();
    // The clock has not been moved and no event signalled since the start, so the second request
    // can only come from the full page.
    ASSERT_TRUE(processEventsUntil([&] { return screen->state().messages.size() == 50u && asked() >= 2; }))
        << "a full page is followed at once";
    EXPECT_FALSE(screen->state().incomingBatch) << "nothing of the first pages arrives live";
    // Gives a third request the chance to show itself before the count is taken.
    drainEvents();
    const auto settled = asked();
    EXPECT_EQ(settled, 2u) << "the page after the full one was not full: it waits";

    // Failures back off on the clock, each wait forced.
    relay.failNext("GET", "/v1/group-thread", 500, 5);
    (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    std::vector<std::int64_t> waits;
    for (std::size_t failure = 1; failure <= 5; ++failure) {
        // The signal starts the first failing request; each later one is started by the clock step
        // at the end of the previous turn.
        ASSERT_TRUE(processEventsUntil([&] { return asked() == settled + failure; })) << "failure " << failure;
        // The failure answered, the back-off is the earliest wait on the clock (the
        // reconciliation's is ten minutes away).
        std::optional<ManualClock::Instant> next;
        // The request is counted before its failure has been handled, so the back-off may not be
        // set yet. The limit of 60 s keeps a later deadline from being taken for it.
        ASSERT_TRUE(processEventsUntil([&] {
            next = bobs->clock.nextDeadline();
            return next && *next - bobs->clock.now() <= std::chrono::seconds(60);
        })) << "failure "
            << failure;
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*next - bobs->clock.now()).count());
        // Moves exactly to the deadline and no further, so each wait is measured from the moment
        // the previous one ended.
        bobs->clock.advanceTo(*next);
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{8, 16, 32, 60, 60}));
    // Five failures were prepared, so the sixth request succeeds and its cycle is merged, which
    // the live arrivals below depend on.
    ASSERT_TRUE(processEventsUntil([&] { return asked() == settled + 6; })) << "the sixth request goes through";

    // After that merged cycle, a message sent within 8 s of the cycle's start comes in live; one
    // sent 9 s before does not.
    ahead = 9;
    // With the screen's date 9 s ahead, the message is 9 s old on arrival: one second over the
    // limit of 8, so it is added without a live batch.
    write(QStringLiteral("Il y a un moment"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->state().messages.size() == 51u; }));
    EXPECT_FALSE(screen->state().incomingBatch);
    ahead = 8;
    write(QStringLiteral("Tout de suite"));
    ASSERT_TRUE(processEventsUntil([&] { return screen->state().messages.size() == 52u; }));
    // The batch must hold the second message alone; the one written at 9 s is on screen but not
    // part of it.
    ASSERT_TRUE(screen->state().incomingBatch);
    ASSERT_EQ(screen->state().incomingBatch->ids.size(), 1u);
    const QUuid live = *screen->state().incomingBatch->ids.begin();
    EXPECT_EQ(screen->state().messages.at(live).message.content.text, QStringLiteral("Tout de suite"));
}

} // namespace
