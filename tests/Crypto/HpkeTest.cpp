/*
 * Holds the HPKE code to the published vectors of RFC 9180, auth mode from a JSON file and base
 * mode from values written out here. The vectors matter because a round trip alone would also pass
 * if sealing and opening shared the same mistake. Tests with generated keys follow, for changed
 * input, sequence numbers, exports and refused keys. The last test starts a child process to see
 * that a thread which used OpenSSL can still end while the program exits.
 */
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Crypto/HpkeTesting.h"

#include "support/CryptoExpectations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/crypto.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>

using namespace parlume;
using namespace parlume::hpke;

namespace {

// fromHex skips characters that are not hex digits rather than failing, so a slip in a value shows
// up only as a mismatch later.
QByteArray hex(const std::string& text)
{
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}
// toHex writes lower case and the results are compared as text, so expected values must be in
// lower case too.
std::string hexOf(const QByteArray& bytes)
{
    return bytes.toHex().toStdString();
}

nlohmann::json loadAuthVector()
{
    const std::string path =
        std::string(ZELVO_TESTDATA_DIR) + "/hpke-rfc9180-a23-auth-x25519-sha256-chacha20poly1305.json";
    std::ifstream file(path);
    // Checked before parsing, so that a missing file is reported with its path and not as a JSON
    // syntax error.
    if (!file) throw std::runtime_error("cannot read " + path);
    return nlohmann::json::parse(file);
}

// Reads the vector file once for the whole suite and shares it between the tests, which see it
// only as const. A test gets a field as bytes through field(), and at() throws if the name is not
// there.
class AuthVector : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vector_ = new nlohmann::json(loadAuthVector()); }
    static void TearDownTestSuite()
    {
        delete vector_;
        vector_ = nullptr;
    }
    const nlohmann::json& v() const { return *vector_; }
    QByteArray field(const char* name) const { return hex(v().at(name).get<std::string>()); }

    // Static because SetUpTestSuite runs before there is a fixture object. The suite owns it and
    // deletes it after its last test.
    static nlohmann::json* vector_;
};
nlohmann::json* AuthVector::vector_ = nullptr;

// If the file were for other algorithms, the tests below would fail with nothing but unequal hex;
// this one says why.
TEST_F(AuthVector, IsTheSuiteOfThisImplementation)
{
    EXPECT_EQ(v().at("mode").get<int>(), static_cast<int>(Mode::auth));
    EXPECT_EQ(v().at("kem_id").get<int>(), kemId);
    EXPECT_EQ(v().at("kdf_id").get<int>(), kdfId);
    EXPECT_EQ(v().at("aead_id").get<int>(), aeadId);
}

