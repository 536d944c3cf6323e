// The conversation model's state without a relay: pages, changes and extras handed in as the poll
// would, on a manual clock and a date the tests move. Alice's model of her conversation with Bob.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"

#include "ParlumeCore/Messages/GroupPacket.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QSignalSpy>

#include <atomic>
#include <limits>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::ConversationTranscript;
using Message = ConversationModel::Message;

namespace {

// Seconds since the Unix epoch at which the fixture's date begins. Expiries such as start + 90 are
// built from it, so no expectation depends on the wall clock.
constexpr std::int64_t start = 1'700'000'000;

// Holds what a model reads and reports to: the manual clock, the movable date and the list of
// discarded attachments. A model keeps pointers into this fixture through its environment, so it
// must be destroyed first. The tests ensure this by owning each model in a local variable.
class ConversationModelTest : public ::testing::Test {
public:
    // Builds a model with no offline history, hence the null factory. removedThrough is the
    // sequence up to which the conversation was cleared: with 10, message 10 is dropped and
    // message 11 is kept.
    std::unique_ptr<ConversationModel> make(std::int64_t removedThrough = 0)
    {
        const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
        ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [this] { return date; };
        // Only records the id, so the expiry test can check which messages had their attachment
        // given up, and that no others did.
        environment.discardAttachment = [this](const QUuid& id) { discarded.push_back(id); };
        return std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), a.identity,
                                                   removedThrough, std::nullopt, nullptr, environment);
    }

    std::int64_t nowSeconds() const { return date.toSecsSinceEpoch(); }
    // Moves the date and the clock by the same amount. The date goes first, so whatever the clock
    // wakes already reads the new date; in the other order it could wake on time and still find
    // nothing expired.
    void advance(std::int64_t milliseconds)
    {
        date = date.addMSecs(milliseconds);
        clock.advance(std::chrono::milliseconds(milliseconds));
    }

    // Alice's messages go to Bob and everyone else's go to Alice. A message from Carol is
    // therefore correctly addressed to Alice yet foreign to this conversation, which the
    // unreadable case relies on.
    StoredMessage stored(const TestDevice& from, std::int64_t sequence, const QString& text,
                         std::optional<std::int64_t> expiresAt = std::nullopt,
                         std::optional<std::int64_t> sentAt = std::nullopt) const
    {
        const TestDevice& to = from.id == a.id ? b : a;
        return {sequence, from.text(to, text), expiresAt, sentAt};
    }

    // Seals the edit to Alice's device, whoever writes it, because the model under test is hers.
    // The message id and the purpose for edits go into the packet as well as into the extra around
    // it.
    MessageExtra edit(const TestDevice& from, std::int64_t sequence, const QUuid& message, const QString& text) const
    {
        return {sequence, message, MessageExtra::Kind::edit,
                GroupPacket::seal(text.toUtf8(), message, QUuid::createUuid(), from.id, a.id, a.key(),
                                  groupPacketPurpose(MessageExtra::Kind::edit), from.identity)};
    }

    static std::vector<QString> texts(const std::vector<Message>& messages)
    {
        std::vector<QString> result;
        for (const auto& message : messages)
            result.push_back(message.content.text);
        return result;
    }

    TestDevice a = alice();
    TestDevice b = bob();
    TestDevice c = carol();
    ManualClock clock;
    QDateTime date = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
    std::vector<QUuid> discarded;
};

} // namespace

// ----- Order and counters ---------------------------------------------------------------------

