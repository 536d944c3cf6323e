/*
 * Runs DeviceIdentity through its public calls: a key pair gives its public key as base64 text and
 * its private half as 32 raw bytes, and seals and opens messages between two identities. Refusals
 * come in two kinds, which the tests keep apart: a key text that breaks the text rule is a
 * MessagingError, while a failure in the cryptography is a CryptoError. The SealedBoxes tests take
 * a good box, change one input of open at a time and expect the error that change must give. The
 * last tests carry a SealedMessage through JSON and back, where bad input is a DecodingError.
 */
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include "support/CryptoExpectations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace parlume;

namespace {

// Passes only when the statement throws a MessagingError whose case is invalidPublicKey. A plain
// return, another case or another standard exception each add a failure that does not stop the
// test, so a loop over many inputs goes on to the next one. The failure is reported at a line in
// here, which is why callers set a SCOPED_TRACE naming the input.
template <typename F>
void expectInvalidPublicKey(F&& statement)
{
    try {
        statement();
        ADD_FAILURE() << "no MessagingError";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(MessagingError::Case::invalidPublicKey)) << MessagingError::caseName(error.errorCase());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error instead of invalidPublicKey: " << error.what();
    }
}

// The additional data of a real record: label, ids, direction word.
QByteArray additionalData(const char* direction)
{
    // The sum starts from a QByteArray because two string literals cannot be added. "incoming" and
    // "outgoing" are both 8 letters, so the two results have the same length and part only in
    // their last word.
    return QByteArray("fr.parlume.message.v1|") + "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11|" +
           "6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161|" + "A1B2C3D4-E5F6-4789-9ABC-DEF012345678|" + direction;
}

TEST(DeviceIdentity, PublicKeyTextIsStandardBase64OfTheRawKey)
{
    // Keys are random, so several are drawn: a fault that shows only for certain key bytes gets
    // more than one chance to appear.
    for (int i = 0; i < 20; ++i) {
        const DeviceIdentity identity;
        const QString text = identity.publicKeyText();
        // 32 bytes are ten groups of 3 with 2 bytes over: 10 * 4 digits, then 3 digits and one
        // '=', which makes 44. A text ending in "==" would stand for 31 bytes.
        EXPECT_EQ(text.size(), 44);
        EXPECT_TRUE(text.endsWith(QLatin1Char('=')));
        EXPECT_FALSE(text.endsWith(QLatin1String("==")));
        const auto raw = decodeBase64Strict(QStringView(text));
        // Must stop the test on failure, since the next line reads through the optional.
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->size(), 32);
        EXPECT_NO_THROW(DeviceIdentity::validatePublicKey(text));
    }
}

TEST(DeviceIdentity, RawRepresentationRebuildsTheSameIdentity)
{
    const DeviceIdentity identity;
    const QByteArray raw = identity.rawRepresentation();
    EXPECT_EQ(raw.size(), 32);
    const DeviceIdentity rebuilt = DeviceIdentity::fromRawRepresentation(raw);
    EXPECT_EQ(rebuilt.publicKeyText(), identity.publicKeyText());
    EXPECT_EQ(rebuilt.rawRepresentation(), raw);
    // Two new identities must differ. Without this, a constructor that gave the same key each time
    // would pass the comparisons above.
    EXPECT_NE(DeviceIdentity().publicKeyText(), identity.publicKeyText());
}

TEST(DeviceIdentity, RawRepresentationOfAnotherLengthIsTheLibraryError)
{
    // 31 and 33 sit on either side of the one accepted length, 0 is the empty array. The refusal
    // is a CryptoError here, unlike that of a public key text of the wrong length.
    for (int length : {0, 31, 33, 64}) {
        SCOPED_TRACE(length);
        expectCryptoError(CryptoError::Kind::invalidKey,
                          [&] { DeviceIdentity::fromRawRepresentation(QByteArray(length, '\x07')); });
    }
}

// One refused key text, with the words that name it in a failure's trace.
struct BadKeyText {
    const char* what;
    QString text;
};

