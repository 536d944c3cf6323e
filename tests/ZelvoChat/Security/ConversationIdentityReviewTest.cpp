// Reading the identity reviews: the state of a member's key, and the refusal every send asks for.

#include <gtest/gtest.h>

#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/TestDevices.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationSecurityMember;
using zelvo::keyFingerprint;
namespace Review = zelvo::ConversationIdentityReview;
using Identity = Review::Identity;

namespace {

// These tests run the identity decisions against a real settings file in a temporary folder. A
// test puts review JSON under the storage key, or lets record write it, and then asks identity or
// hasChangedOrCompromisedKey what that store means for a member's key. The entry key joins the
// fingerprint of the reader's own key and the member's id, so the same store answers differently
// when the own key changes. The fixture's own member is that changeable viewpoint: identityOf
// reads it at each call, and a test that reassigns it must rebuild its entry keys with the new
// value.
class ConversationIdentityReviewTest : public ::testing::Test {
public:
    // Stores the reviews as the verification sheet writes them: key to JSON review.
    void store(const Json& reviews)
    {
        settings.setValue(Review::storageKey, QByteArray::fromStdString(reviews.dump()));
    }

    // The result is 64 fingerprint digits, a slash and the member's id. The fingerprint is
    // dereferenced without a test, so own must be a key that decodes to 32 bytes; an unusable one
    // may not be passed here.
    std::string keyOf(const TestDevice& member, const QString& own) const
    {
        return (*keyFingerprint(own) + QLatin1Char('/') + uuidText(member.id)).toStdString();
    }
    Json review(const QString& key, bool compromised) const
    {
        return Json{{"fingerprint", keyFingerprint(key)->toStdString()}, {"compromised", compromised}};
    }
    Identity identityOf(const TestDevice& member, std::optional<QString> key, std::optional<QString> invitation = {})
    {
        return Review::identity({member.id, QString(), std::move(key)}, own, std::move(invitation), settings);
    }

    // Members are built in the order they are declared: settings needs the folder's path, and own
    // needs a. Destruction runs the other way, so the store goes before its folder is deleted.
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    TestDevice a = alice();
    TestDevice b = bob();
    TestDevice c = carol();
    QString own = a.key();
};

} // namespace

TEST_F(ConversationIdentityReviewTest, FingerprintIsTheDigestOfTheKeyBytes)
{
    const std::optional<QString> fingerprint = keyFingerprint(b.key());
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->size(), 64);
    EXPECT_EQ(*fingerprint, fingerprint->toUpper());
    EXPECT_EQ(*fingerprint, QString::fromLatin1(QCryptographicHash::hash(*decodeBase64Strict(QStringView(b.key())),
                                                                         QCryptographicHash::Sha256)
                                                    .toHex()
                                                    .toUpper()));
    // Both texts are well-formed base64 of the wrong length, so the 32-byte rule alone refuses
    // them. The third is a good key with a line break after it, which the strict decoding does not
    // tolerate.
    EXPECT_FALSE(keyFingerprint(encodeBase64(QByteArray(31, 'x'))));
    EXPECT_FALSE(keyFingerprint(encodeBase64(QByteArray(33, 'x'))));
    EXPECT_FALSE(keyFingerprint(b.key() + QLatin1Char('\n')));
}

TEST_F(ConversationIdentityReviewTest, StatesOfAMemberKey)
{
    EXPECT_EQ(identityOf(b, b.key()), Identity::unverified);
    EXPECT_EQ(identityOf(b, b.key(), b.key()), Identity::verified) << "the invitation vouches for the key";

    store(Json{{keyOf(b, own), review(b.key(), false)}});
    EXPECT_EQ(identityOf(b, b.key()), Identity::verified);
    // The invitation names the very key presented, which would give verified without a review. The
    // stored review names Bob's key instead, and it decides first.
    EXPECT_EQ(identityOf(b, c.key(), c.key()), Identity::changed) << "a review outweighs the invitation";
    EXPECT_EQ(identityOf(b, std::nullopt), Identity::changed);
    // With another own key the entry key starts with another fingerprint. The review stored under
    // Alice's key is then not found, and the answer is unverified rather than changed.
    own = c.key();
    EXPECT_EQ(identityOf(b, c.key()), Identity::unverified) << "reviews belong to one own key";

    own = a.key();
    store(Json{{keyOf(b, own), review(b.key(), true)}});
    EXPECT_EQ(identityOf(b, b.key()), Identity::compromised);
    // A lower-case device id in the key names no member.
    store(Json{{keyOf(b, own).substr(0, 65) + uuidText(b.id).toLower().toStdString(), review(b.key(), true)}});
    // The first 65 characters are the 64 digits and the slash, so the entry differs from a
    // matching one only in the case of the id. Its compromised mark therefore does not reach Bob.
    EXPECT_EQ(identityOf(b, b.key()), Identity::unverified);
}

