/*
 * Checks how the phrase shown while someone types is chosen and how it changes as the typing goes
 * on. A catalogue holds one list of phrases per stage, and a session draws from the list of its
 * current stage, moving on at 10 and 20 seconds. Callers drive a session by passing the time to
 * advance, which returns the instant of the next change or nothing once the session has ended.
 * Time is always passed in, so no test waits on a real clock. Draws are random, so the tests
 * recognise a phrase by its list's prefix or by membership.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Messages/TypingPhrases.h"

#include <QSet>

using namespace parlume;
using namespace std::chrono_literals;

namespace {

using Session = TypingPhrases::Session;
using Stage = TypingPhrases::Stage;
using Instant = Session::Instant;

// Expected whenever there is no catalogue or the list asked for is empty.
const QString fallback = QStringLiteral("écrit…");

QStringList numbered(const QString& prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i));
    return list;
}

// Lists large enough that drawing the same phrase twice by chance is negligible, so a kept phrase
// shows that no new draw happened.
TypingPhrases manyPhrases()
{
    // The lists are given by position: long, medium, undetermined. The prefix of a drawn phrase
    // then tells which list it came from.
    return TypingPhrases(TypingPhrases::Catalogue{numbered(QStringLiteral("long "), 10000),
                                                  numbered(QStringLiteral("medium "), 10000),
                                                  numbered(QStringLiteral("undetermined "), 10000)});
}

// A time well away from the clock's zero, so stages come out right only if they are measured from
// the session's own start.
const Instant start = Instant(std::chrono::hours(5));

} // namespace

TEST(TypingPhrases, TheBundledCatalogueHoldsFrenchPhrasesForEveryStage)
{
    const auto& catalogue = TypingPhrases::bundled().catalogue();
    // Must stop the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(catalogue.has_value());
    for (const auto* list : {&catalogue->long_, &catalogue->medium, &catalogue->undetermined}) {
        EXPECT_FALSE(list->isEmpty());
        for (const auto& phrase : *list)
            EXPECT_TRUE(phrase.endsWith(QChar(0x2026))) << phrase.toStdString();
    }
    // These calls draw at random from the bundled catalogue, so only membership in the right list
    // can be checked.
    EXPECT_TRUE(catalogue->undetermined.contains(TypingPhrases::phrase(Stage::undetermined)));
    EXPECT_TRUE(catalogue->long_.contains(TypingPhrases::phrase(Stage::long_)));
    const auto all = catalogue->long_ + catalogue->medium + catalogue->undetermined;
    EXPECT_TRUE(all.contains(TypingPhrases::randomPhrase()));
}

TEST(TypingPhrases, ACatalogueOfAnyOtherFormIsNoCatalogue)
{
    // In order: empty text, an array at the top level, a missing list, a list holding a number, a
    // string in place of a list, and null in place of a list. One bad list refuses the whole
    // catalogue.
    const char* refused[] = {
        "",
        "[]",
        R"({"moyenne": [], "indéterminée": []})",
        R"({"particulièrement longue": [], "moyenne": [1], "indéterminée": []})",
        R"({"particulièrement longue": "écrit…", "moyenne": [], "indéterminée": []})",
        R"({"particulièrement longue": [], "moyenne": null, "indéterminée": []})",
    };
    for (const char* text : refused)
        EXPECT_FALSE(TypingPhrases::Catalogue::decode(text).has_value()) << text;

    // Empty lists and unknown keys are accepted, so only the three known lists have to be present
    // and well formed.
    const auto decoded = TypingPhrases::Catalogue::decode(
        R"({"particulièrement longue": ["a"], "moyenne": [], "indéterminée": ["b", "c"], "autre": 1})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded,
              (TypingPhrases::Catalogue{{QStringLiteral("a")}, {}, {QStringLiteral("b"), QStringLiteral("c")}}));
}

TEST(TypingPhrases, WithoutACatalogueOrWithAnEmptyListThePhraseIsTheFallback)
{
    const TypingPhrases none(std::nullopt);
    Session session(start, start + 30s, none);
    EXPECT_EQ(session.phrase, fallback);
    // The stage still moves on at 12 seconds even though the phrase cannot show it.
    session.advance(start + 12s, none);
    EXPECT_EQ(session.stage, Stage::medium);
    EXPECT_EQ(session.phrase, fallback);
    session.advance(start + 25s, none);
    EXPECT_EQ(session.phrase, fallback);
    EXPECT_EQ(none.pickAny(), fallback);

    // An empty list falls back on its own; it does not borrow a phrase from another stage, and the
    // other two lists stay in use.
    const TypingPhrases noMedium(TypingPhrases::Catalogue{{QStringLiteral("long")}, {}, {QStringLiteral("court")}});
    EXPECT_EQ(noMedium.pick(Stage::medium), fallback);
    EXPECT_EQ(noMedium.pick(Stage::undetermined), QStringLiteral("court"));
    EXPECT_EQ(noMedium.pick(Stage::long_), QStringLiteral("long"));
    EXPECT_EQ(TypingPhrases(TypingPhrases::Catalogue{}).pickAny(), fallback);
}

TEST(TypingPhrases, RandomPhraseDrawsFromAllThreeLists)
{
    const TypingPhrases phrases(
        TypingPhrases::Catalogue{{QStringLiteral("l")}, {QStringLiteral("m")}, {QStringLiteral("u")}});
    QSet<QString> seen;
    // With three equally likely phrases, the chance that 200 draws miss one of them is about 2 in
    // 10^35.
    for (int i = 0; i < 200; ++i)
        seen.insert(phrases.pickAny());
    EXPECT_EQ(seen, (QSet<QString>{QStringLiteral("l"), QStringLiteral("m"), QStringLiteral("u")}));
}

TEST(TypingPhrasesSession, MovesThroughItsStagesAtTenAndTwentySeconds)
{
    const auto phrases = manyPhrases();
    Session session(start, start + 30s, phrases);
    EXPECT_EQ(session.stage, Stage::undetermined);
    const QString first = session.phrase;
    EXPECT_TRUE(first.startsWith(QStringLiteral("undetermined ")));

    // The result is when to call again: the next stage boundary, here 10 seconds, or the expiry if
    // that comes first.
    EXPECT_EQ(session.advance(start + 9900ms, phrases), start + 10s);
    EXPECT_EQ(session.stage, Stage::undetermined);
    EXPECT_EQ(session.phrase, first); // same stage: no new draw

    // A boundary belongs to the later stage, so exactly 10 seconds is already medium.
    EXPECT_EQ(session.advance(start + 10s, phrases), start + 20s);
    EXPECT_EQ(session.stage, Stage::medium);
    const QString medium = session.phrase;
    EXPECT_TRUE(medium.startsWith(QStringLiteral("medium ")));
    EXPECT_EQ(session.advance(start + 15s, phrases), start + 20s);
    EXPECT_EQ(session.phrase, medium);

    // No boundary follows the long stage, so the expiry at 30 seconds is the next change. Calling
    // at that very instant finds the session ended and returns nothing.
    EXPECT_EQ(session.advance(start + 20s, phrases), start + 30s);
    EXPECT_EQ(session.stage, Stage::long_);
    EXPECT_TRUE(session.phrase.startsWith(QStringLiteral("long ")));

    EXPECT_EQ(session.advance(start + 30s, phrases), std::nullopt);
}

TEST(TypingPhrasesSession, AShortSessionEndsBeforeItsFirstBoundaryAndThenStaysAsItIs)
{
    const auto phrases = manyPhrases();
    Session session(start, start + 7s, phrases);
    EXPECT_EQ(session.advance(start + 3s, phrases), start + 7s);
    const Session before = session;
    // The expiry instant itself already counts as ended. At 25 seconds the elapsed time alone
    // would give the long stage, so the comparison shows that an ended session keeps its stage and
    // phrase.
    for (auto later : {7s, 8s, 25s}) {
        EXPECT_EQ(session.advance(start + later, phrases), std::nullopt);
        EXPECT_EQ(session, before);
    }
}

TEST(TypingPhrasesSession, ExtendingKeepsARunningSessionAndRestartsAnEndedOne)
{
    const auto phrases = manyPhrases();
    Session running(start, start + 5s, phrases);
    const QString first = running.phrase;
    running.extend(start + 4s, start + 9s, phrases);
    EXPECT_EQ(running.startedAt, start);
    EXPECT_EQ(running.expiresAt, start + 9s);
    EXPECT_EQ(running.phrase, first);
    // This call comes after the original expiry of 5 seconds, but the first extension moved that
    // to 9, so the session is still running and keeps its start. At 11 seconds it is therefore
    // medium; counted from either extension it would be at 7 or 3 seconds and still undetermined.
    running.extend(start + 8s, start + 13s, phrases);
    EXPECT_EQ(running.advance(start + 11s, phrases), start + 13s); // counts from the first start
    EXPECT_EQ(running.stage, Stage::medium);

    Session ended(start, start + 5s, phrases);
    ended.advance(start + 4s, phrases);
    // Extending exactly at the expiry is too late to continue, so the session starts afresh from
    // that instant with a newly drawn phrase.
    ended.extend(start + 5s, start + 8s, phrases);
    EXPECT_EQ(ended.startedAt, start + 5s);
    EXPECT_EQ(ended.expiresAt, start + 8s);
    EXPECT_EQ(ended.stage, Stage::undetermined);
    EXPECT_TRUE(ended.phrase.startsWith(QStringLiteral("undetermined ")));
}