// Builds the refused texts from a single valid one, mostly by one small change each, so that a
// text wrongly accepted points straight at the rule that was missed. The first three are proper
// base64 and wrong only in how many bytes they hold.
std::vector<BadKeyText> badKeyTexts()
{
    // 0xFB bytes give a text with both '+' and '/' in it.
    const QString valid = encodeBase64(QByteArray(32, '\xFB'));
    const QByteArray raw(32, '\xFB');
    // The last digit carries 4 bits of the key and 2 bits that must be zero: set the lowest one.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString strayBits = valid;
    // Two bytes 0xFB end the key, so the last group is "+/s=" and position 42 holds 's', number 44
    // in the alphabet. Setting the lowest bit gives 45, 't'. A lenient decoder would read the same
    // 32 bytes from both, so one key would have several texts.
    strayBits[42] = alphabet[alphabet.indexOf(valid[42]) | 1];
    QString urlSafe = valid;
    urlSafe.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    QString inner = valid;
    // Replaces a digit rather than inserting a space, so the length stays 44 and a check of length
    // alone would not notice.
    inner[20] = QLatin1Char(' ');
    QString accent = valid;
    accent[5] = QChar(0x00E9);
    QString doublePadding = valid;
    // The text now ends in "==" while still 44 characters long, which is the shape of a 31-byte
    // key.
    doublePadding[42] = QLatin1Char('=');
    return {
        {"31 bytes", encodeBase64(raw.left(31))},
        {"33 bytes", encodeBase64(raw + '\xFB')},
        {"64 bytes", encodeBase64(raw + raw)},
        {"empty", QString()},
        {"missing padding", valid.left(43)},
        {"leading space", QLatin1Char(' ') + valid},
        {"trailing space", valid + QLatin1Char(' ')},
        {"space inside", inner},
        {"trailing line break", valid + QLatin1Char('\n')},
        {"line break inside", valid.left(20) + QLatin1String("\r\n") + valid.mid(20)},
        {"tab", valid.left(10) + QLatin1Char('\t') + valid.mid(10)},
        {"URL-safe alphabet", urlSafe},
        {"stray bits in the last digit", strayBits},
        {"padding too early", doublePadding},
        {"extra padding", valid + QLatin1String("====")},
        {"non-ASCII character", accent},
        {"NUL character", valid.left(43) + QChar(0)},
    };
}

TEST(DeviceIdentity, BadKeyTextsAreInvalidPublicKeyEverywhere)
{
    const DeviceIdentity identity;
    const DeviceIdentity peer;
    // A real box that opens with the peer's true key text, so when open refuses below, the key
    // text is the cause and not the box.
    const SealedMessage box = peer.seal("salut", identity.publicKeyText(), additionalData("incoming"));
    const QString canonical = encodeBase64(QByteArray(32, '\xFB'));
    // The text all the variants are made from must itself be accepted, or each refusal below could
    // come from something they share.
    ASSERT_NO_THROW(DeviceIdentity::validatePublicKey(canonical));
    // Without both characters the URL-safe variant would equal the valid text and there would be
    // nothing to refuse.
    ASSERT_TRUE(canonical.contains(QLatin1Char('+')) && canonical.contains(QLatin1Char('/')));

    for (const BadKeyText& bad : badKeyTexts()) {
        SCOPED_TRACE(bad.what);
        // Guards the table: an edit that happened to leave the text as it was would otherwise be
        // expected to fail.
        ASSERT_NE(bad.text, canonical);
        // The same text goes to the check itself, to seal and to open, so neither of the last two
        // can skip the rule or report it as another error.
        expectInvalidPublicKey([&] { DeviceIdentity::validatePublicKey(bad.text); });
        expectInvalidPublicKey([&] { identity.seal("salut", bad.text, additionalData("outgoing")); });
        expectInvalidPublicKey([&] { identity.open(box, bad.text, additionalData("incoming")); });
    }
}