TEST_F(AuthVector, DeriveKeyPairGivesTheVectorKeys)
{
    // Each row names three fields of the file: the input of the derivation, then the private and
    // public key expected from it.
    const struct {
        const char* ikm;
        const char* sk;
        const char* pk;
    } cases[] = {{"ikmE", "skEm", "pkEm"}, {"ikmR", "skRm", "pkRm"}, {"ikmS", "skSm", "pkSm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ikm);
        const PrivateKey key = PrivateKey::derive(field(c.ikm));
        EXPECT_EQ(hexOf(key.rawRepresentation()), v().at(c.sk).get<std::string>());
        EXPECT_EQ(hexOf(key.publicKey().rawRepresentation()), v().at(c.pk).get<std::string>());
    }
}

TEST_F(AuthVector, SealingWithTheVectorEphemeralGivesItsEncAndCiphertexts)
{
    // The ephemeral key is normally random. Only by taking the vector's own can the encapsulated
    // key and the ciphertexts be compared with fixed values.
    const PrivateKey ephemeral = PrivateKey::derive(field("ikmE"));
    const PrivateKey recipient = PrivateKey::derive(field("ikmR"));
    const PrivateKey sender = PrivateKey::derive(field("ikmS"));
    const PreparedInfo info(field("info"));

    auto setup = testonly::setupAuthS(recipient.publicKey(), info, sender, ephemeral);
    EXPECT_EQ(hexOf(setup.encapsulatedKey), v().at("enc").get<std::string>());
    // The nonce of each message comes from the context's sequence number, so the entries must be
    // sealed in the file's order, from number 0 and without a gap.
    for (const auto& encryption : v().at("encryptions")) {
        const QByteArray sealed = setup.context.seal(hex(encryption.at("aad").get<std::string>()),
                                                     hex(encryption.at("pt").get<std::string>()));
        EXPECT_EQ(hexOf(sealed), encryption.at("ct").get<std::string>());
    }
    EXPECT_EQ(setup.context.sequenceNumber(), v().at("encryptions").size());
    // Exports come from a secret of their own in the key schedule, so having sealed messages first
    // does not change them.
    for (const auto& item : v().at("exports")) {
        const QByteArray exported = setup.context.exportSecret(hex(item.at("exporter_context").get<std::string>()),
                                                               item.at("L").get<std::size_t>());
        EXPECT_EQ(hexOf(exported), item.at("exported_value").get<std::string>());
    }
}

TEST_F(AuthVector, OpeningGivesThePlaintextsInOrderAndTheExports)
{
    // The keys are read as raw bytes, not derived, so a fault in derive does not bring this test
    // down as well.
    const PrivateKey recipient = PrivateKey::fromRawRepresentation(field("skRm"));
    const PublicKey sender = PublicKey::fromRawRepresentation(field("pkSm"));
    auto context = setupAuthR(field("enc"), recipient, PreparedInfo(field("info")), sender);
    std::uint64_t sequence = 0;
    for (const auto& encryption : v().at("encryptions")) {
        // Compared before each open: the number is the count of messages opened so far, 0 ahead of
        // the first.
        EXPECT_EQ(context.sequenceNumber(), sequence++);
        const QByteArray opened =
            context.open(hex(encryption.at("aad").get<std::string>()), hex(encryption.at("ct").get<std::string>()));
        EXPECT_EQ(hexOf(opened), encryption.at("pt").get<std::string>());
    }
    for (const auto& item : v().at("exports")) {
        const QByteArray exported =
            context.exportSecret(hex(item.at("exporter_context").get<std::string>()), item.at("L").get<std::size_t>());
        EXPECT_EQ(hexOf(exported), item.at("exported_value").get<std::string>());
    }
}

TEST_F(AuthVector, CiphertextsOutOfOrderDoNotOpen)
{
    const PrivateKey recipient = PrivateKey::fromRawRepresentation(field("skRm"));
    const PublicKey sender = PublicKey::fromRawRepresentation(field("pkSm"));
    auto context = setupAuthR(field("enc"), recipient, PreparedInfo(field("info")), sender);
    // Sealed under number 1 while the context stands at 0, so the nonce differs and the tag does
    // not match.
    const auto& second = v().at("encryptions").at(1);
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
        context.open(hex(second.at("aad").get<std::string>()), hex(second.at("ct").get<std::string>()));
    });
    // A failed open leaves the sequence number alone: the first message still opens.
    EXPECT_EQ(context.sequenceNumber(), 0u);
    const auto& first = v().at("encryptions").at(0);
    EXPECT_EQ(hexOf(context.open(hex(first.at("aad").get<std::string>()), hex(first.at("ct").get<std::string>()))),
              first.at("pt").get<std::string>());
}

TEST_F(AuthVector, SingleShotOpenTakesTheFirstCiphertext)
{
    const auto& first = v().at("encryptions").at(0);
    // The single-shot form sets up a new context each time and so stands at number 0, which fits
    // only the first entry.
    const QByteArray opened =
        openAuth(field("enc"), PrivateKey::fromRawRepresentation(field("skRm")), PreparedInfo(field("info")),
                 hex(first.at("aad").get<std::string>()), hex(first.at("ct").get<std::string>()),
                 PublicKey::fromRawRepresentation(field("pkSm")));
    EXPECT_EQ(hexOf(opened), first.at("pt").get<std::string>());
}

TEST_F(AuthVector, AnotherSenderKeyOrBaseModeDoesNotOpen)
{
    const auto& first = v().at("encryptions").at(0);
    const PrivateKey recipient = PrivateKey::fromRawRepresentation(field("skRm"));
    const PreparedInfo info(field("info"));
    const QByteArray aad = hex(first.at("aad").get<std::string>());
    const QByteArray ct = hex(first.at("ct").get<std::string>());
    // Everything is right except the sender's key, a new one that had no part in the box.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { openAuth(field("enc"), recipient, info, aad, ct, PrivateKey::generate().publicKey()); });
    // The mode is part of the key schedule and the sender's key part of the agreement, so leaving
    // the sender out cannot get round the check: it gives other keys.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { openBase(field("enc"), recipient, info, aad, ct); });
}

