// The composer's text rules: which "@" word the caret stands behind, which members a query
// selects, whether a sent text mentions a member (its token matched literally, with case), and the
// alternating case of styled excerpts.

#include <gtest/gtest.h>

#include "ZelvoChat/Composer/ComposerText.h"
#include "support/QtPrinters.h"

using zelvo::ComposerMention;
using zelvo::ComposerTextRange;

namespace {

ComposerMention member(const char* name, std::optional<QString> handle = std::nullopt)
{
    return {QUuid::createUuid(), QString::fromUtf8(name), std::move(handle)};
}

} // namespace

TEST(ComposerTextTest, MentionQueryFindsTheAtWordBehindTheCaret)
{
    struct Case {
        const char* text;
        qsizetype caret;
        qsizetype selection;
        std::optional<zelvo::MentionQuery> expected;
    };
    const Case cases[] = {
        {"@", 1, 0, zelvo::MentionQuery{QString(), {0, 1}}},
        {"salut @", 7, 0, zelvo::MentionQuery{QString(), {6, 1}}},
        {"salut @al", 9, 0, zelvo::MentionQuery{QStringLiteral("al"), {6, 3}}},
        // The caret between the two letters: the first is the query, the range keeps both.
        {"salut @ma", 8, 0, zelvo::MentionQuery{QStringLiteral("m"), {6, 3}}},
        // The word goes on past the caret.
        {"salut @alice_a.x merci", 9, 0, zelvo::MentionQuery{QStringLiteral("al"), {6, 10}}},
        {"(@lea", 5, 0, zelvo::MentionQuery{QStringLiteral("lea"), {1, 4}}},
        // Glued to a word, an address, a "+", a "%" or another "@".
        {"a@lea", 5, 0, std::nullopt},
        {"1@lea", 5, 0, std::nullopt},
        {"x.@lea", 6, 0, std::nullopt},
        {"+@lea", 5, 0, std::nullopt},
        {"%@lea", 5, 0, std::nullopt},
        {"@@lea", 5, 0, std::nullopt},
        // No "@" word, a selection, the start of the text, a caret out of the text.
        {"salut lea", 9, 0, std::nullopt},
        {"@lea", 4, 1, std::nullopt},
        {"@lea", 0, 0, std::nullopt},
        {"@lea", 9, 0, std::nullopt},
        {"@le a", 5, 0, std::nullopt},
        // A character is what the reader sees as one: a letter and its combining accent, a letter
        // written as a surrogate pair. A caret between the halves of either stands nowhere.
        {"@le\u0301a", 5, 0, zelvo::MentionQuery{QString::fromUtf8("le\u0301a"), {0, 5}}},
        {"@le\u0301a", 3, 0, std::nullopt},
        {"a\u0301@lea", 6, 0, std::nullopt},
        {"@\U0001D400b", 4, 0, zelvo::MentionQuery{QString::fromUtf8("\U0001D400b"), {0, 4}}},
        {"@\U0001D400b", 2, 0, std::nullopt},
        {"\U0001D400@lea", 6, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelvo::mentionQuery(QString::fromUtf8(c.text), ComposerTextRange{c.caret, c.selection}), c.expected);
    }
    EXPECT_EQ(zelvo::mentionQuery(QStringLiteral("@"), std::nullopt), std::nullopt);
}

TEST(ComposerTextTest, SuggestionsMatchNameOrHandleWithoutCaseOrAccents)
{
    const std::vector<ComposerMention> members{member("Élodie Martin"), member("Bob", QStringLiteral("bob_b")),
                                               member("Zoé", QStringLiteral("elo"))};
    const auto names = [&](const char* query) {
        QStringList found;
        for (const auto& m : zelvo::mentionSuggestions(members, QString::fromUtf8(query)))
            found.append(m.name);
        return found;
    };
    EXPECT_EQ(names(""), (QStringList{QStringLiteral("Élodie Martin"), QStringLiteral("Bob"), QStringLiteral("Zoé")}));
    EXPECT_EQ(names("elo"), (QStringList{QStringLiteral("Élodie Martin"), QStringLiteral("Zoé")}));
    EXPECT_EQ(names("ZOE"), QStringList{QStringLiteral("Zoé")});
    EXPECT_EQ(names("b_b"), QStringList{QStringLiteral("Bob")});
    EXPECT_TRUE(names("x").isEmpty());
}

// Tokens are matched literally: a name with "(", "+" or "." is never read as a pattern.
TEST(ComposerTextTest, MentionsAreWholeLiteralTokens)
{
    struct Case {
        ComposerMention member;
        const char* text;
        bool mentioned;
    };
    const ComposerMention lea = member("Léa", QStringLiteral("lea"));
    const ComposerMention pair = member("Léa Martin");
    const ComposerMention bracket = member("Léa (travail)");
    const ComposerMention plus = member("a+b");
    const ComposerMention dot = member("l.a");
    const Case cases[] = {
        {lea, "@lea", true},
        {lea, "salut @lea !", true},
        {lea, "merci @lea.", true},
        {lea, "(@lea)", true},
        {lea, "@leane", false},
        {lea, "@lea_b", false},
        {lea, "@lea-x", false},
        {lea, "@lea.b", false},
        {lea, "x@lea", false},
        {lea, "@@lea", false},
        {lea, "+@lea", false},
        {lea, "a.@lea", false},
        {lea, "@Lea", false},
        {pair, "@Léa Martin, tu viens ?", true},
        {pair, "@Léa", false},
        {bracket, "vu @Léa (travail) ?", true},
        {bracket, "@Léa travail", false},
        {plus, "@a+b", true},
        {plus, "@aab", false},
        {plus, "@ab", false},
        {dot, "@l.a", true},
        {dot, "@lxa", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelvo::isMentioned(c.member, QString::fromUtf8(c.text)), c.mentioned);
    }
}

TEST(ComposerTextTest, AlternatingCaseSkipsCharactersWithoutCase)
{
    EXPECT_EQ(zelvo::alternatingCase(QStringLiteral("bon jour toi")), QStringLiteral("BoN jOuR tOi"));
    EXPECT_EQ(zelvo::alternatingCase(QStringLiteral("abc def")), QStringLiteral("AbC dEf"));
    EXPECT_EQ(zelvo::alternatingCase(QStringLiteral("12 été !")), QStringLiteral("12 ÉtÉ !"));
    // The accented letter takes its turn like any other.
    EXPECT_EQ(zelvo::alternatingCase(QStringLiteral("bonjour à tous")), QStringLiteral("BoNjOuR à ToUs"));
    EXPECT_EQ(zelvo::alternatingCase(QString()), QString());
    // Each character with its own case mapping: "ß" is "SS" in upper case, and a letter beyond the
    // first plane takes its turn too.
    EXPECT_EQ(zelvo::alternatingCase(QString::fromUtf8("straße")), QStringLiteral("StRaSSe"));
    EXPECT_EQ(zelvo::alternatingCase(QString::fromUtf8("\U00010428\U00010428\U00010428")),
              QString::fromUtf8("\U00010400\U00010428\U00010400"));
}