TEST_F(ConversationIdentityReviewTest, ADamagedReviewNeverHidesACompromisedKey)
{
    // Carol's entry has a fingerprint but no compromised field, which is enough to make that one
    // entry unreadable.
    Json reviews{{keyOf(b, own), review(b.key(), true)},
                 {keyOf(c, own), Json{{"fingerprint", keyFingerprint(c.key())->toStdString()}}}};
    store(reviews);
    EXPECT_EQ(identityOf(b, b.key()), Identity::compromised);
    EXPECT_EQ(identityOf(c, c.key()), Identity::unverified) << "the bad review alone is skipped";
    // Carol comes first and is only unverified, so the answer is true only if the search goes on
    // to the second member.
    EXPECT_TRUE(
        Review::hasChangedOrCompromisedKey({{c.id, QString(), c.key()}, {b.id, QString(), b.key()}}, own, settings));

    // Text that does not parse yields no reviews at all, so the same key that was compromised a
    // moment ago no longer causes a refusal.
    settings.setValue(Review::storageKey, QByteArray("pas du JSON"));
    EXPECT_FALSE(Review::hasChangedOrCompromisedKey({{b.id, QString(), b.key()}}, own, settings));
}

TEST_F(ConversationIdentityReviewTest, SendsAreRefusedOnlyForAChangedOrCompromisedKey)
{
    store(Json{{keyOf(b, own), review(b.key(), false)}});
    EXPECT_FALSE(Review::hasChangedOrCompromisedKey({}, own, settings));
    EXPECT_FALSE(Review::hasChangedOrCompromisedKey({{b.id, QString(), b.key()}}, own, settings));
    EXPECT_TRUE(Review::hasChangedOrCompromisedKey({{b.id, QString(), c.key()}}, own, settings));
    EXPECT_FALSE(
        Review::hasChangedOrCompromisedKey({{b.id, QString(), c.key()}}, QStringLiteral("pas une clé"), settings))
        << "without a usable own key nothing can be read";
}

// The decision table, step by step, on one stored review per case.
TEST_F(ConversationIdentityReviewTest, TheDecisionTableInItsOrder)
{
    struct Case {
        const char* step;
        std::optional<QString> own;
        std::optional<Json> stored;
        std::optional<QString> memberKey;
        std::optional<QString> invitation;
        Identity expected;
    };
    const QString badOwn = QStringLiteral("pas une clé");
    const Case cases[] = {
        {"1: no usable own key, invitation not asked", badOwn, review(b.key(), true), b.key(), b.key(),
         Identity::unverified},
        {"1: no own key", std::nullopt, std::nullopt, b.key(), b.key(), Identity::unverified},
        {"2: marked compromised, key unchanged", own, review(b.key(), true), b.key(), std::nullopt,
         Identity::compromised},
        {"3: the reviewed fingerprint", own, review(b.key(), false), b.key(), std::nullopt, Identity::verified},
        {"4: another key", own, review(b.key(), false), c.key(), c.key(), Identity::changed},
        {"4: no key", own, review(b.key(), false), std::nullopt, std::nullopt, Identity::changed},
        {"4: a key that is not one", own, review(b.key(), false), QStringLiteral("AAAA"), std::nullopt,
         Identity::changed},
        {"5: the invitation's key", own, std::nullopt, b.key(), b.key(), Identity::verified},
        {"6: nothing known", own, std::nullopt, b.key(), c.key(), Identity::unverified},
    };
    for (const Case& row : cases) {
        // The store is emptied for each row, or a review left by the row before would decide the
        // rows that store none.
        settings.remove(Review::storageKey);
        if (row.stored && row.own && keyFingerprint(*row.own)) store(Json{{keyOf(b, *row.own), *row.stored}});
        // No entry key can be made from an unusable own key, so the review goes under the
        // fixture's own key. The first row thus has a compromised mark and a matching invitation
        // in reach, and must use neither.
        if (row.stored && row.own && !keyFingerprint(*row.own)) store(Json{{keyOf(b, own), *row.stored}});
        EXPECT_EQ(Review::identity({b.id, QString(), row.memberKey}, row.own, row.invitation, settings), row.expected)
            << row.step;
    }
}