// RFC 9180, A.2.1: the same suite in base mode (first encryption only).
TEST(HpkeBase, ReproducesTheBaseModeVector)
{
    const QByteArray info = hex("4f6465206f6e2061204772656369616e2055726e");
    const PrivateKey ephemeral =
        PrivateKey::derive(hex("9099be7166166490026f3e24baa5d13335f6c41c6e2b6d0dc605e0da9783ac79"));
    const PrivateKey recipient =
        PrivateKey::derive(hex("1ac75f1b0af018363482958af664c84b920b1973bf6d0ae178d41905a7389da6"));
    // The derived keys are checked first, so that a fault in the derivation is told apart from one
    // in sealing.
    EXPECT_EQ(hexOf(ephemeral.rawRepresentation()), "f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600");
    EXPECT_EQ(hexOf(recipient.rawRepresentation()), "8057991eef8f1f1af18f4a9491d16a1ce333f695d4db8e38da75975c4478e0fb");
    EXPECT_EQ(hexOf(recipient.publicKey().rawRepresentation()),
              "4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a");

    const QByteArray pt = hex("4265617574792069732074727574682c20747275746820626561757479");
    const QByteArray aad = hex("436f756e742d30");
    // Kept as hex text to compare with hexOf, and turned into bytes only for opening. It stands
    // for 45 bytes: 29 of plaintext and 16 of tag.
    const std::string ct = "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a28";
    auto setup = testonly::setupBaseS(recipient.publicKey(), PreparedInfo(info), ephemeral);
    EXPECT_EQ(hexOf(setup.encapsulatedKey), "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a");
    EXPECT_EQ(hexOf(setup.context.seal(aad, pt)), ct);
    EXPECT_EQ(openBase(setup.encapsulatedKey, recipient, PreparedInfo(info), aad, hex(ct)), pt);
}

TEST(HpkeBase, RoundTripsAndNeverRepeatsABox)
{
    const PrivateKey recipient = PrivateKey::generate();
    const PreparedInfo info("fr.parlume.test.v1");
    // The two calls are the same to the last argument; only the fresh ephemeral key of each seal
    // sets the boxes apart. One PreparedInfo serves both seals and both opens, so using it must
    // not alter it.
    const SealedBox a = sealBase(recipient.publicKey(), info, "aad", "bonjour");
    const SealedBox b = sealBase(recipient.publicKey(), info, "aad", "bonjour");
    EXPECT_NE(a.encapsulatedKey, b.encapsulatedKey);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    EXPECT_EQ(openBase(a.encapsulatedKey, recipient, info, "aad", a.ciphertext), "bonjour");
    EXPECT_EQ(openBase(b.encapsulatedKey, recipient, info, "aad", b.ciphertext), "bonjour");
}

// Fresh random keys for each test, and one info that both sides must share.
class AuthRoundTrip : public ::testing::Test {
protected:
    const PrivateKey sender = PrivateKey::generate();
    const PrivateKey recipient = PrivateKey::generate();
    const PreparedInfo info{QByteArray("fr.parlume.test.v1")};
};

TEST_F(AuthRoundTrip, SizesOfTheBox)
{
    // The two empty arguments are the additional data and then the plaintext. DeviceIdentity::seal
    // takes them the other way round, plaintext first, and the compiler would not notice a swap.
    const SealedBox empty = sealAuth(recipient.publicKey(), info, {}, {}, sender);
    EXPECT_EQ(empty.encapsulatedKey.size(), 32);
    EXPECT_EQ(empty.ciphertext.size(), 16);
    EXPECT_EQ(openAuth(empty.encapsulatedKey, recipient, info, {}, empty.ciphertext, sender.publicKey()), QByteArray());

    const QByteArray large(100000, 'x');
    const SealedBox box = sealAuth(recipient.publicKey(), info, "aad", large, sender);
    EXPECT_EQ(box.ciphertext.size(), large.size() + 16);
    EXPECT_EQ(openAuth(box.encapsulatedKey, recipient, info, "aad", box.ciphertext, sender.publicKey()), large);
}