TEST_F(ConversationModelTest, CountersCountEveryAssignmentAndWrap)
{
    auto model = make();
    const Message one{QUuid::createUuid(), 1, {}, b.id, MessageContent::make(QStringLiteral("un")), false, {}, {}};
    model->setMessages({one});
    model->setMessages({one}); // equal value, still a change
    EXPECT_EQ(model->state().messageRevision, 2);
    // Visits and missed calls share one counter, and assigning an empty list counts too, so these
    // two calls bring it to 2.
    model->setHippieVisits({});
    model->setMissedCalls({});
    EXPECT_EQ(model->state().transcriptEventsRevision, 2);
    // The step past the largest value must wrap to the smallest one, since plain signed addition
    // would overflow, which is undefined in C++.
    EXPECT_EQ(zelvo::nextRevision(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::min());

    // Equal sequences keep their order: held messages stay before added ones.
    std::vector<Message> list{{QUuid::createUuid(), 5}, {QUuid::createUuid(), 3}, {QUuid::createUuid(), 5}};
    // The two messages with sequence 5 differ only by id, so the id is kept before sorting. 5, 3,
    // 5 must become 3, 5, 5 with this one at index 1.
    const QUuid firstFive = list[0].id;
    zelvo::sortBySequence(list);
    EXPECT_EQ(list[0].sequence, 3);
    EXPECT_EQ(list[1].id, firstFive);
}

TEST_F(ConversationModelTest, TranscriptRowsFollowEveryAssignmentWithoutAReset)
{
    auto model = make();
    ConversationTranscript& rows = model->transcript();
    // A mirror kept only from the row signals must always equal the model's messages.
    std::vector<QUuid> mirror;
    int resets = 0;
    std::vector<Message> inserted;
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // What a view reads after each signal, while the update still runs, matches the mirror.
    int inconsistent = 0;
    // Reads through rowCount and data, as a view would, not through rows(). A signal sent before
    // its own rows are in place, or after later ones have already changed, shows up as a mismatch
    // here.
    const auto check = [&] {
        std::vector<QUuid> shown;
        for (int row = 0; row < rows.rowCount(); ++row)
            shown.push_back(rows.data(rows.index(row), ConversationTranscript::IdRole).toUuid());
        if (shown != mirror) ++inconsistent;
    };
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        // Rows are copied in ascending order so that each lands at its final index: the rows
        // before it are already in the mirror.
        for (int row = first; row <= last; ++row)
            mirror.insert(mirror.begin() + row, rows.data(rows.index(row), ConversationTranscript::IdRole).toUuid());
        check();
    });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        // The signal's last row is inclusive while erase takes an end past the range, hence the +
        // 1. Removing rows 0 to 3 erases four ids.
        mirror.erase(mirror.begin() + first, mirror.begin() + last + 1);
        check();
    });
    int changedRows = 0;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&] {
        // Counts signals, not rows, so the total below also requires that an edit is announced
        // once.
        ++changedRows;
        check();
    });

    std::vector<Message> pool;
    for (int i = 0; i < 12; ++i)
        pool.push_back({QUuid::createUuid(), i + 1, {}, b.id, MessageContent::make(QString::number(i))});
    // Takes indexes into the pool, not sequences: index 2 is the message with sequence 3. It
    // copies, so edited versions made from the pool leave the originals as they were.
    const auto pick = [&](std::initializer_list<int> indexes) {
        std::vector<Message> list;
        for (int i : indexes)
            list.push_back(pool[static_cast<std::size_t>(i)]);
        return list;
    };
    Message moved = pool[2];
    moved.sequence = 20; // a replacement that moves to the end
    Message edited = pool[5];
    edited.content.text = QStringLiteral("autre");
    Message editedLast = pool[11];
    editedLast.content.text = QStringLiteral("fin");
    // Each step is the whole list, and what is tested is the difference from the step before it.
    // Going from 0..5 to 4, 5 removes four rows at the top, for example. Some lists are out of
    // sequence order, such as 9, 3, 10, 11, and must be shown as given: setMessages does not sort.
    const std::vector<std::vector<Message>> steps{
        pick({0, 1, 2, 3}),
        pick({0, 1, 2, 3, 4, 5}),
        pick({4, 5}),
        pick({1, 4, 5, 7, 8}),
        {pool[1], pool[4], edited, pool[8], moved},
        pick({}),
        pick({9, 10, 11}),
        // Changes between a shared start and a shared end: an insertion, a move, then an edit of
        // the last row.
        pick({9, 3, 10, 11}),
        pick({9, 10, 3, 11}),
        {pool[9], pool[10], pool[3], editedLast},
        // Many separate removals, as when messages with a lifetime expire among permanent ones.
        pick({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
        pick({1, 3, 5, 7, 9, 11}),
    };
    for (const auto& step : steps) {
        model->setMessages(step);
        std::vector<QUuid> expected;
        for (const auto& message : step)
            expected.push_back(message.id);
        // Stops at the first difference, because a mirror that is off once makes every later
        // signal land on wrong rows. It compares ids only; the next check compares whole messages
        // and so covers edited text.
        ASSERT_EQ(mirror, expected);
        ASSERT_EQ(rows.rows(), step);
    }
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inconsistent, 0);
    // The three are pool[5] becoming "autre", pool[11] becoming "fin", and pool[11] going back to
    // its first text when the full pool is set. pool[5] also returns to its first text, but it had
    // left the rows in between, so that is an insertion.
    EXPECT_EQ(changedRows, 3) << "only the edited messages change in place (the last one, twice)";
}

