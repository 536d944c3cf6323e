/*
 * Checks the encrypted text preview that goes with a voice notification. The message is first cut
 * to a one-line excerpt, then sealed together with an expiry date under a 32-byte key, with the
 * message, sender and recipient ids as associated data. Opening therefore needs the same key and
 * the same three ids in the same order. The last test covers where such a key comes from: each
 * device combines its own identity with the other's public key text, and both must reach the same
 * bytes.
 */
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"
#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"

#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/PreviewOpening.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

using namespace parlume;

namespace {

// Written in lower case, unlike the two ids below, so the associated data test shows that the case
// of the source text does not matter.
const QUuid messageId = QUuid::fromString(u"0c5ad0b6-7b0e-4f4b-9e0c-5f0f8c5b2a11");
const QUuid senderId = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid recipientId = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");

} // namespace

TEST(VoiceNotificationPreview, ExcerptIsOneLineOfWholeCharacters)
{
    const QString euro = QStringLiteral("€");
    const QString rocket = QString::fromUcs4(U"\U0001F680");
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 18 bytes, 1 character
    // Two limits apply together, 120 characters and 256 UTF-8 bytes, and the first one reached
    // decides. A euro sign takes 3 bytes, so 85 fit in 255 and one more would need 258. A family
    // takes 18, so 14 fit in 252 and a fifteenth would need 270. Runs of whitespace, including
    // line separators and no-break spaces, shrink to one space before the cut.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {QStringLiteral("  Bonjour\n\ntoi   et   moi\t "), QStringLiteral("Bonjour toi et moi")},
        {QString(200, u'a'), QString(120, u'a')},
        {euro.repeated(100), euro.repeated(85)},    // 255 bytes
        {rocket.repeated(70), rocket.repeated(64)}, // 256 bytes
        {family.repeated(20), family.repeated(14)}, // 252 bytes, never cut inside the family
        // The second word would start right after its space at 120 characters: no trailing space.
        {QString(119, u'a') + u' ' + QStringLiteral("bcd"), QString(119, u'a')},
        {QString(255, u'a') + u' ' + QStringLiteral("b"), QString(120, u'a')},
        {QStringLiteral("Ligne\u2028suivante\u00A0fin"), QStringLiteral("Ligne suivante fin")},
        {QStringLiteral(" \n\t\u3000 "), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(VoiceNotificationPreview::excerpt(text), expected) << text.left(40).toStdString();
}

TEST(VoiceNotificationPreview, AssociatedDataNamesMessageSenderAndRecipientInUpperCase)
{
    EXPECT_EQ(VoiceNotificationPreview::associatedData(messageId, senderId, recipientId),
              QByteArray(build::voiceNotificationPreviewLabel) +
                  "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11|6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161|"
                  "A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
    const QString label = QString::fromLatin1(build::voiceNotificationPreviewLabel);
    // The label carries its own trailing separator, which is why the message id follows it
    // directly in the associated data.
    EXPECT_TRUE(label.startsWith(QString::fromLatin1(build::bundlePrefix) + u'.'));
    EXPECT_TRUE(label.endsWith(u'|'));
}

TEST(VoiceNotificationPreview, SealedPreviewOpensWithThePairKeyAndItsOwnAdditionalData)
{
    const QByteArray key(32, '\x42');
    // The half second is deliberate: the expiry is compared exactly below, so a date cut to whole
    // seconds would fail.
    const QDateTime sent = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 500), Qt::UTC);
    const QByteArray ad = VoiceNotificationPreview::associatedData(messageId, senderId, recipientId);

    // The two inputs differ only in whitespace. Both must open to the same text, which shows that
    // sealing stores the excerpt and not the raw message.
    const auto first = VoiceNotificationPreview::sealed(u"  Rendez-vous\n à 18 h ", sent, std::nullopt, key, messageId,
                                                        senderId, recipientId);
    const auto second = VoiceNotificationPreview::sealed(u"Rendez-vous à 18 h", sent, std::nullopt, key, messageId,
                                                         senderId, recipientId);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second); // fresh nonce each time
    for (const QString& sealed : {*first, *second}) {
        const auto payload = openPreview(sealed, key, ad);
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->text, u"Rendez-vous à 18 h");
        EXPECT_EQ(payload->expires, sent.addSecs(300));
    }
    // nonce + JSON + tag, JSON with the date in seconds since 2001.
    const auto box = decodeBase64Strict(QStringView(*first));
    // Encoding the same payload again gives the plaintext length. The sealed box must be exactly
    // 28 bytes longer, 12 for the nonce and 16 for the tag, so nothing else is added.
    const QByteArray json =
        encodeJson(VoiceNotificationPreview::Payload{QStringLiteral("Rendez-vous à 18 h"), sent.addSecs(300)});
    EXPECT_EQ(box->size(), 12 + json.size() + 16);
    EXPECT_DOUBLE_EQ(parseJson(json)["expires"].get<double>(),
                     static_cast<double>(sent.addSecs(300).toMSecsSinceEpoch()) / 1000.0 - 978307200.0);

    // Bound to message, sender and recipient.
    const QUuid other = QUuid::createUuid();
    // The last entry uses the right ids with sender and recipient exchanged, so their order counts
    // as well as their values.
    for (const QByteArray& wrong : {VoiceNotificationPreview::associatedData(other, senderId, recipientId),
                                    VoiceNotificationPreview::associatedData(messageId, other, recipientId),
                                    VoiceNotificationPreview::associatedData(messageId, senderId, other),
                                    VoiceNotificationPreview::associatedData(messageId, recipientId, senderId)})
        EXPECT_FALSE(openPreview(*first, key, wrong));
    EXPECT_FALSE(openPreview(*first, QByteArray(32, '\x43'), ad));
}