TEST_F(AuthRoundTrip, EveryChangedByteFailsAuthentication)
{
    const SealedBox box = sealAuth(recipient.publicKey(), info, "outgoing", "salut", sender);
    // "salut" makes 5 + 16 = 21 bytes, so the loop goes through the message and the whole tag.
    for (qsizetype i = 0; i < box.ciphertext.size(); ++i) {
        QByteArray changed = box.ciphertext;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
            openAuth(box.encapsulatedKey, recipient, info, "outgoing", changed, sender.publicKey());
        });
    }
    QByteArray changedKey = box.encapsulatedKey;
    changedKey[0] = static_cast<char>(changedKey[0] ^ 0x01);
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { openAuth(changedKey, recipient, info, "outgoing", box.ciphertext, sender.publicKey()); });
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
        // Only the last letter of the additional data differs.
        openAuth(box.encapsulatedKey, recipient, info, "outgoinh", box.ciphertext, sender.publicKey());
    });
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
        // The info goes into the key schedule, so another version in the label gives another key,
        // and boxes do not pass from one label to the other.
        openAuth(box.encapsulatedKey, recipient, PreparedInfo("fr.parlume.test.v2"), "outgoing", box.ciphertext,
                 sender.publicKey());
    });
}

TEST_F(AuthRoundTrip, TruncatedCiphertextsFailAuthentication)
{
    const SealedBox box = sealAuth(recipient.publicKey(), info, {}, "salut", sender);
    // The lengths are 20, 16, 15 and 0: one byte short, just as long as a tag, shorter than a tag,
    // and empty.
    for (qsizetype length : {box.ciphertext.size() - 1, qsizetype{16}, qsizetype{15}, qsizetype{0}}) {
        SCOPED_TRACE(length);
        expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
            openAuth(box.encapsulatedKey, recipient, info, {}, box.ciphertext.left(length), sender.publicKey());
        });
    }
}

TEST_F(AuthRoundTrip, ContextsCarrySequenceNumbersAndAgreeOnExports)
{
    auto setup = setupAuthS(recipient.publicKey(), info, sender);
    auto opener = setupAuthR(setup.encapsulatedKey, recipient, info, sender.publicKey());
    for (int i = 0; i < 5; ++i) {
        const QByteArray message = "message " + QByteArray::number(i);
        // The argument is sealed before open runs, so the two counters step together. A message
        // sealed but not opened would leave the opener behind and make the next ones fail.
        EXPECT_EQ(opener.open("aad", setup.context.seal("aad", message)), message);
    }
    EXPECT_EQ(setup.context.sequenceNumber(), 5u);
    EXPECT_EQ(opener.sequenceNumber(), 5u);
    EXPECT_EQ(setup.context.exportSecret("ctx", 64), opener.exportSecret("ctx", 64));
    EXPECT_NE(setup.context.exportSecret("ctx", 32), opener.exportSecret("other", 32));
    // The length is bound into the export: a shorter export is not a prefix of a longer one.
    EXPECT_NE(opener.exportSecret("ctx", 64).left(32), opener.exportSecret("ctx", 32));
    // Nothing asked for is a valid request with an empty answer.
    EXPECT_EQ(opener.exportSecret("ctx", 0), QByteArray());
    // HKDF can give at most 255 blocks of its hash, and SHA-256 makes 32 bytes: 8160 is the most,
    // and 8161 must be refused rather than cut short.
    EXPECT_EQ(opener.exportSecret("ctx", 255 * 32).size(), 255 * 32);
    expectCryptoError(CryptoError::Kind::invalidParameter, [&] { opener.exportSecret("ctx", 255 * 32 + 1); });
}

TEST_F(AuthRoundTrip, TheLastSequenceNumberIsNeverUsed)
{
    auto setup = setupAuthS(recipient.publicKey(), info, sender);
    // Sealing up to this point would take far too long, so the counter is set by hand to the
    // largest value less one.
    ContextTestAccess::setSequenceNumber(setup.context, std::numeric_limits<std::uint64_t>::max() - 1);
    // Uses the largest value less one and moves the counter to the largest, where the next seal
    // must stop. Going on would bring the counter round to 0 and use a nonce again with the same
    // key.
    EXPECT_NO_THROW(setup.context.seal({}, "last"));
    expectCryptoError(CryptoError::Kind::messageLimitReached, [&] { setup.context.seal({}, "one too many"); });
}