// A long transcript fills with its latest page; earlier pages come in at the top, one fetch at a
// time, and what arrives meanwhile (new, edited, removed messages) lands where it belongs.
TEST_F(ConversationModelTest, ALongTranscriptShowsItsLatestPageAndFetchesEarlierOnesAtTheTop)
{
    constexpr int page = static_cast<int>(ConversationTranscript::pageSize);
    auto model = make();
    ConversationTranscript& rows = model->transcript();
    int resets = 0;
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy earlierChanges(&rows, &ConversationTranscript::hasEarlierChanged);
    // The rows always show the end of the messages.
    const auto showsTheEnd = [&](const std::vector<Message>& messages) {
        return rows.rows().size() <= messages.size() &&
               std::equal(rows.rows().begin(), rows.rows().end(), messages.end() - std::ptrdiff_t(rows.rows().size()));
    };

    std::vector<Message> messages;
    // Two pages and 30 more leave enough for a first fill, one full fetch and a shorter last one.
    for (int i = 0; i < 2 * page + 30; ++i)
        messages.push_back({QUuid::createUuid(), i + 1, {}, b.id, MessageContent::make(QString::number(i))});
    model->setMessages(messages);
    EXPECT_EQ(rows.rowCount(), page);
    EXPECT_TRUE(showsTheEnd(messages));
    EXPECT_TRUE(rows.canFetchMore({}) && rows.hasEarlier());

    // A new message, an edit and a removal among the waiting ones: the rows change by the new
    // message only.
    messages.push_back({QUuid::createUuid(), 2 * page + 31, {}, b.id, MessageContent::make(QStringLiteral("neuf"))});
    // The second argument is the index of the added message; everything before it is unchanged
    // since the last call.
    model->setMessages(messages, messages.size() - 1);
    // Both indexes are far below the shown rows: page + 30 messages are waiting at this point.
    // Erasing index 5 moves the edited message from 10 to 9, where it is looked for once all rows
    // are shown.
    messages[10].content.text = QStringLiteral("modifié");
    messages.erase(messages.begin() + 5);
    // Drops the insertion signal of the new message, so that only the update of the waiting
    // messages is measured.
    inserted.clear();
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    model->setMessages(messages);
    EXPECT_EQ(rows.rowCount(), page + 1);
    EXPECT_TRUE(showsTheEnd(messages));
    EXPECT_EQ(inserted.count() + changed.count(), 0);
    // The held count covers waiting messages as well as shown ones, so it follows the removal
    // although no row changed.
    EXPECT_EQ(rows.heldCount(), messages.size());

    // Each fetch brings one page in at the top; the last one what is left.
    rows.fetchMore({});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), page - 1);
    EXPECT_EQ(rows.rowCount(), 2 * page + 1);
    // 2 * page + 1 of the 2 * page + 30 messages are shown by now, so this brings in the remaining
    // 29.
    rows.showEarlier();
    EXPECT_EQ(rows.rows(), messages);
    EXPECT_EQ(rows.rows()[9].content.text, QStringLiteral("modifié"));
    EXPECT_FALSE(rows.canFetchMore({}) || rows.hasEarlier());
    // Once to true when the first fill left messages waiting, and once to false when the last of
    // them came in. The fetch in between changes nothing, as some still waited.
    EXPECT_EQ(earlierChanges.count(), 2);
    // With nothing left to bring in, a fetch must not announce an insertion, so the count stays at
    // 2.
    rows.fetchMore({});
    EXPECT_EQ(inserted.count(), 2);

    // Rows that all leave while earlier messages wait: the latest page of what is left shows.
    auto other = make();
    std::vector<Message> thread(messages.begin(), messages.begin() + 2 * page + 30);
    other->setMessages(thread);
    // Cuts off the last page of messages, which are exactly the rows on show. Of the page + 30
    // left, one page must appear and 30 must wait; without a refill the view would be empty with
    // earlier messages behind it.
    thread.resize(page + 30);
    other->setMessages(thread);
    EXPECT_EQ(other->transcript().rowCount(), page);
    EXPECT_TRUE(other->transcript().hasEarlier());
    EXPECT_EQ(resets, 0);
}

