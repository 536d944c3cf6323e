// Reading the identity reviews: the state of a member's key, and the refusal every send asks for.

#include <gtest/gtest.h>

#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurity.h"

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

class ConversationIdentityReviewTest : public ::testing::Test {
public:
    // Stores the reviews as the verification sheet writes them: key to JSON review.
    void store(const Json& reviews)
    {
        settings.setValue(Review::storageKey, QByteArray::fromStdString(reviews.dump()));
    }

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
    EXPECT_EQ(identityOf(b, c.key(), c.key()), Identity::changed) << "a review outweighs the invitation";
    EXPECT_EQ(identityOf(b, std::nullopt), Identity::changed);
    own = c.key();
    EXPECT_EQ(identityOf(b, c.key()), Identity::unverified) << "reviews belong to one own key";

    own = a.key();
    store(Json{{keyOf(b, own), review(b.key(), true)}});
    EXPECT_EQ(identityOf(b, b.key()), Identity::compromised);
    // A lower-case device id in the key names no member.
    store(Json{{keyOf(b, own).substr(0, 65) + uuidText(b.id).toLower().toStdString(), review(b.key(), true)}});
    EXPECT_EQ(identityOf(b, b.key()), Identity::unverified);
}

TEST_F(ConversationIdentityReviewTest, ADamagedReviewNeverHidesACompromisedKey)
{
    Json reviews{{keyOf(b, own), review(b.key(), true)},
                 {keyOf(c, own), Json{{"fingerprint", keyFingerprint(c.key())->toStdString()}}}};
    store(reviews);
    EXPECT_EQ(identityOf(b, b.key()), Identity::compromised);
    EXPECT_EQ(identityOf(c, c.key()), Identity::unverified) << "the bad review alone is skipped";
    EXPECT_TRUE(
        Review::hasChangedOrCompromisedKey({{c.id, QString(), c.key()}, {b.id, QString(), b.key()}}, own, settings));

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

// The level a conversation's header shows: the lowest of its members', from what the user decided
// about each key.
TEST_F(ConversationIdentityReviewTest, TheConversationsLevelIsItsWeakestMembers)
{
    namespace Security = zelvo::ConversationSecurity;
    const QString changedKey = c.key();
    store(Json{{keyOf(b, own), review(b.key(), false)}, {keyOf(c, own), review(changedKey, true)}});
    const ConversationSecurityMember verified{b.id, QString(), b.key()};
    const ConversationSecurityMember compromised{c.id, QString(), c.key()};
    const ConversationSecurityMember changed{b.id, QString(), c.key()};
    const ConversationSecurityMember unknown{QUuid::createUuid(), QString(), b.key()};
    struct Case {
        std::vector<ConversationSecurityMember> members;
        std::optional<QString> invitation;
        QString word;
    };
    const Case cases[] = {
        {{verified}, {}, QStringLiteral("Bonne")},
        {{unknown}, {}, QStringLiteral("À vérifier")},
        {{unknown}, b.key(), QStringLiteral("Bonne")},
        {{changed}, {}, QStringLiteral("Faible")},
        {{verified, compromised}, {}, QStringLiteral("Très faible")},
        {{verified, unknown}, {}, QStringLiteral("À vérifier")},
        {{}, {}, QStringLiteral("À vérifier")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Security::word(Security::assess(c.members, own, c.invitation, settings)), c.word)
            << c.members.size() << " members";
    EXPECT_EQ(Security::word(Security::Level::optimal), QStringLiteral("Optimale"));
}
