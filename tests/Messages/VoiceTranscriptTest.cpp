/*
 * Pins down how a voice transcript is cleaned, stored as JSON, carried over a text correction and
 * sealed. A segment is a stretch of the text counted in UTF-16 units plus a time, and it is the
 * text that decides which segments survive cleaning. The first three tests work through tables of
 * input and expected segments. The sealing tests then send transcripts through sealed and opened,
 * with a key that depends on both the message id and the file. Errors of different types are
 * turned into short strings, so that one comparison covers them all.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "support/CryptoExpectations.h"
#include "support/QtPrinters.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

using namespace parlume;
using Segment = VoiceTranscript::Segment;
using Case = MessagingError::Case;

namespace parlume {
// Failures list segments readably.
void PrintTo(const Segment& s, std::ostream* out)
{
    *out << '(' << s.location << ", " << s.length << ", " << s.time << ')';
}
} // namespace parlume

namespace {

// Turns the outcome of a statement into text that a table can hold: a bare case name for a
// MessagingError, a prefixed kind or key for the other two types, and "ok" when nothing is thrown.
// The std::exception handler must stay last, because placed earlier it would also catch any of the
// specific types that derive from it and lose their detail.
std::string failureOf(const std::function<void()>& statement)
{
    try {
        statement();
    } catch (const MessagingError& error) {
        return MessagingError::caseName(error.errorCase());
    } catch (const CryptoError& error) {
        return std::string("CryptoError.") + CryptoError::kindName(error.kind());
    } catch (const DecodingError& error) {
        return "DecodingError " + error.key();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "ok";
}

// The buffer can start uninitialised because RAND_bytes fills all n bytes of it.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

// A file that sealing accepts: its kind is voice and its key has 32 bytes. The key is new at each
// call, so a test that needs the same file again copies the first one and changes a single field.
MessageFile voiceFile()
{
    MessageFile file;
    file.name = QStringLiteral("Vocal.m4a");
    file.size = 48'000;
    file.kind = MessageFile::Kind::voice;
    file.key = randomBytes(32);
    return file;
}

// The transcript key computed here from its definition (HKDF-SHA256: file key, message id text in
// upper case as salt, the scheme's label as info), independently of the code under test, so the
// sealed form is pinned down as other devices and versions read it.
QByteArray referenceKey(const QUuid& message, const MessageFile& file)
{
    // Both OpenSSL objects belong to unique_ptrs, so they are released on return even when the
    // derivation fails.
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    // OSSL_PARAM entries hold pointers and copy nothing, so these byte arrays and the digest name
    // must be named, writable locals that live until EVP_KDF_derive has run. A temporary passed
    // inside the parameter list would leave a dangling pointer.
    QByteArray ikm = file.key;
    // QUuid writes its hex digits in lower case. Without toUpper the salt would have other bytes
    // and the derived key would be a different one.
    QByteArray salt = message.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray info(build::voiceTranscriptKeyLabel);
    char digest[] = "SHA256";
    // A size of 0 for the digest name makes OpenSSL measure the string itself. The end entry
    // closes the list, which is read up to it without any count.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), size_t(ikm.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray key(32, Qt::Uninitialized);
    // The derivation returns 1 on success. An ASSERT macro cannot be used here because it returns
    // without a value, and this function returns a key.
    EXPECT_EQ(EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), 32, params), 1);
    return key;
}

// NaN is not equal to itself, so a segment holding it could not be compared with an expected one.
// The rows that use it expect the segment to be gone.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

} // namespace

// ----- The segment rule -----------------------------------------------------------------------

TEST(VoiceTranscriptTest, SegmentsAreSortedTrimmedAndKeptOnlyInsideWholeCharacters)
{
    // One row of the table: the raw segments go in as location, length and time, and the expected
    // ones are what remains, in order.
    struct Row {
        const char* what;
        QString text;
        std::vector<Segment> given;
        std::vector<Segment> expected;
    };
    const QString tenLetters = QStringLiteral("abcdefghij");
    const QString thumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D mot"); // two UTF-16 units, a space, a word
    // Trimming moves the start and shortens the length: in "  Salut toi", {0, 7} covers "  Salut"
    // and becomes {2, 5}. In "ab  cd", {0, 4} shrinks to {0, 2} but still blocks everything before
    // 4, so {3, 3} is dropped and {4, 2} stays. The huge length at location 1 would overflow if
    // the two were simply added. A combining accent belongs to the letter before it, so neither
    // {0, 1} nor {1, 2} falls on whole characters.
    const std::vector<Row> rows = {
        {"leading spaces trimmed", QStringLiteral("  Salut toi"), {{0, 7, 0.5}}, {{2, 5, 0.5}}},
        {"trailing line break trimmed", QStringLiteral("oui\n\nnon"), {{0, 5, 1}}, {{0, 3, 1}}},
        {"starts inside the last kept one", tenLetters, {{0, 5, 0}, {3, 4, 1}}, {{0, 5, 0}}},
        {"starts at its end", tenLetters, {{0, 5, 0}, {5, 3, 1}}, {{0, 5, 0}, {5, 3, 1}}},
        // The end that counts is the one before trimming.
        {"starts inside the trimmed spaces of the last kept one",
         QStringLiteral("ab  cd"),
         {{0, 4, 0}, {3, 3, 1}, {4, 2, 2}},
         {{0, 2, 0}, {4, 2, 2}}},
        {"only spaces", QStringLiteral("a   b"), {{1, 3, 0}}, {}},
        {"empty", tenLetters, {{2, 0, 0}}, {}},
        {"negative location", tenLetters, {{-1, 3, 0}}, {}},
        {"negative length", tenLetters, {{2, -3, 0}}, {}},
        {"runs past the end", tenLetters, {{8, 3, 0}}, {}},
        {"starts at the end", tenLetters, {{10, 1, 0}}, {}},
        {"a huge length does not wrap around", tenLetters, {{1, std::numeric_limits<std::int64_t>::max(), 0}}, {}},
        {"in an empty text", QString(), {{0, 1, 0}}, {}},
        {"times",
         tenLetters,
         {{0, 1, notANumber}, {1, 1, infinity}, {2, 1, -1}, {3, 1, -0.0}, {4, 1, 0}},
         {{3, 1, -0.0}, {4, 1, 0}}},
        {"splits an emoji", thumbsUp, {{1, 2, 0}}, {}},
        {"the whole emoji", thumbsUp, {{0, 2, 0}}, {{0, 2, 0}}},
        {"splits a letter from its accent", QString::fromUtf8("e\xCC\x81t\xC3\xA9"), {{0, 1, 0}, {1, 2, 0}}, {}},
        {"sorted by location", QStringLiteral("abcd efgh"), {{5, 3, 2}, {0, 4, 1}}, {{0, 4, 1}, {5, 3, 2}}},
        {"same location: the one given first", QStringLiteral("abcd efgh"), {{0, 4, 1}, {0, 2, 2}}, {{0, 4, 1}}},
        {"same location: the first is dropped, the second considered",
         QStringLiteral("abcd efgh"),
         {{0, 4, notANumber}, {0, 2, 2}},
         {{0, 2, 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const VoiceTranscript transcript = VoiceTranscript::make(row.text, row.given);
        // The text keeps its spaces and line breaks. Trimming touches only the segments, whose
        // locations count from the start of this unchanged text.
        EXPECT_EQ(transcript.text, row.text);
        EXPECT_EQ(transcript.segments, row.expected);
        // Cleaning is idempotent, so a view can always check again.
        EXPECT_EQ(transcript.checkedSegments(), row.expected);
        // Since -0.0 == 0.0, the comparison of the lists cannot show a lost sign, so the sign bit
        // is compared separately. Both lists are tested for emptiness first because front() on an
        // empty vector is undefined.
        if (!row.expected.empty() && !transcript.segments.empty()) {
            EXPECT_EQ(std::signbit(transcript.segments.front().time), std::signbit(row.expected.front().time));
        }
    }
}

// Decoding checks the shape of the JSON but not the segment rule, which is applied when
// checkedSegments is called.
TEST(VoiceTranscriptTest, JsonKeepsSegmentsUncleanedAndNamesABadKey)
{
    const QByteArray stored = R"({"text":"  Salut","segments":[{"location":0,"length":20,"time":1},)"
                              R"({"location":0,"length":7,"time":2.5}]})";
    const auto transcript = decodeJson<VoiceTranscript>(stored);
    EXPECT_EQ(transcript.segments, (std::vector<Segment>{{0, 20, 1}, {0, 7, 2.5}}));
    // The text has 7 units, so {0, 20} runs past its end and is dropped. Once dropped it no longer
    // blocks location 0, and {0, 7} is kept, trimmed to {2, 5}.
    EXPECT_EQ(transcript.checkedSegments(), (std::vector<Segment>{{2, 5, 2.5}}));
    EXPECT_EQ(decodeJson<VoiceTranscript>(encodeJson(transcript)), transcript);

    // The reported key is the path to the faulty value, with the index of the segment. A missing
    // value, a fraction where a whole number is needed and a number written as text are all
    // refused, not converted.
    const std::vector<std::pair<QByteArray, std::string>> bad = {
        {R"({"segments":[]})", "DecodingError text"},
        {R"({"text":"a"})", "DecodingError segments"},
        {R"({"text":"a","segments":[{"location":0,"length":1}]})", "DecodingError segments[0].time"},
        {R"({"text":"a","segments":[{"location":0.5,"length":1,"time":0}]})", "DecodingError segments[0].location"},
        {R"({"text":"a","segments":[{"location":0,"length":"1","time":0}]})", "DecodingError segments[0].length"},
    };
    for (const auto& [json, expected] : bad) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(failureOf([&] { decodeJson<VoiceTranscript>(json); }), expected);
    }
}

// A segment wholly inside the common start keeps its location, one wholly inside the common end
// moves by the difference in length, and one that touches the changed middle is dropped.
TEST(VoiceTranscriptTest, ACorrectionKeepsTheSegmentsOfTheUntouchedStartAndEnd)
{
    struct Row {
        const char* what;
        QString before;
        std::vector<Segment> segments;
        QString after;
        std::vector<Segment> expected;
    };
    // Inserting "très " takes the text from 12 to 17 units, so {8, 4} moves to {13, 4}. With the
    // repeated word, the common start is 8 units and " fait beau" would match for 10 at the end,
    // but only 4 of the 12 new units are left. The common end is therefore "beau", which moves
    // from 13 to 8, and the segment at 8 disappears.
    const std::vector<Row> rows = {
        {"a word inserted",
         QStringLiteral("il fait beau"),
         {{0, 2, 0}, {3, 4, 1}, {8, 4, 2}},
         QStringLiteral("il fait très beau"),
         {{0, 2, 0}, {3, 4, 1}, {13, 4, 2}}},
        {"a word replaced",
         QStringLiteral("il fait beau"),
         {{0, 2, 0}, {3, 4, 1}, {8, 4, 2}},
         QStringLiteral("il fera beau"),
         {{0, 2, 0}, {8, 4, 2}}},
        {"the end cut",
         QStringLiteral("il fait beau"),
         {{0, 2, 0}, {3, 4, 1}, {8, 4, 2}},
         QStringLiteral("il fait"),
         {{0, 2, 0}, {3, 4, 1}}},
        // The common end may not reach into the common start: the deleted word is the second one.
        {"a repeated word deleted",
         QStringLiteral("il fait fait beau"),
         {{0, 2, 0}, {3, 4, 1}, {8, 4, 2}, {13, 4, 3}},
         QStringLiteral("il fait beau"),
         {{0, 2, 0}, {3, 4, 1}, {8, 4, 3}}},
        {"the same text", QStringLiteral("il fait beau"), {{3, 4, 1}}, QStringLiteral("il fait beau"), {{3, 4, 1}}},
        {"everything replaced", QStringLiteral("bonjour"), {{0, 7, 0}}, QStringLiteral("salut"), {}},
        // An accent turned into its precomposed form: the segment around it is gone, not split.
        {"an edit inside a character",
         QString::fromUtf8("caf\x65\xCC\x81 noir"),
         {{0, 5, 0}, {6, 4, 1}},
         QString::fromUtf8("caf\xC3\xA9 noir"),
         {{5, 4, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Brace initialisation takes the segments as they are, without the cleaning that make
        // does.
        const VoiceTranscript corrected = VoiceTranscript{row.before, row.segments}.replacingText(row.after);
        EXPECT_EQ(corrected.text, row.after);
        EXPECT_EQ(corrected.segments, row.expected);
    }
}

// ----- Sealing --------------------------------------------------------------------------------

TEST(VoiceTranscriptTest, SealedTranscriptsOpenOnlyForTheirMessageAndFile)
{
    const VoiceTranscript transcript =
        VoiceTranscript::make(QStringLiteral("On se retrouve à midi ?"), {{0, 2, 0.1}, {3, 2, 0.4}, {6, 8, 0.7}});
    const MessageFile file = voiceFile();
    const QUuid message = QUuid::createUuid();

    const QByteArray first = transcript.sealed(message, file);
    const QByteArray second = transcript.sealed(message, file);
    // Sealing the same transcript twice gives different bytes because the nonce differs each time.
    // Both forms must still open to the same transcript.
    EXPECT_NE(first, second);
    // The 28 extra bytes are the 12-byte nonce and the 16-byte tag. The cipher is a stream cipher
    // and adds no padding.
    EXPECT_EQ(first.size(), encodeJson(transcript).size() + 28);
    EXPECT_EQ(VoiceTranscript::opened(first, message, file), transcript);
    EXPECT_EQ(VoiceTranscript::opened(second, message, file), transcript);

    // The form every device reads: nonce | ChaCha20-Poly1305 of the JSON | tag, no additional data.
    EXPECT_EQ(decodeJson<VoiceTranscript>(secretbox::open(referenceKey(message, file), first)), transcript);

    // Differs from the sealed file in its key alone, so the failure below can come from nothing
    // else.
    MessageFile otherKey = file;
    otherKey.key = randomBytes(32);
    QByteArray altered = first;
    // Index 40 lies beyond the 12 nonce bytes and before the tag, so the flipped bit is in the
    // encrypted JSON.
    altered[40] = char(altered[40] ^ 0x01);
    using Kind = CryptoError::Kind;
    // With no additional data, the message id takes part only as the salt of the key. Another id
    // therefore gives another key, and the tag does not match.
    expectCryptoError(Kind::authenticationFailure, [&] { VoiceTranscript::opened(first, QUuid::createUuid(), file); });
    expectCryptoError(Kind::authenticationFailure, [&] { VoiceTranscript::opened(first, message, otherKey); });
    expectCryptoError(Kind::authenticationFailure, [&] { VoiceTranscript::opened(altered, message, file); });
    // With 27 bytes there is no room for a nonce and a tag, so the input is refused as malformed
    // before any authentication.
    expectCryptoError(Kind::invalidParameter, [&] { VoiceTranscript::opened(first.left(27), message, file); });

    // What opens under the right key must still be a transcript in UTF-8.
    const QByteArray key = referenceKey(message, file);
    // The bytes 0xFF and 0xFE never occur in UTF-8. Sealed under the right key they pass
    // authentication, so the error comes from the reading step that follows.
    EXPECT_EQ(
        failureOf([&] { VoiceTranscript::opened(secretbox::seal(key, QByteArray("\xFF\xFE{}", 4)), message, file); }),
        "invalidConfiguration");
    EXPECT_EQ(failureOf([&] { VoiceTranscript::opened(secretbox::seal(key, R"({"text":"a"})"), message, file); }),
              "DecodingError segments");
}

// The kind of file, the length of its key and the size of the transcript are checked in both
// directions, sealing and opening.
TEST(VoiceTranscriptTest, SealingRefusesOtherFilesAndOversizedTranscripts)
{
    const QUuid message = QUuid::createUuid();
    const MessageFile voice = voiceFile();
    MessageFile image = voice;
    image.kind = MessageFile::Kind::image;
    MessageFile shortKey = voice;
    shortKey.key = randomBytes(31);
    const VoiceTranscript small = VoiceTranscript::make(QStringLiteral("Salut"), {{0, 5, 0}});
    // Sealed with the good file, so that the refusals on opening below come from the file passed
    // in and not from the sealed bytes.
    const QByteArray sealed = small.sealed(message, voice);

    EXPECT_EQ(failureOf([&] { small.sealed(message, image); }), "invalidConfiguration");
    EXPECT_EQ(failureOf([&] { small.sealed(message, shortKey); }), "invalidConfiguration");
    EXPECT_EQ(failureOf([&] { VoiceTranscript::opened(sealed, message, image); }), "invalidConfiguration");
    EXPECT_EQ(failureOf([&] { VoiceTranscript::opened(sealed, message, shortKey); }), "invalidConfiguration");
    // One byte more than the largest sealed form: 256,000 of JSON plus 28 is 256,028. These bytes
    // are no real sealed transcript, so invalidConfiguration instead of an authentication failure
    // shows that the size is judged first.
    EXPECT_EQ(failureOf([&] { VoiceTranscript::opened(QByteArray(256'029, 'x'), message, voice); }),
              "invalidConfiguration");

    // {"segments":[],"text":"..."}: 25 bytes around the text.
    VoiceTranscript largest{QString(256'000 - 25, u'a'), {}};
    // Each 'a' takes one byte in UTF-8, so the JSON lands exactly on the limit. This is an ASSERT
    // because the checks on either side of the limit mean nothing if the size is off.
    ASSERT_EQ(encodeJson(largest).size(), 256'000);
    const QByteArray sealedLargest = largest.sealed(message, voice);
    EXPECT_EQ(sealedLargest.size(), 256'028);
    EXPECT_EQ(VoiceTranscript::opened(sealedLargest, message, voice), largest);
    // One more letter makes 256,001 bytes of JSON, the first size to be refused.
    VoiceTranscript tooLarge{largest.text + u'a', {}};
    EXPECT_EQ(failureOf([&] { tooLarge.sealed(message, voice); }), "invalidConfiguration");

    // JSON cannot write these times: sealed as null they would never open again.
    for (const double time : {notANumber, infinity}) {
        // Built without make, which would drop a segment with such a time before sealed could see
        // it.
        const VoiceTranscript uncleaned{QStringLiteral("Salut"), {{0, 5, time}}};
        EXPECT_EQ(failureOf([&] { uncleaned.sealed(message, voice); }), "invalidConfiguration");
    }
}
