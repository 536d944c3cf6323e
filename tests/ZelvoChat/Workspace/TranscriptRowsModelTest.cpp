// The transcript's list model follows each new page by difference: the view sees insertions,
// removals and changes by id, never a reset; and the row builder fixes what each row shows.

#include <gtest/gtest.h>

#include "ZelvoChat/Workspace/MessageRowBuilder.h"
#include "ZelvoChat/Workspace/TranscriptRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace zelvo;

namespace {

// Rows named by a number; a letter after it changes the row's text.
MessageRow row(int n, QString text = {})
{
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
    std::vector<MessageRow> changed = rows({1, 2, 3});
    changed[1].text = QStringLiteral("modifié");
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
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.update(c.before);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.update(c.after);
        EXPECT_EQ(model.rows(), c.after);
        EXPECT_EQ(inserts.count(), c.inserts);
        EXPECT_EQ(removes.count(), c.removes);
        EXPECT_EQ(changes.count(), c.changes);
        EXPECT_EQ(resets.count(), 0);
    }
}

namespace {

ConversationMessage message(int sequence, bool outgoing, QString text)
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.sequence = sequence;
    m.outgoing = outgoing;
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
    answerWithExcerpt.id = QUuid::createUuid();
    answerWithExcerpt.content.replyExcerpt = QStringLiteral("extrait");
    ConversationMessage answerToMissing = message(5, false, QStringLiteral("?"));
    answerToMissing.replyTo = QUuid::createUuid();

    const auto index = TranscriptMessageIndex::make({photo, edited, answerToPhoto, answerToEdited}, QDateTime());
    std::map<QUuid, MessageDecorations> decorations;
    // Only the author's edits count.
    decorations[edited.id].editHistory[edited.author] = {QStringLiteral("version finale")};
    decorations[photo.id].editHistory[edited.author] = {QStringLiteral("pas l’auteur")};
    const std::set<std::int64_t> delivered = {1, 4};
    const std::set<std::int64_t> read = {1};
    const MessageRowInputs inputs{
        &index, &decorations, &delivered, &read, nullptr, QStringLiteral("Moi"), QStringLiteral("Alice")};

    struct Case {
        const char* what;
        ConversationMessage message;
        std::optional<QString> quote;
        std::optional<QString> quoteAuthor;
        QString text;
        bool delivered;
        bool read;
    };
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
        EXPECT_EQ(r.seenSequence.has_value(), !c.message.outgoing);
        if (c.quote) EXPECT_EQ(r.quoteTarget->uuid, c.message.replyTo);
    }

    const auto events =
        MessageRowBuilder::build({{parlume::MissedCall{QUuid::createUuid(), std::nullopt, 100, 200}},
                                  {parlume::HippieVisit{7, QStringLiteral("<b>passage</b>"), 120, std::nullopt}},
                                  {CallbackRequest{QUuid::createUuid(), 1, 130}},
                                  {message(8, false, parlume::MessageContent::wizzText())}},
                                 true, inputs);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].eventText, QStringLiteral("Appel manqué"));
    EXPECT_FALSE(events[0].spaced);
    EXPECT_TRUE(events[1].spaced);
    EXPECT_EQ(events[1].eventText, QStringLiteral("<b>passage</b>"));
    EXPECT_EQ(events[3].kind, MessageRow::Kind::wizz);
    for (const auto& e : events)
        EXPECT_TRUE(e.reportsHistory);
}
