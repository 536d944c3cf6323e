#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/SingleEmoji.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace parlume;
using Selection = MessageReactions::Selection;
using Times = std::vector<MessageReactions::Time>;

namespace {

const QString thumbsUp = QStringLiteral("\U0001F44D");
const QString thumbsUpLight = QStringLiteral("\U0001F44D\U0001F3FB");
const QString thumbsUpDark = QStringLiteral("\U0001F44D\U0001F3FF");
const QString heart = QStringLiteral("\u2764");
const QString presentedHeart = QStringLiteral("\u2764\uFE0F");
const QString laugh = QStringLiteral("\U0001F602");
const QString fire = QStringLiteral("\U0001F525");

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(MessageReactions, AReactionEmojiIsOneCharacterWithAnEmojiPresentation)
{
    // Seven people with skin tones joined: one character, well over 64 UTF-8 bytes.
    QString longFamily;
    for (int i = 0; i < 7; ++i) {
        if (i > 0) longFamily += QChar(0x200D);
        longFamily += QStringLiteral("\U0001F9D1\U0001F3FD");
    }
    ASSERT_GT(longFamily.toUtf8().size(), 64);

    struct Row {
        const char* what;
        QString text;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"heart with U+FE0F", presentedHeart, true},
        {"heart alone", heart, false},
        {"keycap one", QStringLiteral("1\uFE0F\u20E3"), true},
        {"thumbs up", thumbsUp, true},
        {"thumbs up with a tone", thumbsUpLight, true},
        {"two thumbs up", thumbsUp + thumbsUp, false},
        {"emoji and a space", laugh + u' ', false},
        {"flag", QStringLiteral("\U0001F1EB\U0001F1F7"), true},
        {"letter", QStringLiteral("a"), false},
        {"empty", QString(), false},
        {"character over 64 bytes", longFamily, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MessageReactions::isReactionEmoji(row.text), row.expected);
    }
}

