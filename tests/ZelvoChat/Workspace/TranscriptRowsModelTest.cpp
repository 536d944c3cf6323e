// The transcript's list model follows each new page by difference: the view sees insertions,
// removals and changes by id, never a reset; and the row builder fixes what each row shows.

#include <gtest/gtest.h>

#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace zelvo;

namespace {

// Rows named by a number; a letter after it changes the row's text.
MessageRow row(int n, QString text = {})
{
    // The id is made of kind and sequence only, so two calls with the same number give rows that
    // count as the same entry even when their texts differ. The text plays no part in matching; it
    // only decides whether a matched row has changed.
    MessageRow r;
    r.id = {.kind = TranscriptItem::Kind::hippie, .sequence = n};
    r.text = text;
    return r;
}

std::vector<MessageRow> rows(std::initializer_list<int> numbers)
{
    std::vector<MessageRow> result;
    for (int n : numbers)
        result.push_back(row(n));
    return result;
}

} // namespace

// Each case fills a fresh model with one page, then updates it to another and counts the signals
// of that second update. A signal covers a run of neighbouring rows, so the counts are of runs:
// three rows added at the top still make one insertion.
TEST(TranscriptRowsModelTest, followsEachPageByDifference)
{
    struct Case {
        const char* what;
        std::vector<MessageRow> before;
        std::vector<MessageRow> after;
        int inserts;
        int removes;
        int changes;
    };
    // Only the text of the middle row differs from the page before. Its id stays 2, so the model
    // has to report a change in place and not a removal followed by an insertion.
    std::vector<MessageRow> changed = rows({1, 2, 3});
    changed[1].text = QStringLiteral("modifié");
    // The counts follow from what can stay. Going from 1, 2, 3 to 2, 3, 1 keeps 2 and 3, takes 1
    // from the top and puts it back at the end, hence one removal and one insertion. Going from 1
    // to 1, 1 matches the first row and inserts the second, so an id can't be assumed unique
    // within a page.
    const std::vector<Case> cases = {
        {"an earlier page comes in at the top in one insertion", rows({4, 5, 6}), rows({1, 2, 3, 4, 5, 6}), 1, 0, 0},
        {"a new message lands at the end", rows({1, 2}), rows({1, 2, 3}), 1, 0, 0},
        {"the same page changes nothing", rows({1, 2, 3}), rows({1, 2, 3}), 0, 0, 0},
        {"an edited row changes in place", rows({1, 2, 3}), changed, 0, 0, 1},
        {"expired rows leave in one run", rows({1, 2, 3, 4}), rows({1, 4}), 0, 1, 0},
        {"a row that moved leaves and comes back", rows({1, 2, 3}), rows({2, 3, 1}), 1, 1, 0},
        {"a repeated id is a row of its own", rows({1}), rows({1, 1}), 1, 0, 0},
        {"everything replaced", rows({1, 2}), rows({3, 4}), 1, 1, 0},
        {"emptied", rows({1, 2}), {}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TranscriptRowsModel model;
        // The tester is attached before the first update, so both updates are checked for
        // consistent begin and end signals and row counts. In Fatal mode a violation aborts the
        // run instead of only being logged.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.update(c.before);
        // The spies are created after the first update; made earlier, they would also count the
        // insertion that fills the model with the starting page.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.update(c.after);
        // Right signal counts alone don't prove the right content, so the rows held after the
        // update are compared in full with the new page.
        EXPECT_EQ(model.rows(), c.after);
        EXPECT_EQ(inserts.count(), c.inserts);
        EXPECT_EQ(removes.count(), c.removes);
        EXPECT_EQ(changes.count(), c.changes);
        EXPECT_EQ(resets.count(), 0);
    }
}

namespace {

// Each call draws a new random id, so two messages are distinct even with equal sequence, side and
// text. Tests that need to refer to a message must keep the object and use its id.
ConversationMessage message(int sequence, bool outgoing, QString text)
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.sequence = sequence;
    m.outgoing = outgoing;
    // The author ids are constant, unlike the message ids: all outgoing messages share one author
    // and all incoming ones another. The edit history is keyed by author, so the tests rely on
    // these values matching from one message to the next.
    m.author = outgoing ? QUuid(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) : QUuid(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m.content.text = std::move(text);
    return m;
}

} // namespace

TEST(MessageRowBuilderTest, fixesQuotesReceiptsAndEventRows)
{
    const ConversationMessage photo = [] {
        auto m = message(1, true, {});
        parlume::MessageFile file;
        file.kind = parlume::MessageFile::Kind::image;
        file.name = QStringLiteral("plage.jpg");
        m.content.file = file;
        return m;
    }();
    const ConversationMessage edited = message(2, false, QStringLiteral("premier jet"));
    ConversationMessage answerToPhoto = message(3, false, QStringLiteral("Jolie !"));
    answerToPhoto.replyTo = photo.id;
    ConversationMessage answerToEdited = message(4, true, QStringLiteral("D’accord"));
    answerToEdited.replyTo = edited.id;
    ConversationMessage answerWithExcerpt = answerToEdited;
    // The copy gets an id of its own but keeps sequence 4, which is why its case below also
    // expects it to be delivered: receipts go by sequence, not by id.
    answerWithExcerpt.id = QUuid::createUuid();
    answerWithExcerpt.content.replyExcerpt = QStringLiteral("extrait");
    ConversationMessage answerToMissing = message(5, false, QStringLiteral("?"));
    // This id belongs to no message at all, so looking it up in the index finds nothing to quote.
    answerToMissing.replyTo = QUuid::createUuid();

    const auto index = TranscriptMessageIndex::make({photo, edited, answerToPhoto, answerToEdited}, QDateTime());
    std::map<QUuid, MessageDecorations> decorations;
    // Only the author's edits count.
    decorations[edited.id].editHistory[edited.author] = {QStringLiteral("version finale")};
    // The photo is outgoing, while this entry sits under the author of the incoming messages. It
    // must be ignored, so the photo's row keeps its empty text.
    decorations[photo.id].editHistory[edited.author] = {QStringLiteral("pas l’auteur")};
    // Both sets hold message sequences. The photo, sequence 1, is in both; the answer with
    // sequence 4 is delivered but not yet read; the incoming messages are in neither.
    const std::set<std::int64_t> delivered = {1, 4};
    const std::set<std::int64_t> read = {1};
    // The inputs hold pointers to the index, the decorations and the sets, so these locals must
    // outlive every row built from them. The values are given by position and must keep the order
    // of the struct's fields.
    const MessageRowInputs inputs{
        &index, &decorations, &delivered, &read, nullptr, QStringLiteral("Moi"), QStringLiteral("Alice")};

    struct Case {
        const char* what;
        ConversationMessage message;
        // No value means the row has no quote at all, which is different from a quote with empty
        // text.
        std::optional<QString> quote;
        std::optional<QString> quoteAuthor;
        QString text;
        bool delivered;
        bool read;
    };
    // For the second case, the reply leads to the message that said "premier jet"; its author's
    // history turns that into "version finale", and since the quoted message is incoming the quote
    // is signed "Alice". In the third case the excerpt carried by the answer replaces the text,
    // but the author still comes from the quoted message.
    const std::vector<Case> cases = {
        {"a photo is quoted by its preview, authored by this account", answerToPhoto, photo.content.previewText(),
         QStringLiteral("Moi"), QStringLiteral("Jolie !"), false, false},
        {"an edited message is quoted as its author left it", answerToEdited, QStringLiteral("version finale"),
         QStringLiteral("Alice"), QStringLiteral("D’accord"), true, false},
        {"the message's own excerpt wins", answerWithExcerpt, QStringLiteral("extrait"), QStringLiteral("Alice"),
         QStringLiteral("D’accord"), true, false},
        {"an answer to a message not held shows no quote", answerToMissing, std::nullopt, std::nullopt,
         QStringLiteral("?"), false, false},
        {"an edited message shows its latest text", edited, std::nullopt, std::nullopt,
         QStringLiteral("version finale"), false, false},
        {"the photo keeps its text: the edit is not its author's", photo, std::nullopt, std::nullopt, QString(), true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessageRow r = MessageRowBuilder::row({c.message}, 3, false, inputs);
        EXPECT_EQ(r.quote, c.quote);
        EXPECT_EQ(r.quoteAuthor, c.quoteAuthor);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.delivered, c.delivered);
        EXPECT_EQ(r.read, c.read);
        // Incoming rows carry a sequence to mark as seen; outgoing rows leave it empty.
        EXPECT_EQ(r.seenSequence.has_value(), !c.message.outgoing);
        // The target is checked only where a quote is expected, as it is dereferenced here. It
        // names the replied message even when the quoted words come from the answer's own excerpt.
        if (c.quote) EXPECT_EQ(r.quoteTarget->uuid, c.message.replyTo);
    }

    // Five items of different types go in and five rows come out in the same order, so the indexes
    // below refer to positions in this list.
    const auto events =
        MessageRowBuilder::build({{parlume::MissedCall{QUuid::createUuid(), std::nullopt, 100, 200}},
                                  {parlume::HippieVisit{7, QStringLiteral("<b>passage</b>"), 120, std::nullopt}},
                                  {CallbackRequest{QUuid::createUuid(), 1, 130}},
                                  {message(8, false, parlume::MessageContent::wizzText())},
                                  {message(9, true, parlume::MessageContent::wizzText())}},
                                 true, inputs);
    // An assertion that stops the test is needed here, because the lines below index into the rows
    // and would read past the end of a shorter list.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].eventText, QStringLiteral("Appel manqué"));
    EXPECT_FALSE(events[0].spaced);
    EXPECT_TRUE(events[1].spaced);
    // The row joins its three parts with line breaks and keeps the tags in the visitor's text as
    // typed characters, neither stripped nor turned into formatting.
    EXPECT_EQ(events[1].eventText, QStringLiteral("hippie un peu gland\n<b>passage</b>\nA quitté le chat"));
    // A wizz reads as the way it went, never as its marker.
    EXPECT_EQ(events[3].kind, MessageRow::Kind::wizz);
    // Both wizz messages carry the same text, so the wording can come only from the outgoing flag:
    // sequence 8 is incoming, sequence 9 outgoing.
    EXPECT_EQ(events[3].eventText, QStringLiteral("Weed reçu"));
    EXPECT_EQ(events[4].kind, MessageRow::Kind::wizz);
    EXPECT_EQ(events[4].eventText, QStringLiteral("Weed envoyé"));
    for (const auto& e : events)
        EXPECT_TRUE(e.reportsHistory);
}

// Which text is drawn as one big emoji, and the forwarded label.
TEST(MessageRowBuilderTest, fixesBigEmojiAndForwardedLabel)
{
    // With no index, decorations or receipts given, the row has to be built from the message
    // alone, so the builder must accept null for each of them.
    const MessageRowInputs inputs{
        nullptr, nullptr, nullptr, nullptr, nullptr, QStringLiteral("Moi"), QStringLiteral("Alice")};
    const QString sticker = InlineSticker::featured().front().encodedText();
    struct Case {
        const char* what;
        QString text;
        bool hasFile;
        std::optional<QString> emoji;
    };
    // Neither the string length nor the number of code points can decide this. The family is three
    // emoji held together by two joiners, and the flag is two code points, just as many as the two
    // separate faces that must be refused. Digits need their own case because Unicode gives them
    // the emoji property too.
    const std::vector<Case> cases = {
        {"one emoji, spaces around it", QStringLiteral("  😀 "), false, QStringLiteral("😀")},
        {"a family sequence is one emoji", QStringLiteral("👨‍👩‍👧"), false,
         QStringLiteral("👨‍👩‍👧")},
        {"a flag", QStringLiteral("🇫🇷"), false, QStringLiteral("🇫🇷")},
        {"two emoji", QStringLiteral("😀😀"), false, std::nullopt},
        {"an emoji with a word", QStringLiteral("😀 oui"), false, std::nullopt},
        {"a digit is no emoji here", QStringLiteral("7"), false, std::nullopt},
        {"a caption of a file", QStringLiteral("😀"), true, std::nullopt},
        {"an inline sticker", sticker, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConversationMessage m = message(1, false, c.text);
        // The same face that qualifies on its own must stay ordinary text once a file is attached.
        if (c.hasFile) {
            parlume::MessageFile file;
            file.kind = parlume::MessageFile::Kind::image;
            m.content.file = file;
        }
        EXPECT_EQ(MessageRowBuilder::row({m}, 0, false, inputs).singleEmoji, c.emoji);
    }

    ConversationMessage forwarded = message(2, true, QStringLiteral("Regarde ça"));
    forwarded.content.forwardedAuthor = QStringLiteral("Bruno <b>B.</b>");
    const MessageRow row = MessageRowBuilder::row({forwarded}, 0, false, inputs);
    // The label keeps the tags in the author's name as plain characters, so whatever displays it
    // must not read it as rich text.
    EXPECT_EQ(TranscriptRowsModel::forwardedLabel(row), QStringLiteral("Transféré de Bruno <b>B.</b>"));
    EXPECT_EQ(TranscriptRowsModel::forwardedLabel(MessageRowBuilder::row({message(3, true, {})}, 0, false, inputs)),
              QString());
}

namespace {

// The message is taken by value and returned with its file set, so the caller's original is
// unchanged and the id and sequence carry over.
ConversationMessage withFile(ConversationMessage m, parlume::MessageFile::Kind kind,
                             std::optional<parlume::PhotoAlbum> album = {})
{
    parlume::MessageFile file;
    file.kind = kind;
    file.name = QStringLiteral("fichier");
    file.album = album;
    m.content.file = file;
    return m;
}

} // namespace

// The quoted photo, the album's receipts, the lifetime badge and the batch a message came in.
TEST(MessageRowBuilderTest, fixesQuotedPhotosAlbumReceiptsAndLifetimeBadges)
{
    using Kind = parlume::MessageFile::Kind;
    const ConversationMessage image = withFile(message(1, true, {}), Kind::image);
    const QUuid albumID = QUuid::createUuid();
    std::vector<ConversationMessage> album;
    // The four photos share one album id and take the sequences 10 to 13, which the receipt sets
    // below refer to.
    for (int i = 0; i < 4; ++i)
        album.push_back(withFile(message(10 + i, true, {}), Kind::image, parlume::PhotoAlbum{albumID, i, 4}));
    std::vector<ConversationMessage> all = {image};
    // The sequence is worked out from the size so far, giving 2, 3 and 4. The document, the video
    // and the voice message thus sit at positions 1, 2 and 3, and the cases below pick them by
    // these positions; the album must be appended after them.
    for (Kind kind : {Kind::document, Kind::video, Kind::voice})
        all.push_back(withFile(message(int(all.size()) + 1, false, {}), kind));
    all.insert(all.end(), album.begin(), album.end());
    const auto index = TranscriptMessageIndex::make(all, QDateTime());
    const auto answer = [&](const ConversationMessage& to, std::optional<QString> excerpt = {}) {
        ConversationMessage m = message(50, false, QStringLiteral("réponse"));
        m.replyTo = to.id;
        m.content.replyExcerpt = excerpt;
        return m;
    };

    // This trace and the later headings at the same level last until the test ends, so a failure
    // further down also prints the headings before it.
    SCOPED_TRACE("quoted photos");
    const MessageRowInputs plain{.index = &index};
    struct Quote {
        const char* what;
        ConversationMessage message;
        bool photo;
    };
    for (const Quote& q : std::vector<Quote>{
             {"a replied image is shown", answer(image), true},
             {"a message's own excerpt shows no photo", answer(image, QStringLiteral("extrait")), false},
             {"a replied document gives none", answer(all[1]), false},
             {"a replied video gives none", answer(all[2]), false},
             {"a replied voice message gives none", answer(all[3]), false},
         }) {
        SCOPED_TRACE(q.what);
        const MessageRow r = MessageRowBuilder::row({q.message}, 0, false, plain);
        EXPECT_EQ(r.quotePhoto.has_value(), q.photo);
        if (q.photo) {
            EXPECT_EQ(r.quotePhoto->id, image.id);
        }
    }

    SCOPED_TRACE("album receipts");
    // The second set lacks sequence 12, so one photo of the album has no receipt.
    const std::set<std::int64_t> allFour = {10, 11, 12, 13}, threeOfFour = {10, 11, 13};
    for (const auto& [receipts, expected] : {std::pair{&allFour, true}, std::pair{&threeOfFour, false}}) {
        const MessageRowInputs inputs{.index = &index, .delivered = receipts, .read = receipts};
        const MessageRow r = MessageRowBuilder::row({album.front()}, 0, false, inputs);
        // Only the first photo is passed in; the other three are found through the index. The
        // album counts as delivered or read only when all four sequences are in the set, so 10, 11
        // and 13 aren't enough.
        ASSERT_EQ(r.group.size(), 4u);
        EXPECT_EQ(r.delivered, expected);
        EXPECT_EQ(r.read, expected);
    }

    SCOPED_TRACE("lifetime badges");
    using Timer = parlume::ConversationTimer;
    ConversationMessage oneHour = message(60, true, QStringLiteral("bientôt parti"));
    oneHour.sentAt = 1'000;
    // The lifetime is the gap between sending and expiry: 4600 minus 1000 gives 3600 seconds, one
    // hour.
    oneHour.expiresAt = QDateTime::fromSecsSinceEpoch(1'000 + 3600, Qt::UTC);
    const ConversationMessage kept = message(61, true, QStringLiteral("gardé"));
    struct Badge {
        const char* what;
        ConversationMessage message;
        // No value means the conversation's timer isn't known yet, while 0 means it is known to be
        // off. The two must stay apart, although a kept message shows no badge in either case.
        std::optional<std::int64_t> timer;
        std::optional<Timer> badge;
    };
    // A badge appears only when a message's own lifetime differs from the conversation's timer.
    // One hour under a timer of 3600 matches and shows nothing; under 86400 it differs and shows
    // one hour. A message without expiry differs from a timer of 300, so it is marked as off.
    for (const Badge& b : std::vector<Badge>{
             {"no badge until the timer is known", kept, std::nullopt, std::nullopt},
             {"timer off: a kept message shows none", kept, 0, std::nullopt},
             {"any other timer: a kept message shows it is kept", kept, 300, Timer::off},
             {"a lifetime equal to the timer shows none", oneHour, 3600, std::nullopt},
             {"under a one-day timer, one hour shows", oneHour, 86400, Timer::oneHour},
         }) {
        SCOPED_TRACE(b.what);
        const MessageRowInputs inputs{.index = &index, .timerSeconds = b.timer};
        EXPECT_EQ(MessageRowBuilder::row({b.message}, 0, false, inputs).lifetimeBadge, b.badge);
    }

    SCOPED_TRACE("the incoming batch");
    // The batch lists a single message id. Only that message's row takes over the batch's start
    // time; the video, also incoming but not listed, gets none.
    const IncomingMessageBatch batch{QDateTime::fromSecsSinceEpoch(42, Qt::UTC), {all[1].id}};
    const MessageRowInputs inputs{.index = &index, .incomingBatch = &batch};
    EXPECT_EQ(MessageRowBuilder::row({all[1]}, 0, false, inputs).incomingStarted, batch.started);
    EXPECT_FALSE(MessageRowBuilder::row({all[2]}, 0, false, inputs).incomingStarted);
}

// What a row lets its bubble do, as the pane's state allows.
TEST(MessageRowBuilderTest, offersTheActionsThePaneAllows)
{
    const ConversationMessage own = message(1, true, QStringLiteral("à moi"));
    const ConversationMessage theirs = message(2, false, QStringLiteral("à toi"));
    struct Case {
        const char* what;
        MessageRowInputs inputs;
        const ConversationMessage* message;
        // The flags are given by position: the first is reply, the third is edit, and the last two
        // are deletion and the new lifetime. A field added or moved in the struct would shift the
        // meaning of every row below.
        MessageRowActions actions;
    };
    // The pane's state and the message's side act independently. The running send takes away the
    // edit, and the last two flags are off in that same case only because the message is incoming.
    const std::vector<Case> cases = {
        {"an own message offers everything", {}, &own, {true, true, true, true, true, true}},
        {"an incoming one: neither deletion nor a new lifetime", {}, &theirs, {true, true, true, true, false, false}},
        {"stopped: deletion and lifetime stay", {.stopped = true}, &own, {false, false, false, false, true, true}},
        {"a failed send pending: no reply, no edit", {.pending = true}, &own, {false, true, false, true, true, true}},
        {"a send running: no edit", {.sending = true}, &theirs, {true, true, false, true, false, false}},
        {"a recording open: no edit", {.recording = true}, &own, {true, true, false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageRowBuilder::row({*c.message}, 0, false, c.inputs).actions, c.actions);
    }
}