TEST(VoiceNotificationPreview, ExpiryFollowsTheLifetime)
{
    const QByteArray key(32, '\x01');
    const QDateTime sent = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The preview expires with the message but after 300 seconds at the latest. One minute
    // shortens it to 60; an hour, a permanent message and no lifetime at all give 300.
    const std::pair<std::optional<MessageLifetime>, int> rows[] = {
        {MessageLifetime::oneMinute, 60},
        {MessageLifetime::fiveMinutes, 300},
        {MessageLifetime::oneHour, 300},
        {MessageLifetime::permanent, 300},
        {std::nullopt, 300},
    };
    for (const auto& [lifetime, seconds] : rows) {
        const auto sealed =
            VoiceNotificationPreview::sealed(u"Salut", sent, lifetime, key, messageId, senderId, recipientId);
        ASSERT_TRUE(sealed);
        const auto payload =
            openPreview(*sealed, key, VoiceNotificationPreview::associatedData(messageId, senderId, recipientId));
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->expires, sent.addSecs(seconds));
    }
}

TEST(VoiceNotificationPreview, NoPreviewWithoutTextOrWithABadKey)
{
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    // Whitespace alone leaves no excerpt, so there is nothing to seal and the result is empty.
    EXPECT_FALSE(VoiceNotificationPreview::sealed(u" \n ", sent, std::nullopt, QByteArray(32, 'k'), messageId, senderId,
                                                  recipientId));
    // The key must be exactly 32 bytes. 31 and 33 lie on either side, so a shorter key is not
    // padded and a longer one is not cut.
    for (int size : {0, 16, 31, 33})
        EXPECT_FALSE(VoiceNotificationPreview::sealed(u"Salut", sent, std::nullopt, QByteArray(size, 'k'), messageId,
                                                      senderId, recipientId))
            << size;
    // An invalid sending date gives no expiry to compute, so no preview is made even with a good
    // text and key.
    EXPECT_FALSE(VoiceNotificationPreview::sealed(u"Salut", QDateTime(), std::nullopt, QByteArray(32, 'k'), messageId,
                                                  senderId, recipientId));
}

TEST(VoiceNotificationPreview, BothDevicesDeriveTheSamePairKey)
{
    const DeviceIdentity alice;
    const DeviceIdentity bob;
    // Each side passes its own identity and the other's public key text, but both name the sender
    // first and the recipient second. Swapping the ids on the receiving side would derive the key
    // of the opposite direction.
    const auto sending = voiceNotificationKey(alice, bob.publicKeyText(), senderId, recipientId);
    const auto receiving = voiceNotificationKey(bob, alice.publicKeyText(), senderId, recipientId);
    EXPECT_EQ(sending.bytes().size(), 32);
    EXPECT_EQ(sending.bytes(), receiving.bytes());
    // The info names the sender first: the other direction has its own key, and so has a third device.
    EXPECT_NE(voiceNotificationKey(alice, bob.publicKeyText(), recipientId, senderId).bytes(), sending.bytes());
    EXPECT_NE(voiceNotificationKey(alice, DeviceIdentity().publicKeyText(), senderId, recipientId).bytes(),
              sending.bytes());

    // Empty text, only 3 decoded bytes, a trailing space after a good key, and 33 decoded bytes.
    // The decoding is strict, so the space is not trimmed away, and all four are reported as an
    // invalid key.
    for (const QString& bad : {QString(), QStringLiteral("AAAA"), bob.publicKeyText() + u' ',
                               QString::fromLatin1(QByteArray(33, 'x').toBase64())})
        expectMessagingError(MessagingError::Case::invalidPublicKey,
                             [&] { voiceNotificationKey(alice, bad, senderId, recipientId); });
    // A low-order point (all zero) gives no shared secret.
    expectCryptoError(CryptoError::Kind::keyAgreementFailure, [&] {
        // This text has the right encoding and length, so it passes the checks that refused the
        // keys above. The failure comes from the key agreement itself and is reported as a
        // different type of error.
        voiceNotificationKey(alice, QString::fromLatin1(QByteArray(32, '\0').toBase64()), senderId, recipientId);
    });
}