TEST(MessageReactionsSelection, ValidityRulesFromJson)
{
    struct Row {
        const char* json;
        bool valid;
    };
    const std::vector<Row> rows = {
        {R"({"emojis":[]})", true},
        {R"({"emojis":["😂","🔥"],"added":"🔥","timestamps":[1700000000,null]})", true},
        {R"({"emojis":["😂"],"occurrences":[[1,null,253402300799]]})", true},
        {R"({"emojis":["😂"],"unknown":{"x":1}})", true},
        {R"({"emojis":["😂","😂"]})", false},
        {R"({"emojis":["❤"]})", false},
        {R"({"emojis":["😂👍"]})", false},
        {R"({"emojis":["😂"],"added":"🔥"})", false},
        {R"({"emojis":["😂","🔥"],"timestamps":[1700000000]})", false},
        {R"({"emojis":["😂"],"timestamps":[1700000000],"occurrences":[[1700000000]]})", false},
        {R"({"emojis":["😂"],"occurrences":[[]]})", false},
        {R"({"emojis":["😂"],"occurrences":[[1],[2]]})", false},
        {R"({"emojis":["😂"],"timestamps":[0]})", false},
        {R"({"emojis":["😂"],"timestamps":[-5]})", false},
        {R"({"emojis":["😂"],"timestamps":[253402300800]})", false},
        {R"({"emojis":["😂"],"occurrences":[[253402300800]]})", false},
        {R"({"emojis":["😂"],"timestamps":[1.5]})", false},
        {R"({"added":"😂"})", false},
        {R"({"emojis":"😂"})", false},
        {R"(["😂"])", false},
        {R"({"emojis":[)", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto selection = Selection::fromJson(q(row.json));
        EXPECT_EQ(selection.has_value(), row.valid);
        if (selection) {
            EXPECT_TRUE(selection->isValid());
        }
    }
}

TEST(MessageReactionsSelection, EncodingWritesOnlyPresentKeysAndRefusesInvalidSelections)
{
    EXPECT_EQ(Selection::fromJson(QStringLiteral(R"({"emojis":[]})"))->encodedText(),
              QStringLiteral(R"({"emojis":[]})"));

    const Selection full{{laugh, fire}, fire, Times{1700000000, std::nullopt}, std::nullopt};
    const QString text = full.encodedText();
    EXPECT_EQ(Json::parse(text.toStdString()),
              Json::parse(R"({"emojis":["😂","🔥"],"added":"🔥","timestamps":[1700000000,null]})"));
    EXPECT_EQ(Selection::fromJson(text), full);

    const Selection duplicate{{laugh, laugh}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_THROW(
        {
            try {
                (void)duplicate.encodedText();
            } catch (const MessagingError& error) {
                EXPECT_TRUE(error.is(MessagingError::Case::invalidMessage));
                throw;
            }
        },
        MessagingError);
}

TEST(MessageReactionsSelection, TheSizeLimitHoldsBothWays)
{
    // A valid selection whose JSON is exactly 8192 bytes, padded with ignored key data; one byte
    // more gives no selection although it decodes.
    const QString head = QStringLiteral(R"({"emojis":["😂"],"pad":")");
    const QString tail = QStringLiteral(R"("})");
    const qsizetype fill = 8192 - head.toUtf8().size() - tail.toUtf8().size();
    const QString atLimit = head + QString(fill, u'x') + tail;
    const QString over = head + QString(fill + 1, u'x') + tail;
    ASSERT_EQ(atLimit.toUtf8().size(), 8192);
    EXPECT_TRUE(Selection::fromJson(atLimit).has_value());
    EXPECT_FALSE(Selection::fromJson(over).has_value());

    // The reaction-text reading then takes the whole text as one emoji, which encoding refuses.
    const Selection fallback = Selection::fromReactionText(over);
    EXPECT_EQ(fallback.emojis, std::vector<QString>{over});
    EXPECT_EQ(fallback.added, over);
    EXPECT_THROW((void)fallback.encodedText(), MessagingError);

    // Many distinct valid emoji: a valid selection, but over 8192 bytes once encoded.
    Selection many;
    for (char32_t scalar = 0x1F300; scalar <= 0x1FAFF; ++scalar) {
        const QString emoji = QString::fromUcs4(&scalar, 1);
        if (MessageReactions::isReactionEmoji(emoji)) many.emojis.push_back(emoji);
    }
    for (char32_t first = 0x1F1E6; first <= 0x1F1FF; ++first) {
        for (char32_t second = 0x1F1E6; second <= 0x1F1FF; ++second) {
            const char32_t flag[] = {first, second};
            many.emojis.push_back(QString::fromUcs4(flag, 2));
        }
    }
    ASSERT_TRUE(many.isValid());
    ASSERT_GT(encodeJson(many).size(), 8192);
    EXPECT_THROW((void)many.encodedText(), MessagingError);
}

TEST(MessageReactionsSelection, ReactionTextIsASelectionOrOneEmojiOrNothing)
{
    struct Row {
        const char* what;
        QString text;
        Selection expected;
    };
    const std::vector<Row> rows = {
        {"selection JSON", q(R"({"emojis":["🔥"],"added":"🔥"})"), {{fire}, fire, std::nullopt, std::nullopt}},
        {"plain emoji", laugh, {{laugh}, laugh, std::nullopt, std::nullopt}},
        {"plain text, untested",
         QStringLiteral("bonjour"),
         {{QStringLiteral("bonjour")}, QStringLiteral("bonjour"), std::nullopt, std::nullopt}},
        {"invalid selection JSON is taken as text",
         q(R"({"emojis":["❤"]})"),
         {{q(R"({"emojis":["❤"]})")}, q(R"({"emojis":["❤"]})"), std::nullopt, std::nullopt}},
        {"empty", QString(), {{}, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Selection::fromReactionText(row.text), row.expected);
    }
}

TEST(MessageReactionsSelection, TimesByEmojiMergeSkinTonesAndKeepKnownTimes)
{
    using Table = MessageReactions::TimesByEmoji;
    struct Row {
        const char* what;
        Selection selection;
        Table previous;
        Table expected;
    };
    const std::vector<Row> rows = {
        {"tones merge, no times, none known",
         {{thumbsUp, thumbsUpLight}, std::nullopt, std::nullopt, std::nullopt},
         {},
         {{thumbsUpDark, {std::nullopt, std::nullopt}}}},
        {"tones merge, no times, first known time reused",
         {{thumbsUp, thumbsUpLight}, std::nullopt, std::nullopt, std::nullopt},
         {{thumbsUpDark, {100, 200}}},
         {{thumbsUpDark, {100, 100}}}},
        {"a known null time stays null",
         {{laugh}, std::nullopt, std::nullopt, std::nullopt},
         {{laugh, {std::nullopt, 5}}},
         {{laugh, {std::nullopt}}}},
        {"an empty known list gives null",
         {{laugh}, std::nullopt, std::nullopt, std::nullopt},
         {{laugh, {}}},
         {{laugh, {std::nullopt}}}},
        {"timestamps win over what is known",
         {{laugh, fire}, std::nullopt, Times{10, std::nullopt}, std::nullopt},
         {{laugh, {1}}, {fire, {2}}},
         {{laugh, {10}}, {fire, {std::nullopt}}}},
        {"occurrences of two tones append to one list",
         {{thumbsUpLight, thumbsUp}, std::nullopt, std::nullopt, std::vector<Times>{{7, 8}, {9}}},
         {},
         {{thumbsUpDark, {7, 8, 9}}}},
        {"a stored time in this selection is preferred to the known one",
         {{thumbsUpLight, thumbsUp}, std::nullopt, Times{50}, std::nullopt},
         {{thumbsUpDark, {1}}},
         {{thumbsUpDark, {50, 50}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.selection.timesByEmoji(row.previous), row.expected);
    }
}

TEST(MessageReactionsSelection, FromTimesByEmojiChoosesTimestampsOrOccurrences)
{
    using Table = MessageReactions::TimesByEmoji;
    // U+2764 U+FE0F sorts before the supplementary-plane emoji by scalar value.
    struct Row {
        const char* what;
        Table table;
        std::optional<QString> added;
        Selection expected;
    };
    const std::vector<Row> rows = {
        {"empty table", {}, std::nullopt, {{}, std::nullopt, Times{}, std::nullopt}},
        {"only empty lists", {{fire, {}}}, std::nullopt, {{}, std::nullopt, Times{}, std::nullopt}},
        {"one time each",
         {{laugh, {20}}, {fire, {std::nullopt}}, {presentedHeart, {30}}},
         fire,
         {{presentedHeart, fire, laugh}, fire, Times{30, std::nullopt, 20}, std::nullopt}},
        {"one list with two times",
         {{laugh, {20}}, {fire, {1, 2}}},
         std::nullopt,
         {{fire, laugh}, std::nullopt, std::nullopt, std::vector<Times>{{1, 2}, {20}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto selection = Selection::fromTimesByEmoji(row.table, row.added);
        EXPECT_EQ(selection, row.expected);
        EXPECT_TRUE(selection.isValid());
    }

    // A round trip through the table keeps every time.
    const Selection stored{{fire, laugh}, std::nullopt, std::nullopt, std::vector<Times>{{1, 2}, {20}}};
    EXPECT_EQ(Selection::fromTimesByEmoji(stored.timesByEmoji({}), std::nullopt), stored);
}

TEST(MessageReactionsCatalog, TheShippedCatalogueFollowsTheRules)
{
    const auto& quick = MessageReactions::quick();
    const auto& groups = MessageReactions::groups();
    ASSERT_FALSE(quick.empty());
    ASSERT_FALSE(groups.empty());

    const std::set<QString> slotNames = {"reactionThumbsUp",   "reactionHeart", "reactionLaugh", "reactionNeutral",
                                         "reactionStarStruck", "reactionCry",   "reactionPoop"};
    std::set<QString> seenSlots;
    for (const auto& entry : quick) {
        SCOPED_TRACE(entry.emoji.toStdString());
        EXPECT_TRUE(MessageReactions::isReactionEmoji(entry.emoji));
        // Stored in the form the lookup normalises to, or it could never be found.
        EXPECT_EQ(SingleEmoji::withDarkSkinTone(entry.emoji), entry.emoji);
        EXPECT_FALSE(entry.name.trimmed().isEmpty());
        EXPECT_TRUE(slotNames.contains(entry.soundSlot)) << entry.soundSlot.toStdString();
        EXPECT_TRUE(seenSlots.insert(entry.soundSlot).second) << "slot named twice";
        EXPECT_EQ(MessageReactions::quickReaction(entry.emoji), entry);
    }
    for (const auto& group : groups) {
        SCOPED_TRACE(group.title.toStdString());
        EXPECT_FALSE(group.title.trimmed().isEmpty());
        EXPECT_FALSE(group.emojis.empty());
        std::set<QString> seen;
        for (const auto& emoji : group.emojis) {
            SCOPED_TRACE(emoji.toStdString());
            EXPECT_TRUE(MessageReactions::isReactionEmoji(emoji));
            EXPECT_EQ(SingleEmoji::withDarkSkinTone(emoji), emoji);
            EXPECT_TRUE(seen.insert(emoji).second);
        }
    }
}

TEST(MessageReactionsCatalog, QuickLookupNormalisesFirst)
{
    const auto catalog = MessageReactions::Catalog::decode(q(R"({
        "quick": [
            {"emoji": "👍", "name": "Sans teinte", "soundSlot": "reactionThumbsUp"},
            {"emoji": "👍🏿", "name": "Pouce levé", "soundSlot": "reactionThumbsUp", "defaultSound": "clic.wav"},
            {"emoji": "❤️", "name": "Cœur", "soundSlot": "reactionHeart"}
        ],
        "groups": [{"title": "Gestes", "emojis": ["👍🏿"]}]
    })")
                                                               .toUtf8());
    ASSERT_EQ(catalog.quick.size(), 3u);
    EXPECT_EQ(catalog.quick[1].defaultSound, QStringLiteral("clic.wav"));
    EXPECT_FALSE(catalog.quick[0].defaultSound.has_value());

    struct Row {
        const char* what;
        QString emoji;
        std::optional<QString> name;
    };
    const std::vector<Row> rows = {
        {"bare thumbs up finds the dark entry, never the bare one", thumbsUp, QStringLiteral("Pouce levé")},
        {"light tone", thumbsUpLight, QStringLiteral("Pouce levé")},
        {"heart without selector", heart, q("Cœur")},
        {"heart with selector", presentedHeart, q("Cœur")},
        {"not in the catalogue", fire, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto found = catalog.quickReaction(row.emoji);
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, row.name);
    }
}

TEST(MessageReactionsCatalog, AFileThatDoesNotDecodeGivesAnEmptyCatalogue)
{
    for (const char* json : {"", "{", "[]", R"({"quick":[]})", R"({"groups":[]})",
                             R"({"quick":[{"emoji":"😂","name":"Rire"}],"groups":[]})",
                             R"({"quick":[],"groups":[{"title":"x","emojis":[1]}]})"}) {
        SCOPED_TRACE(json);
        const auto catalog = MessageReactions::Catalog::decode(QByteArray(json));
        EXPECT_TRUE(catalog.quick.empty());
        EXPECT_TRUE(catalog.groups.empty());
    }
}