TEST(DeviceIdentity, ALowOrderKeyPassesTheTextRuleButFailsTheKeyAgreement)
{
    // Any 32 bytes are an X25519 public key; the all-zero point is refused by the key agreement.
    const QString zeroKey = encodeBase64(QByteArray(32, '\0'));
    // Passing validatePublicKey is no promise that seal will succeed: a caller must still expect a
    // CryptoError from the key agreement.
    EXPECT_NO_THROW(DeviceIdentity::validatePublicKey(zeroKey));
    expectCryptoError(CryptoError::Kind::keyAgreementFailure, [&] { DeviceIdentity().seal("salut", zeroKey, {}); });
}

// GoogleTest builds a new fixture for each test, so each one starts with three fresh, unrelated
// key pairs. They are const, so a test can use them only through const methods.
class SealedBoxes : public ::testing::Test {
protected:
    const DeviceIdentity alice;
    const DeviceIdentity bob;
    const DeviceIdentity eve;
};

TEST_F(SealedBoxes, OpensForItsRecipientFromItsSender)
{
    const QByteArray plaintext = "Bonjour Bob, ça va ?";
    const SealedMessage box = alice.seal(plaintext, bob.publicKeyText(), additionalData("incoming"));
    EXPECT_EQ(box.encapsulatedKey.size(), 32);
    // Both sizes count bytes. The 20 characters of the text are 21 bytes in UTF-8, since the 'ç'
    // takes two, and the 16-byte authentication tag brings the ciphertext to 37.
    EXPECT_EQ(box.ciphertext.size(), plaintext.size() + 16);
    EXPECT_EQ(bob.open(box, alice.publicKeyText(), additionalData("incoming")), plaintext);
    // A rebuilt identity (as after reading the keychain) opens it too.
    EXPECT_EQ(DeviceIdentity::fromRawRepresentation(bob.rawRepresentation())
                  .open(box, alice.publicKeyText(), additionalData("incoming")),
              plaintext);
}

TEST_F(SealedBoxes, NobodyElseOpensIt)
{
    const SealedMessage box = alice.seal("secret", bob.publicKeyText(), additionalData("incoming"));
    // Another recipient, with the true sender named.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { eve.open(box, alice.publicKeyText(), additionalData("incoming")); });
    // The sender itself cannot open what it sealed for someone else.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { alice.open(box, alice.publicKeyText(), additionalData("incoming")); });
    // Naming Bob as the sender does not help either: opening needs the recipient's private key,
    // and Alice holds only her own.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { alice.open(box, bob.publicKeyText(), additionalData("incoming")); });
}

TEST_F(SealedBoxes, AnotherSenderKeyFailsAuthentication)
{
    // The sender's key takes part in the key agreement, so a wrong one leads to another message
    // key. That shows up as a failed tag, with no separate error for a wrong sender.
    const SealedMessage box = alice.seal("secret", bob.publicKeyText(), additionalData("incoming"));
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(box, eve.publicKeyText(), additionalData("incoming")); });
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(box, bob.publicKeyText(), additionalData("incoming")); });
}

TEST_F(SealedBoxes, AdditionalDataDifferingInOneByteFailsAuthentication)
{
    const QByteArray data = additionalData("outgoing");
    const SealedMessage box = alice.seal("secret", bob.publicKeyText(), data);
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(box, alice.publicKeyText(), additionalData("incoming")); });
    for (qsizetype i = 0; i < data.size(); ++i) {
        QByteArray changed = data;
        // XOR with a value other than zero changes the byte whatever it was. For a letter, 0x20
        // swaps the case, 'f' to 'F': ids written in another case are other additional data.
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        expectCryptoError(CryptoError::Kind::authenticationFailure,
                          [&] { bob.open(box, alice.publicKeyText(), changed); });
    }
    // One byte more, one byte fewer and none at all: the length counts as much as the content.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(box, alice.publicKeyText(), data + '|'); });
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(box, alice.publicKeyText(), data.chopped(1)); });
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(box, alice.publicKeyText(), QByteArray()); });
}