TEST_F(ConversationModelTest, TranscriptRowsAreNamedByTheirNamer)
{
    auto model = make();
    ConversationTranscript& rows = model->transcript();
    Message own{QUuid::createUuid(), 1, {}, a.id, MessageContent::make(QStringLiteral("un"))};
    own.outgoing = true;
    model->setMessages({own, {QUuid::createUuid(), 2, {}, b.id, MessageContent::make(QStringLiteral("deux"))}});
    const auto name = [&](int row) { return rows.data(rows.index(row), ConversationTranscript::AuthorNameRole); };
    EXPECT_EQ(name(0), QString());

    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QString peer = QStringLiteral("Bob");
    // The namer reads peer by reference, so changing the variable alone tells the view nothing;
    // refreshAuthorNames has to announce it. Setting the namer announces the rows once as well,
    // which is the first of the two signals counted below.
    rows.setAuthorName([&](const Message& message) { return message.outgoing ? QStringLiteral("Moi") : peer; });
    EXPECT_EQ(name(0), QStringLiteral("Moi"));
    EXPECT_EQ(name(1), QStringLiteral("Bob"));
    // A new name reaches every row at once.
    peer = QStringLiteral("Robert");
    rows.refreshAuthorNames();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed[1][1].value<QModelIndex>().row(), 1);
    EXPECT_EQ(name(1), QStringLiteral("Robert"));
}

TEST_F(ConversationModelTest, DetachedBatchStopsBetweenInputsOnceCancelled)
{
    CancellationSource source;
    std::atomic<int> calls = 0;
    std::function<int(const int&)> transform = [&](const int& value) {
        // Cancels from inside the third call. That call still finishes, and the cancellation is
        // seen before the fourth input, so the count stops at 3 of 10.
        if (++calls == 3) source.cancel();
        return value * 2;
    };
    EXPECT_THROW(runTask(zelvo::decodeDetached<int, int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, transform, source.token())),
                 CancelledError);
    EXPECT_EQ(calls.load(), 3);

    // An empty batch needs no task, but a cancelled caller still gets the cancellation.
    EXPECT_TRUE(runTask(zelvo::decodeDetached<int, int>({}, transform)).empty());
    EXPECT_THROW(runTask(zelvo::decodeDetached<int, int>({}, transform, source.token())), CancelledError);
    // Runs without the token, since the source stays cancelled. The count goes on from 3 to 4 and
    // 5, so the transform does not cancel again.
    EXPECT_EQ(runTask(zelvo::decodeDetached<int, int>({1, 2}, transform)), (std::vector<int>{2, 4}));
}