// Recording a review, and what it keeps of the store: a bad entry stays as written beside the
// new one, a compromised mark stays in force, and a store that is not JSON is set aside, never
// overwritten.
TEST_F(ConversationIdentityReviewTest, RecordingKeepsWhatItCannotRead)
{
    const ConversationSecurityMember member{b.id, QStringLiteral("Bob"), b.key()};
    Review::record(member, own, false, settings);
    EXPECT_EQ(identityOf(b, b.key()), Identity::verified);
    EXPECT_EQ(identityOf(b, c.key()), Identity::changed);
    EXPECT_TRUE(Review::hasChangedOrCompromisedKey({{b.id, QString(), c.key()}}, own, settings));
    Review::record(member, own, true, settings);
    EXPECT_EQ(identityOf(b, b.key()), Identity::compromised);
    Review::record(member, own, false, settings);
    EXPECT_EQ(identityOf(b, b.key()), Identity::verified);
    // The three recordings share one entry key, so each replaced the one before: compromised could
    // be lifted by a later false, and one entry remains.
    EXPECT_EQ(Review::loadReviews(settings).size(), 1u);

    // Nothing is written without a usable own key or member key.
    const QByteArray before = settings.value<QByteArray>(Review::storageKey, {});
    Review::record({c.id, QString(), c.key()}, std::nullopt, true, settings);
    Review::record({c.id, QString(), c.key()}, QStringLiteral("pas une clé"), true, settings);
    Review::record({c.id, QString(), std::nullopt}, own, true, settings);
    Review::record({c.id, QString(), QStringLiteral("AAAA")}, own, true, settings);
    // The bytes are compared rather than the parsed reviews, so even rewriting the same content in
    // another form would show. The last call's key, AAAA, is valid base64 but decodes to 3 bytes.
    EXPECT_EQ(settings.value<QByteArray>(Review::storageKey, {}), before);

    // Reviews belong to the own key they were made under.
    Review::record({c.id, QString(), c.key()}, b.key(), true, settings);
    EXPECT_EQ(identityOf(c, c.key()), Identity::unverified);

    // A bad entry beside a compromised one: the mark holds, and a new review keeps both.
    const Json bad{{"fingerprint", keyFingerprint(c.key())->toStdString()}};
    // Three kinds of entry stand together: a whole one, one without its compromised field, and a
    // number under a name that is no entry key. Recording Dave must add a fourth and leave these
    // as they are.
    store(Json{{keyOf(b, own), review(b.key(), true)}, {keyOf(c, own), bad}, {"autre", 12}});
    EXPECT_TRUE(Review::hasChangedOrCompromisedKey({{b.id, QString(), b.key()}}, own, settings));
    Review::record({dave().id, QString(), dave().key()}, own, false, settings);
    const QByteArray written = settings.value<QByteArray>(Review::storageKey, {});
    const Json after = Json::parse(written.toStdString());
    EXPECT_EQ(after.at(keyOf(c, own)), bad);
    EXPECT_EQ(after.at("autre"), 12);
    EXPECT_EQ(after.at(keyOf(b, own)), review(b.key(), true));
    EXPECT_EQ(after.at(keyOf(dave(), own)), review(dave().key(), false));
    EXPECT_EQ(identityOf(b, b.key()), Identity::compromised);

    // A store that is not JSON is kept aside under a dated key, then the review is written.
    const auto asideKeys = [&] {
        QStringList found;
        for (const QString& key : settings.keys())
            if (key.startsWith(Review::setAsidePrefix)) found.append(key);
        return found;
    };
    // The second value is valid JSON, but an array and not an object of entries, so it is set
    // aside in the same way.
    for (const QByteArray& unreadable : {QByteArray("pas du JSON"), QByteArray("[1, 2]")}) {
        SCOPED_TRACE(unreadable.toStdString());
        settings.setValue(Review::storageKey, unreadable);
        // The second pass begins with the first pass's copy in the store. Requiring one more than
        // before proves that a new copy does not replace an older one.
        const qsizetype asideBefore = asideKeys().size();
        Review::record(member, own, false, settings);
        const QStringList aside = asideKeys();
        ASSERT_EQ(aside.size(), asideBefore + 1);
        bool kept = false;
        for (const QString& key : aside)
            kept = kept || settings.value<QByteArray>(key, {}) == unreadable;
        EXPECT_TRUE(kept);
        EXPECT_EQ(identityOf(b, b.key()), Identity::verified);
    }
}