TEST_F(SealedBoxes, ChangedOrTruncatedBoxesFailAuthentication)
{
    const SealedMessage box = alice.seal("secret", bob.publicKeyText(), additionalData("incoming"));
    // "secret" gives 6 + 16 = 22 bytes, so the lengths are 21, 16, 15 and 0. The last two cannot
    // even hold a tag, yet must give the same error as a wrong tag.
    for (qsizetype length : {box.ciphertext.size() - 1, qsizetype{16}, qsizetype{15}, qsizetype{0}}) {
        SCOPED_TRACE(length);
        SealedMessage cut = box;
        cut.ciphertext.truncate(length);
        expectCryptoError(CryptoError::Kind::authenticationFailure,
                          [&] { bob.open(cut, alice.publicKeyText(), additionalData("incoming")); });
    }
    SealedMessage longer = box;
    longer.ciphertext.append('\0');
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(longer, alice.publicKeyText(), additionalData("incoming")); });
    SealedMessage otherKey = box;
    // Still 32 bytes, so it is taken as a key and the agreement runs. It only yields another
    // secret, and the failure comes at the tag.
    otherKey.encapsulatedKey[3] = static_cast<char>(otherKey.encapsulatedKey[3] ^ 0x10);
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(otherKey, alice.publicKeyText(), additionalData("incoming")); });
    SealedMessage shortKey = box;
    // 31 bytes are not a key at all, so the error is invalidKey, not authenticationFailure.
    shortKey.encapsulatedKey.chop(1);
    expectCryptoError(CryptoError::Kind::invalidKey,
                      [&] { bob.open(shortKey, alice.publicKeyText(), additionalData("incoming")); });
}

TEST_F(SealedBoxes, TheSendersOwnCopyOpensWithItsOwnKey)
{
    // Since a sender cannot open what it sealed for someone else, a copy it wants to read later is
    // sealed with its own key as both sender and recipient.
    const SealedMessage copy = alice.seal("pour moi", alice.publicKeyText(), additionalData("outgoing"));
    EXPECT_EQ(alice.open(copy, alice.publicKeyText(), additionalData("outgoing")), "pour moi");
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { bob.open(copy, alice.publicKeyText(), additionalData("outgoing")); });
}

TEST_F(SealedBoxes, EmptyPlaintextAndFreshBoxes)
{
    const SealedMessage empty = alice.seal({}, bob.publicKeyText(), {});
    EXPECT_EQ(empty.encapsulatedKey.size(), 32);
    // Nothing but the tag: an empty message still proves who sent it.
    EXPECT_EQ(empty.ciphertext.size(), 16);
    EXPECT_EQ(bob.open(empty, alice.publicKeyText(), {}), QByteArray());

    // The same inputs once more. Each seal draws a fresh ephemeral key, so the encapsulated key
    // and the tag must both come out different.
    const SealedMessage again = alice.seal({}, bob.publicKeyText(), {});
    EXPECT_NE(again.encapsulatedKey, empty.encapsulatedKey);
    EXPECT_NE(again.ciphertext, empty.ciphertext);
    EXPECT_FALSE(again == empty);
}

TEST_F(SealedBoxes, UseTheEnvelopeInfoLabelInAuthMode)
{
    // Wire compatibility: a box is plain HPKE auth mode with the build's info label.
    const SealedMessage box = alice.seal("interop", bob.publicKeyText(), "aad");
    // Opens the box with the HPKE functions directly, passing by DeviceIdentity::open, so that a
    // change made alike in seal and open cannot go unnoticed.
    const hpke::PrivateKey bobKey = hpke::PrivateKey::fromRawRepresentation(bob.rawRepresentation());
    const hpke::PublicKey aliceKey =
        hpke::PublicKey::fromRawRepresentation(*decodeBase64Strict(QStringView(alice.publicKeyText())));
    EXPECT_EQ(hpke::openAuth(box.encapsulatedKey, bobKey, hpke::PreparedInfo(build::envelopeInfoLabel), "aad",
                             box.ciphertext, aliceKey),
              "interop");
    // rfind from position 0 can match only at the very start, so 0 means the label begins with the
    // bundle prefix and a dot.
    EXPECT_EQ(std::string(build::envelopeInfoLabel).rfind(std::string(build::bundlePrefix) + ".", 0), 0u);
}