// ----- New messages ---------------------------------------------------------------------------

TEST_F(ConversationModelTest, PageMergeCases)
{
    struct Case {
        const char* name;
        std::int64_t removedThrough;
        // Applied first, as an earlier successful poll.
        std::function<std::vector<StoredMessage>(ConversationModelTest&)> before;
        std::function<std::vector<StoredMessage>(ConversationModelTest&)> page;
        // Whether the page follows a successful poll. Messages can only form an incoming batch
        // when it does.
        bool afterSuccess;
        std::vector<QString> texts;
        // The cursor after both polls. It also passes messages that were not kept, such as
        // repeated or expired ones.
        std::int64_t sequence;
        std::int64_t unreadable;
        // Ids in the incoming batch, with 0 also standing for no batch at all.
        std::size_t batch;
        // Receipts waiting after both polls, so those of the earlier poll are included.
        std::size_t receipts;
    };
    using T = ConversationModelTest;
    const auto none = [](T&) { return std::vector<StoredMessage>{}; };
    const std::vector<Case> cases{
        {"at or below the cursor",
         0,
         [](T& t) { return std::vector{t.stored(t.b, 5, "cinq")}; },
         [](T& t) {
             // Neither sequence is above the cursor at 5, so nothing is taken in. The one receipt
             // belongs to "cinq" from the earlier poll.
             return std::vector{t.stored(t.b, 3, "trois"), t.stored(t.b, 5, "encore")};
         },
         true,
         {"cinq"},
         5,
         0,
         0,
         1},
        {"unreadable counts once and moves the cursor",
         0,
         none,
         [](T& t) {
             // Carol is not part of this conversation, so her message adds 1 to the unreadable
             // count and gets no receipt. It does not keep Bob's message behind it from being
             // read.
             return std::vector{t.stored(t.c, 1, "d’ailleurs"), t.stored(t.b, 2, "ok")};
         },
         false,
         {"ok"},
         2,
         1,
         0,
         1},
        {"cut-off",
         10,
         none,
         [](T& t) {
             return std::vector{t.stored(t.b, 10, "dix"), t.stored(t.b, 11, "onze")};
         },
         false,
         {"onze"},
         11,
         0,
         0,
         1},
        {"expiry equal to now",
         0,
         none,
         [](T& t) {
             // A message has expired once the date reaches its expiry, not one second later. The
             // expired one gets no receipt.
             return std::vector{t.stored(t.b, 1, "fini", t.nowSeconds()),
                                t.stored(t.b, 2, "reste", t.nowSeconds() + 1)};
         },
         false,
         {"reste"},
         2,
         0,
         0,
         1},
        {"repeated id",
         0,
         none,
         [](T& t) {
             StoredMessage first = t.stored(t.b, 1, "une fois");
             StoredMessage again = first;
             // The same envelope under a new sequence is past the cursor, so only its id can
             // reveal the repeat. It is not added again, but the cursor moves on to 2.
             again.sequence = 2;
             return std::vector{first, again};
         },
         false,
         {"une fois"},
         2,
         0,
         0,
         1},
        {"batch window of 8.0 s",
         0,
         none,
         [](T& t) {
             // An age of 8 seconds is still inside the window, 9 is outside, and a message without
             // a sending date never qualifies. That gives a batch of one, while all three get a
             // receipt.
             return std::vector{t.stored(t.b, 1, "à l’heure", {}, t.nowSeconds() - 8),
                                t.stored(t.b, 2, "en retard", {}, t.nowSeconds() - 9), t.stored(t.b, 3, "sans date")};
         },
         true,
         {"à l’heure", "en retard", "sans date"},
         3,
         0,
         1,
         3},
        {"first poll never batches",
         0,
         none,
         [](T& t) { return std::vector{t.stored(t.b, 1, "vite", {}, t.nowSeconds())}; },
         false,
         {"vite"},
         1,
         0,
         0,
         1},
        {"nine messages never batch",
         0,
         none,
         [](T& t) {
             std::vector<StoredMessage> page;
             // Each message is sent at the current second and would fit the window, so the number
             // of messages alone rules out the batch.
             for (int i = 1; i <= 9; ++i)
                 page.push_back(t.stored(t.b, i, QString::number(i), {}, t.nowSeconds()));
             return page;
         },
         true,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
         9,
         0,
         0,
         9},
        {"wizz stays out of the batch",
         0,
         none,
         [](T& t) { return std::vector{t.stored(t.b, 1, MessageContent::wizzText(), {}, t.nowSeconds())}; },
         true,
         {MessageContent::wizzText()},
         1,
         0,
         0,
         1},
        {"outgoing: no receipt, no batch",
         0,
         none,
         [](T& t) { return std::vector{t.stored(t.a, 1, "de moi", {}, t.nowSeconds())}; },
         true,
         {"de moi"},
         1,
         0,
         0,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = make(test.removedThrough);
        runTask(model->pages().applyNewMessages(test.before(*this), {}, true));
        // Read after the earlier poll, so that only the page under test counts in the last check.
        const std::int64_t revision = model->state().messageRevision;
        runTask(model->pages().applyNewMessages(test.page(*this), {}, test.afterSuccess));
        std::vector<QString> expected(test.texts.begin(), test.texts.end());
        EXPECT_EQ(texts(model->state().messages), expected);
        EXPECT_EQ(model->state().sequence, test.sequence);
        EXPECT_EQ(model->state().unreadable, test.unreadable);
        EXPECT_EQ(model->state().incomingBatch ? model->state().incomingBatch->ids.size() : 0u, test.batch);
        EXPECT_EQ(model->state().pendingReceipts.size(), test.receipts);
        // The comparison is used as 0 or 1: a page that adds messages moves the counter by exactly
        // one, however many it adds, and a page that adds none leaves it alone. Nine new messages
        // give 1.
        EXPECT_EQ(model->state().messageRevision - revision,
                  texts(model->state().messages).size() > test.before(*this).size());
    }
}

TEST_F(ConversationModelTest, VisitsAppendOnlyPastTheCursor)
{
    // The cut-off holds for visits too: of 5, 7 and 9, the first is dropped. The two that stay are
    // one assignment and so one revision.
    auto model = make(6);
    const std::vector<HippieVisit> visits{{5, "a", start, {}}, {7, "b", start, {}}, {9, "c", start, {}}};
    runTask(model->pages().applyNewMessages({}, visits, true));
    ASSERT_EQ(model->state().hippieVisits.size(), 2u);
    EXPECT_EQ(model->state().hippieCursor, 9);
    EXPECT_EQ(model->state().transcriptEventsRevision, 1);
    // The last visit is not above the cursor: the whole list is ignored.
    runTask(model->pages().applyNewMessages({}, {{12, "d", start, {}}, {3, "e", start, {}}}, true));
    EXPECT_EQ(model->state().hippieVisits.size(), 2u);
}

// ----- Changes and extras ---------------------------------------------------------------------

TEST_F(ConversationModelTest, ChangeCases)
{
    struct Case {
        const char* name;
        // The changes, given the held messages 1 ("un") and 2 ("deux").
        std::function<std::vector<MessageChange>(ConversationModelTest&, const StoredMessage&, const StoredMessage&)>
            changes;
        std::vector<QString> texts;
        bool firstDeleted;
        bool firstKeepsDecorations;
    };
    using T = ConversationModelTest;
    const std::vector<Case> cases{
        {"removal then replacement",
         [](T&, const StoredMessage& one, const StoredMessage&) {
             // The removal is final: the replacement that follows in the same list must not bring
             // the message back.
             return std::vector<MessageChange>{{1, one.envelope.id, std::nullopt}, {2, one.envelope.id, one}};
         },
         {"deux"},
         true,
         false},
        {"replacement then removal",
         [](T&, const StoredMessage& one, const StoredMessage&) {
             return std::vector<MessageChange>{{1, one.envelope.id, one}, {2, one.envelope.id, std::nullopt}};
         },
         {"deux"},
         true,
         false},
        {"later expiry keeps decorations",
         [](T& t, StoredMessage one, const StoredMessage&) {
             // The message is taken by value so that it can be altered here. Only its expiry
             // differs, so it stays in place and keeps the edit made before.
             one.expiresAt = t.nowSeconds() + 3600;
             return std::vector<MessageChange>{{1, one.envelope.id, one}};
         },
         {"un", "deux"},
         false,
         true},
        {"expired replacement leaves without a deletion mark",
         [](T& t, StoredMessage one, const StoredMessage&) {
             // An expiry equal to now takes the message out at once. Its id is not marked as
             // deleted, so a later page may add it again, which the end of the loop checks.
             one.expiresAt = t.nowSeconds();
             return std::vector<MessageChange>{{1, one.envelope.id, one}};
         },
         {"deux"},
         false,
         true},
        {"unknown id is added at its sequence",
         [](T& t, const StoredMessage&, const StoredMessage&) {
             const StoredMessage other = t.stored(t.b, 3, "trois");
             return std::vector<MessageChange>{{1, other.envelope.id, other}};
         },
         {"un", "deux", "trois"},
         false,
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = make();
        const StoredMessage one = stored(b, 1, "un");
        const StoredMessage two = stored(b, 2, "deux");
        runTask(model->pages().applyNewMessages({one, two}, {}, true));
        // Gives the first message an edit, so that each case can show whether its decorations
        // survive the changes.
        runTask(model->pages().applyExtras({edit(b, 1, one.envelope.id, QStringLiteral("un !"))}));
        ASSERT_TRUE(model->state().decorations.contains(one.envelope.id));
        const std::int64_t revision = model->state().messageRevision;

        runTask(model->pages().applyChanges(test.changes(*this, one, two)));
        std::vector<QString> expected(test.texts.begin(), test.texts.end());
        EXPECT_EQ(texts(model->state().messages), expected);
        // The whole list of changes ends in one assignment, so two changes also move the counter
        // by one.
        EXPECT_EQ(model->state().messageRevision, revision + 1);
        EXPECT_EQ(model->state().deletedMessages.contains(one.envelope.id), test.firstDeleted);
        EXPECT_EQ(model->state().decorations.contains(one.envelope.id), test.firstKeepsDecorations);
        EXPECT_EQ(model->transcript().rowCount(), static_cast<int>(expected.size()));

        // A removed message never comes back from a later page.
        runTask(model->pages().applyNewMessages({stored(b, 5, "cinq"),
                                                 [&] {
                                                     StoredMessage back = one;
                                                     // Sequence 6 is past the cursor, so the cursor
                                                     // cannot be what keeps the message out; only the
                                                     // deletion mark can.
                                                     back.sequence = 6;
                                                     return back;
                                                 }()},
                                                {}, true));
        EXPECT_EQ(std::count(model->state().messages.begin(), model->state().messages.end(),
                             *std::find_if(model->state().messages.begin(), model->state().messages.end(),
                                           [](const Message& m) { return m.content.text == QStringLiteral("cinq"); })),
                  1);
        const bool back = std::any_of(model->state().messages.begin(), model->state().messages.end(),
                                      [&](const Message& m) { return m.id == one.envelope.id; });
        // Holds for messages that never left and for the expired one, which this page brings back
        // without an expiry. Only a deleted id stays away.
        EXPECT_EQ(back, !test.firstDeleted);
    }
}

TEST_F(ConversationModelTest, ExtrasCountOnlyFromThisDeviceOrThePeer)
{
    auto model = make();
    const StoredMessage one = stored(b, 1, "un");
    runTask(model->pages().applyNewMessages({one}, {}, true));
    const QUuid id = one.envelope.id;
    const QUuid absent = QUuid::createUuid();
    // Carol's edit and the one for an absent message both move the cursor, but only the latter is
    // kept. Each author has a separate history, in the order the edits came.
    runTask(model->pages().applyExtras({
        edit(b, 1, id, QStringLiteral("un, corrigé")),
        edit(a, 2, id, QStringLiteral("vu")),
        edit(c, 3, id, QStringLiteral("intrus")),
        edit(b, 4, id, QStringLiteral("un, corrigé deux fois")),
        edit(b, 5, absent, QStringLiteral("ailleurs")),
    }));
    EXPECT_EQ(model->state().extraCursor, 5);
    // Refers into the model's state, so it must not be read after the removal below, which drops
    // these decorations.
    const auto& history = model->state().decorations.at(id).editHistory;
    EXPECT_EQ(history.at(b.id), (std::vector<QString>{"un, corrigé", "un, corrigé deux fois"}));
    EXPECT_EQ(history.at(a.id), (std::vector<QString>{"vu"}));
    EXPECT_FALSE(history.contains(c.id));
    EXPECT_TRUE(model->state().decorations.contains(absent)) << "decorations may come before their message";

    // An extra for a deleted message only moves the cursor.
    runTask(model->pages().applyChanges({{1, id, std::nullopt}}));
    runTask(model->pages().applyExtras({edit(b, 6, id, QStringLiteral("trop tard"))}));
    EXPECT_EQ(model->state().extraCursor, 6);
    EXPECT_FALSE(model->state().decorations.contains(id));
}

// ----- Expiry ---------------------------------------------------------------------------------

TEST_F(ConversationModelTest, ExpiryTaskPrunesOnTheClock)
{
    auto model = make();
    const StoredMessage soon = stored(b, 1, "bientôt", nowSeconds() + 60);
    const StoredMessage later = stored(b, 2, "plus tard", nowSeconds() + 120);
    runTask(model->pages().applyNewMessages({soon, later, stored(b, 3, "toujours")}, {}, true));
    model->setMissedCalls({{QUuid::createUuid(), b.id, start, start + 90}});
    model->expiry().pruneExpired();
    // The soonest of everything that can expire: messages at 60 and 120 seconds and the missed
    // call at 90.
    EXPECT_EQ(model->expiry().nextExpiry(), date.addSecs(60));
    const std::int64_t revision = model->state().messageRevision;
    const std::int64_t events = model->state().transcriptEventsRevision;

    // A prune that removes nothing changes nothing.
    model->expiry().pruneExpired();
    EXPECT_EQ(model->state().messageRevision, revision);

    // One millisecond short of the first expiry, so nothing may leave yet. The next millisecond
    // reaches it exactly.
    advance(59'999);
    drainEvents();
    EXPECT_EQ(model->state().messages.size(), 3u);
    advance(1);
    drainEvents();
    EXPECT_EQ(texts(model->state().messages), (std::vector<QString>{"plus tard", "toujours"}));
    EXPECT_EQ(model->state().messageRevision, revision + 1);
    // Only the expired message has its attachment discarded.
    EXPECT_EQ(discarded, std::vector<QUuid>{soon.envelope.id});
    EXPECT_EQ(model->expiry().nextExpiry(), QDateTime::fromSecsSinceEpoch(start + 90, Qt::UTC));

    // The missed call leaves at its second, not before.
    advance(29'500);
    // The date is now 89.5 seconds past the start, half a second before the call's expiry.
    drainEvents();
    EXPECT_EQ(model->state().missedCalls.size(), 1u);
    advance(500);
    drainEvents();
    EXPECT_TRUE(model->state().missedCalls.empty());
    EXPECT_EQ(model->state().transcriptEventsRevision, events + 1);

    // Letting the model go cancels its waiting task.
    ASSERT_EQ(clock.pendingSleepers(), 1u);
    model.reset();
    // Lets the cancelled task run to its end, so that its sleeper is gone before the count.
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}