TEST(HpkeKeys, WrongLengthsAreInvalidKeys)
{
    for (int length : {0, 31, 33}) {
        SCOPED_TRACE(length);
        const QByteArray bytes(length, '\x05');
        expectCryptoError(CryptoError::Kind::invalidKey, [&] { PublicKey::fromRawRepresentation(bytes); });
        expectCryptoError(CryptoError::Kind::invalidKey, [&] { PrivateKey::fromRawRepresentation(bytes); });
        // The encapsulated key is a public key too and falls under the same length rule. The
        // ciphertext is as long as a tag, so its length is not what gets refused.
        expectCryptoError(CryptoError::Kind::invalidKey,
                          [&] { openBase(bytes, PrivateKey::generate(), PreparedInfo({}), {}, QByteArray(16, '\0')); });
    }
}

TEST(HpkeKeys, RawRepresentationsRoundTrip)
{
    const PrivateKey key = PrivateKey::generate();
    const PrivateKey again = PrivateKey::fromRawRepresentation(key.rawRepresentation());
    EXPECT_EQ(again.rawRepresentation(), key.rawRepresentation());
    EXPECT_EQ(again.publicKey(), key.publicKey());
    // A new key must compare unequal, or an operator that always said yes would pass the line
    // above.
    EXPECT_FALSE(PrivateKey::generate().publicKey() == key.publicKey());
}

TEST(HpkeKeys, LowOrderPointsFailTheKeyAgreement)
{
    // The zero point and the point of order 8 below give an all-zero shared secret.
    const QByteArray lowOrder[] = {QByteArray(32, '\0'),
                                   hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")};
    const PrivateKey sender = PrivateKey::generate();
    for (const QByteArray& point : lowOrder) {
        // Outside the expectation on purpose: reading the point as a key must succeed, and the
        // refusal must wait for the agreement.
        const PublicKey key = PublicKey::fromRawRepresentation(point);
        // Tried from both ends, as the recipient's key when sealing and as the encapsulated key
        // when opening. An all-zero secret would not depend on the private key at all.
        expectCryptoError(CryptoError::Kind::keyAgreementFailure,
                          [&] { sealAuth(key, PreparedInfo({}), {}, "x", sender); });
        expectCryptoError(CryptoError::Kind::keyAgreementFailure,
                          [&] { openBase(point, PrivateKey::generate(), PreparedInfo({}), {}, QByteArray(16, '\0')); });
    }
}

// A worker that seals a box, then waits to be ended from an exit handler, as the thread pool's
// workers end while the process exits.
std::thread* sealer = nullptr;
// Set by the worker once its box is made, so that the main thread does not start to exit before
// OpenSSL has been used.
std::promise<void> sealed;
// Set by the exit handler to let the worker return. Both promises are built before the tests run
// and so before the handler is registered; exit goes through these in reverse order, so they still
// exist when the handler uses them.
std::promise<void> mayEnd;

// An exit handler takes no arguments, which is why the thread and the promises are at namespace
// scope. OPENSSL_init_crypto returns 1 only while the library can still be used, so the process
// ends with 0 in that case and 3 otherwise. _Exit sets that status and ends at once, with no
// further handlers.
void endTheSealerLast()
{
    // Must come before the join: the worker is waiting for it, and the join would never return.
    mayEnd.set_value();
    sealer->join(); // past the hooks its thread runs as it ends
    // OpenSSL was not cleaned up behind it: it is still set up, and so was the thread's state.
    std::_Exit(OPENSSL_init_crypto(0, nullptr) == 1 ? 0 : 3);
}

TEST(HpkeAtExit, AWorkerEndingAmongTheExitHandlersFindsOpenSslStillSetUp)
{
    // A child started afresh: OpenSSL is first set up by this program's own start, as in the
    // application, not by the tests run before this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child. The worker seals and waits, the main thread calls exit, and the
    // handler then ends the worker and picks the status. The test asks for 0, so a 3 or a crash
    // fails it.
    EXPECT_EXIT(
        {
            // Registered before OpenSSL's first use: OpenSSL's own clean-up at exit, had it
            // registered one then, would run before it.
            std::atexit(endTheSealerLast);
            sealer = new std::thread([] {
                // Done in the worker and not in the main thread, so that the worker has OpenSSL
                // state of its own to release as it ends.
                const PrivateKey recipient = PrivateKey::generate();
                sealBase(recipient.publicKey(), PreparedInfo("fr.parlume.test.v1"), "aad", "bonjour");
                sealed.set_value();
                // Keeps the thread alive until the process is already exiting, which is the moment
                // under test.
                mayEnd.get_future().wait();
            });
            sealed.get_future().wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