TEST_F(SealedBoxes, OneIdentitySealsAndOpensOnManyThreadsAtOnce)
{
    // The threads only count what goes wrong; the one expectation is made after they have ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it while the thread runs. The rest is
        // taken by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const QByteArray text = "fil " + QByteArray::number(t) + " message " + QByteArray::number(i);
                try {
                    const SealedMessage box = alice.seal(text, bob.publicKeyText(), additionalData("incoming"));
                    const SealedMessage copy = alice.seal(text, alice.publicKeyText(), additionalData("outgoing"));
                    if (bob.open(box, alice.publicKeyText(), additionalData("incoming")) != text ||
                        alice.open(copy, alice.publicKeyText(), additionalData("outgoing")) != text)
                        ++failures;
                } catch (const std::exception&) {
                    // An exception leaving a thread's function would end the whole program, so it
                    // is counted instead.
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(SealedMessageJson, IsAnObjectOfTwoBase64Keys)
{
    // The length is given because the second array begins with a zero byte: read as a C string it
    // would be empty.
    const SealedMessage message{QByteArray(32, '\xFB'), QByteArray("\x00\x01\x02\xFF", 4)};
    const Json j = message;
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j.size(), 2u);
    // Three bytes 0xFB make "+/v7", ten times over, and the two left make "+/s=". Below, 00 01 02
    // make "AAEC" and FF makes "/w==".
    EXPECT_EQ(j.at("encapsulatedKey").get<std::string>(), "+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/s=");
    EXPECT_EQ(j.at("encapsulatedKey").get<std::string>().size(), 44u);
    EXPECT_EQ(j.at("ciphertext").get<std::string>(), "AAEC/w==");
    EXPECT_EQ(decodeJson<SealedMessage>(encodeJson(message)), message);
}

TEST(SealedMessageJson, ARealBoxSurvivesTheRoundTrip)
{
    const DeviceIdentity alice;
    const DeviceIdentity bob;
    const SealedMessage box = alice.seal("par le relais", bob.publicKeyText(), "aad");
    const SealedMessage back = decodeJson<SealedMessage>(encodeJson(box));
    EXPECT_EQ(back, box);
    EXPECT_EQ(bob.open(back, alice.publicKeyText(), "aad"), "par le relais");
}

TEST(SealedMessageJson, BothKeysAreRequiredOthersIgnored)
{
    const char* complete = R"({"ciphertext":"AAEC/w==","encapsulatedKey":"AAAA","extra":1})";
    const SealedMessage read = decodeJson<SealedMessage>(complete);
    // Four digits "AAAA" decode to 3 bytes. Decoding does not ask for a 32-byte key; that length
    // is checked when the box is opened.
    EXPECT_EQ(read.encapsulatedKey, QByteArray(3, '\0'));
    EXPECT_EQ(read.ciphertext, QByteArray("\x00\x01\x02\xFF", 4));

    // A null counts as a missing key, the same as leaving it out.
    for (const char* text : {R"({"ciphertext":"AAEC/w=="})", R"({"encapsulatedKey":"AAAA"})",
                             R"({"encapsulatedKey":null,"ciphertext":"AAEC/w=="})", R"({})"}) {
        SCOPED_TRACE(text);
        try {
            decodeJson<SealedMessage>(text);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::missingKey);
        }
    }
    // Here the keys are present but unusable (padding missing, a space inside, a number), or the
    // whole is no object. Only the error type is fixed, not its kind.
    for (const char* text : {R"({"encapsulatedKey":"AAA","ciphertext":"AAEC/w=="})",
                             R"({"encapsulatedKey":"AA AA","ciphertext":"AAEC/w=="})",
                             R"({"encapsulatedKey":"AAAA","ciphertext":4})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeJson<SealedMessage>(text), DecodingError);
    }
}

} // namespace
