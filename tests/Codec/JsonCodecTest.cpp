/*
 * Pins down the JSON codec by round trips, refusals and exact error messages, from Base64 and UUID
 * text up to whole documents. Contact and Roster are sample records: their to_json and from_json
 * functions go through the put, required and optional helpers, and the tests then run them through
 * encodeJson and decodeJson. Much of the rest is table-driven, a loop checking one row at a time
 * under a SCOPED_TRACE that names the failing input. Refused JSON input must surface as
 * DecodingError, compared by kind, key or message; the strict text parsers return an empty
 * optional instead. The tests share only constants and helpers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"

#include <QHash>
#include <QRandomGenerator>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace parlume;

namespace {

// A small record family written the way every record of the protocol layer is.
struct Contact {
    QUuid id;
    QString name;
    // Empty means the key is left out of the JSON, not written as null.
    std::optional<std::int64_t> addedAt;
    // The round-trip tests compare whole records with this, so a field added here but forgotten in
    // to_json or from_json shows up as a mismatch once a sample gives it a non-default value.
    bool operator==(const Contact&) const = default;
};

void to_json(Json& j, const Contact& c)
{
    put(j, "id", c.id);
    put(j, "name", c.name);
    putOptional(j, "addedAt", c.addedAt);
}

// Found by argument-dependent lookup, like to_json, so both must stay in the namespace of Contact.
// An absent or null id or name throws, while addedAt just becomes empty.
void from_json(const Json& j, Contact& c)
{
    c.id = required<QUuid>(j, "id");
    c.name = required<QString>(j, "name");
    c.addedAt = optional<std::int64_t>(j, "addedAt");
}

struct Roster {
    std::int64_t sequence = 0;
    std::vector<Contact> contacts;
    // Travels as one flat array alternating keys and values, not as a JSON object.
    std::optional<std::map<QUuid, Contact>> invites;
    std::optional<QByteArray> key;
    bool operator==(const Roster&) const = default;
};

void to_json(Json& j, const Roster& r)
{
    put(j, "sequence", r.sequence);
    put(j, "contacts", r.contacts);
    putOptional(j, "invites", r.invites);
    putOptional(j, "key", r.key);
}

// The reads run in this order and the first one that throws ends the decoding, so a document with
// several faults reports only the earliest of them.
void from_json(const Json& j, Roster& r)
{
    r.sequence = required<std::int64_t>(j, "sequence");
    r.contacts = required<std::vector<Contact>>(j, "contacts");
    r.invites = optional<std::map<QUuid, Contact>>(j, "invites");
    r.key = optional<QByteArray>(j, "key");
}

const QUuid kAlice = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
// The letters in the last groups matter: the UUID tests spell this value in lower, upper and mixed
// case and expect the same key.
const QUuid kBob = QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));

// Gathers the awkward values in one record: a negative number, text outside ASCII, an optional
// date both present and absent, a UUID-keyed map and binary bytes. The damage test also uses its
// encoding as raw material.
Roster sampleRoster()
{
    Roster r;
    r.sequence = -42;
    r.contacts = {{kAlice, QStringLiteral("Élodie ✓ 😀"), 1700000000}, {kBob, QStringLiteral("Bob"), std::nullopt}};
    r.invites = std::map<QUuid, Contact>{{kBob, {kBob, QStringLiteral("Bob"), 5}}};
    // The length is given because the first byte is NUL; measured as a C string, the array would
    // come out empty.
    r.key = QByteArray("\x00\xff\x10", 3);
    return r;
}

// The message of the DecodingError that decoding `text` as T throws, or "" when it decodes.
template <typename T>
std::string decodingErrorOf(const char* text)
{
    try {
        // The decoded value is dropped, since only the outcome counts. The view is measured up to
        // the first NUL, so texts with embedded NULs cannot be tested through this helper.
        decodeJson<T>(QByteArrayView(text));
    } catch (const DecodingError& e) {
        return e.what();
    }
    // A text that decodes by mistake yields "", which differs from the messages the tables expect,
    // so the row fails. An exception of another type is not caught here and fails the calling
    // test.
    return {};
}

} // namespace

// ----- Base64 ---------------------------------------------------------------------------------

TEST(Base64, AcceptsCanonicalPaddedTextOfEveryLength)
{
    // One, two and three trailing bytes give two, one and no padding signs. "+/+/" covers the last
    // two symbols of the alphabet: the values 62, 63, 62, 63 are the bits 111110 111111 111110
    // 111111, regrouped as the bytes fb ff bf. Empty text is valid and must give an empty array,
    // not an empty optional.
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"", QByteArray()},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"+/+/", QByteArray("\xfb\xff\xbf")},
        {"AAAA", QByteArray(3, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeBase64Strict(std::string_view(c.text)), c.bytes);
        EXPECT_EQ(decodeBase64Strict(QString::fromLatin1(c.text)), c.bytes);
        // Encoding must give back the very text that was decoded, so each row has one spelling in
        // both directions.
        EXPECT_EQ(encodeBase64(c.bytes), QString::fromLatin1(c.text));
    }
}

TEST(Base64, RefusesEveryNonCanonicalForm)
{
    // Leftover bits are the subtle case. In "Zg==" the g is 32, or 100000, whose last four bits
    // are unused and zero; in "Zh==" the h is 33, or 100001. A lenient decoder reads both as "f",
    // which would give the same bytes two spellings.
    const char* cases[] = {
        "Zg",  // padding left out
        "Zg=", // length not a multiple of 4
        "Zm9vY",    "Zg===", "====",  "A===",
        "=Zg=",     // padding first
        "Zg==Zm9v", // padding in the middle
        "Zh==",     // leftover bits not zero (one byte)
        "Zm9=",     // leftover bits not zero (two bytes)
        "Zm-_",     // URL-safe alphabet
        "Zm9v\n",   "Zm 9",  " Zm9v", "Zm9v====",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeBase64Strict(std::string_view(text)).has_value());
        // The same refusal seen through the codec: where the strict function returns an empty
        // optional, the codec must throw.
        EXPECT_THROW(Codec<QByteArray>::decode(Json(text)), DecodingError);
    }
    // Four characters long, so a check of the length alone would let it through; the last one lies
    // outside the alphabet.
    EXPECT_FALSE(decodeBase64Strict(QStringLiteral("Zm9é")).has_value());
    EXPECT_THROW(Codec<QByteArray>::decode(Json(12)), DecodingError);
}

TEST(Base64, RandomBytesRoundTripThroughJson)
{
    auto* rng = QRandomGenerator::global();
    // Lengths 0 to 39 pass through each remainder modulo 3 many times, and so through each amount
    // of padding.
    for (int length = 0; length < 40; ++length) {
        // The contents are indeterminate until the loop below has written each byte.
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& b : bytes)
            b = static_cast<char>(rng->bounded(256));
        const Json j = bytes; // the nlohmann conversion follows the same rule
        // An assertion that stops the test, because get<std::string>() on another JSON type would
        // throw.
        ASSERT_TRUE(j.is_string());
        // Qt's own encoder serves as the independent reference; a round trip alone would miss an
        // error made alike in both directions.
        EXPECT_EQ(j.get<std::string>(), bytes.toBase64().toStdString());
        EXPECT_EQ(Codec<QByteArray>::decode(parseJson(dumpJson(j))), bytes);
    }
}

// ----- UUIDs ----------------------------------------------------------------------------------

TEST(UuidText, ReadsEitherCaseAndWritesUpperCase)
{
    const QString upper = QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF");
    for (const char* text : {"00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF",
                             "00112233-4455-6677-8899-aAbBcCdDeEfF"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseUuidStrict(QString::fromLatin1(text)), kBob);
        EXPECT_EQ(parseUuidStrict(std::string_view(text)), kBob);
        EXPECT_EQ(Codec<QUuid>::decode(Json(text)), kBob);
    }
    EXPECT_EQ(uuidText(kBob), upper);
    EXPECT_EQ(Codec<QUuid>::encode(kBob), Json(upper.toStdString()));
    // The all-zero UUID is a value like another. It equals a default QUuid, so failure has to be
    // told by the empty optional and not by isNull().
    EXPECT_EQ(parseUuidStrict(std::string_view("00000000-0000-0000-0000-000000000000")), QUuid());
}

TEST(UuidText, RefusesOtherForms)
{
    // Two rows are 36 characters long like a valid UUID, the one with the misplaced hyphen and the
    // one with a leading space, so checking the length is not enough.
    const char* cases[] = {
        "{00112233-4455-6677-8899-aabbccddeeff}",
        "00112233-4455-6677-8899-aabbccddeef",   // 35
        "00112233-4455-6677-8899-aabbccddeeff0", // 37
        "00112233-4455-6677-8899-aabbccddeefg",  // not hex
        "001122334-455-6677-8899-aabbccddeeff",  // hyphen misplaced
        "00112233445566778899aabbccddeeff",      // no hyphens
        "urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
        " 00112233-4455-6677-8899-aabbccddeef",
        "",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseUuidStrict(QString::fromLatin1(text)).has_value());
        EXPECT_FALSE(parseUuidStrict(std::string_view(text)).has_value());
        EXPECT_THROW(Codec<QUuid>::decode(Json(text)), DecodingError);
    }
    // A full-width digit is a digit to Unicode but not to a UUID.
    EXPECT_FALSE(parseUuidStrict(QStringLiteral("0011223３-4455-6677-8899-aabbccddeeff")).has_value());
    EXPECT_THROW(Codec<QUuid>::decode(Json(nullptr)), DecodingError);
}

// ----- Scalars --------------------------------------------------------------------------------

TEST(ScalarCodecs, AcceptOnlyTheirOwnJsonType)
{
    // An empty optional in a column means that the codec of that type must throw on the text.
    struct Case {
        const char* json;
        std::optional<std::int64_t> asInt64;
        std::optional<int> asInt;
        std::optional<bool> asBool;
        std::optional<double> asDouble;
    };
    // The spelling decides, not the value: "1.0" and "1e3" are whole numbers but are refused as
    // integers, while the double codec takes integers too. The rows around 2^31 and 2^63 stand on
    // both sides of a limit: 2147483647 is an int, 2147483648 only a 64-bit integer, and
    // 9223372036854775808 only a double.
    const Case cases[] = {
        {"0", 0, 0, {}, 0.0},
        {"-0", 0, 0, {}, 0.0},
        {"9223372036854775807", INT64_MAX, {}, {}, 9223372036854775807.0},
        {"-9223372036854775808", INT64_MIN, {}, {}, -9223372036854775808.0},
        {"9223372036854775808", {}, {}, {}, 9223372036854775808.0},   // 2^63
        {"18446744073709551616", {}, {}, {}, 18446744073709551616.0}, // 2^64
        {"2147483647", 2147483647, 2147483647, {}, 2147483647.0},
        {"-2147483648", -2147483648LL, INT32_MIN, {}, -2147483648.0},
        {"2147483648", 2147483648LL, {}, {}, 2147483648.0},
        {"1.0", {}, {}, {}, 1.0},
        {"1e3", {}, {}, {}, 1000.0},
        {"1.5", {}, {}, {}, 1.5},
        {"true", {}, {}, true, {}},
        {"false", {}, {}, false, {}},
        {"\"1\"", {}, {}, {}, {}},
        {"\"true\"", {}, {}, {}, {}},
        {"[1]", {}, {}, {}, {}},
        {"null", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json j = parseJson(QByteArrayView(c.json));
        // Generic because each column has its own optional type. It reads j by reference, so it
        // must not outlive the loop pass.
        auto check = [&](auto expected, auto decode) {
            if (expected) {
                EXPECT_EQ(decode(j), *expected);
            } else {
                EXPECT_THROW(decode(j), DecodingError);
            }
        };
        check(c.asInt64, [](const Json& v) { return Codec<std::int64_t>::decode(v); });
        // Where std::int64_t is long, qint64 is long long, a distinct type that selects its own
        // Codec specialization.
        check(c.asInt64, [](const Json& v) { return Codec<qint64>::decode(v); });
        check(c.asInt, [](const Json& v) { return Codec<int>::decode(v); });
        check(c.asBool, [](const Json& v) { return Codec<bool>::decode(v); });
        check(c.asDouble, [](const Json& v) { return Codec<double>::decode(v); });
    }
}

TEST(ScalarCodecs, Int64ExtremesSurviveTheText)
{
    // A detour through double would show here: it cannot hold 9223372036854775807 and would give
    // 9223372036854775808. The casts on -1 and 0 give the list a single element type.
    for (std::int64_t v : {INT64_MAX, INT64_MIN, std::int64_t(-1), std::int64_t(0)}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(decodeJson<std::int64_t>(encodeJson(v)), v);
    }
    EXPECT_EQ(encodeJson(INT64_MIN), QByteArray("-9223372036854775808"));
}

TEST(ScalarCodecs, TextKeepsEveryCharacter)
{
    const QString text =
        QStringLiteral("Ça marche ✓ 😀 \"quoted\" \\ / \n tab\t nul:") + QChar(0) + QStringLiteral("end");
    // The text has a NUL before "end", so code that treats it as a C string would lose the tail.
    EXPECT_EQ(decodeJson<QString>(encodeJson(text)), text);
    // A lone surrogate cannot be UTF-8; it must not make writing fail.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString back = decodeJson<QString>(encodeJson(broken));
    // Only the two ends are checked, leaving open what stands in for the surrogate.
    EXPECT_TRUE(back.startsWith(QLatin1Char('a')) && back.endsWith(QLatin1Char('b')));
    EXPECT_THROW(Codec<QString>::decode(Json(5)), DecodingError);
}

// ----- Keys and records -----------------------------------------------------------------------

TEST(RecordKeys, NullCountsAsAbsent)
{
    const Json j = parseJson("{\"name\": null, \"addedAt\": null, \"extra\": 1}");
    EXPECT_EQ(optional<QString>(j, "name"), std::nullopt);
    EXPECT_EQ(optional<std::int64_t>(j, "addedAt"), std::nullopt);
    EXPECT_EQ(optional<std::int64_t>(j, "nowhere"), std::nullopt);
    try {
        required<QString>(j, "name");
        // Reached only if the call above returns; FAIL also leaves the test at once.
        FAIL() << "a null required key was accepted";
    } catch (const DecodingError& e) {
        // A null counts as a missing key, not as a value of the wrong type, so callers see one
        // kind of error for both.
        EXPECT_EQ(e.kind(), DecodingError::Kind::missingKey);
        EXPECT_EQ(e.key(), "name");
        EXPECT_STREQ(e.what(), "missing key \"name\"");
    }
    // A present value of the wrong type is an error even for an optional key.
    EXPECT_THROW(optional<std::int64_t>(parseJson("{\"extra\":\"1\"}"), "extra"), DecodingError);
    for (const char* notObject : {"[]", "null", "\"x\"", "3"})
        EXPECT_THROW(optional<QString>(parseJson(QByteArrayView(notObject)), "name"), DecodingError) << notObject;
}

TEST(RecordKeys, AbsentOptionalsAreLeftOutAndAnEmptyRecordIsAnObject)
{
    const Contact c{kAlice, QStringLiteral("A"), std::nullopt};
    const Json j = c;
    EXPECT_FALSE(j.contains("addedAt"));
    EXPECT_EQ(j.at("id"), "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");

    // A default Json is null and would print as "null". Even with nothing to write, putOptional
    // must turn it into an object, or a record with only absent optionals would not read back.
    Json empty;
    putOptional(empty, "x", std::optional<int>());
    EXPECT_EQ(dumpJson(empty), QByteArray("{}"));
}

TEST(RecordKeys, NestedRecordsRoundTripThroughText)
{
    const Roster r = sampleRoster();
    const QByteArray text = encodeJson(r);
    EXPECT_EQ(decodeJson<Roster>(text), r);

    // Unknown keys and lower-case UUIDs from another writer are fine.
    const Roster peer = decodeJson<Roster>("{\"sequence\":7,\"future\":{\"a\":[1]},\"contacts\":[{\"id\":\"6f1c2a3b-"
                                           "4d5e-4f60-8a7b-9c0d1e2f3a4b\",\"name\":\"x\"}]}");
    // Stops the test before contacts[0] is read from an empty vector.
    ASSERT_EQ(peer.contacts.size(), 1u);
    EXPECT_EQ(peer.contacts[0].id, kAlice);
    EXPECT_FALSE(peer.invites.has_value());
}

TEST(RecordKeys, ErrorsNameTheWholeKeyPath)
{
    // Paths join keys with dots and give array positions in brackets, counted from 0. For a
    // UUID-keyed map the position is that in the flat array: in "invites" the key is element 0 and
    // its record element 1, hence "invites[1].name". A fault in the document itself has no path,
    // as the last row shows.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"{\"contacts\":[]}", "missing key \"sequence\""},
        {"{\"sequence\":1.0,\"contacts\":[]}", "key \"sequence\": expected a 64-bit integer"},
        {"{\"sequence\":9223372036854775808,\"contacts\":[]}", "key \"sequence\": expected a 64-bit integer"},
        {"{\"sequence\":1,\"contacts\":{}}", "key \"contacts\": expected an array"},
        {"{\"sequence\":1,\"contacts\":[{\"id\":\"00112233-4455-6677-8899-aabbccddeeff\",\"name\":\"a\"},{\"id\":"
         "\"nope\",\"name\":\"b\"}]}",
         "key \"contacts[1].id\": expected UUID text"},
        {"{\"sequence\":1,\"contacts\":[{\"id\":\"00112233-4455-6677-8899-aabbccddeeff\"}]}",
         "missing key \"contacts[0].name\""},
        {"{\"sequence\":1,\"contacts\":[7]}", "key \"contacts[0]\": expected an object"},
        {"{\"sequence\":1,\"contacts\":[],\"key\":\"Zg=\"}", "key \"key\": expected base64 text"},
        {"{\"sequence\":1,\"contacts\":[],\"invites\":[\"00112233-4455-6677-8899-aabbccddeeff\",{\"id\":\"00112233-"
         "4455-6677-8899-aabbccddeeff\",\"name\":true}]}",
         "key \"invites[1].name\": expected a string"},
        {"[]", "expected an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodingErrorOf<Roster>(c.json), c.message);
    }
}

TEST(RecordKeys, DamagedTextOnlyEverThrowsDecodingError)
{
    // Every prefix and every single-byte change of a valid document either decodes or throws
    // DecodingError: nothing else may escape to the caller.
    const QByteArray good = encodeJson(sampleRoster());
    // DecodingError is caught first and ignored, so only other standard exceptions reach the
    // handler that records a failure. A text that still decodes is fine too.
    auto attempt = [](const QByteArray& text) {
        try {
            decodeJson<Roster>(text);
        } catch (const DecodingError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what() << " for " << text.toStdString();
        }
    };
    // Runs from the empty text up to all but the last byte.
    for (qsizetype n = 0; n < good.size(); ++n)
        attempt(good.left(n));
    for (qsizetype i = 0; i < good.size(); ++i) {
        // The replacements disturb different layers: quotes open or close strings, digits alter
        // numbers and keys, brackets unbalance the nesting, and 0xff and NUL are not valid inside
        // JSON text.
        for (char replacement : {'"', '1', ']', '\xff', 'x', '\0'}) {
            // A fresh copy for each change, so that exactly one byte differs; writing to it
            // detaches it from the original.
            QByteArray text = good;
            text[i] = replacement;
            attempt(text);
        }
    }
}

// ----- Maps keyed by UUID ---------------------------------------------------------------------

TEST(UuidMap, RoundTripsAsAlternatingArray)
{
    const std::map<QUuid, std::int64_t> map{{kAlice, 1}, {kBob, -2}};
    const Json j = encodeUuidMap(map);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 4u);
    // Keys sit at even positions with their value right after. The order of the pairs is not
    // assumed: each key is read back and looked up.
    for (std::size_t i = 0; i < j.size(); i += 2) {
        const QUuid key = QUuid::fromString(QString::fromStdString(j[i].get<std::string>()));
        EXPECT_EQ(j[i], uuidText(key).toStdString()) << "keys are written upper case";
        EXPECT_EQ(j[i + 1], map.at(key));
    }
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((decodeUuidMap<std::map<QUuid, std::int64_t>>(parseJson(dumpJson(j)))), map);

    const QHash<QUuid, QString> hash{{kAlice, QStringLiteral("a")}, {kBob, QStringLiteral("b")}};
    EXPECT_EQ((Codec<QHash<QUuid, QString>>::decode(Codec<QHash<QUuid, QString>>::encode(hash))), hash);
    // An empty map must be written as [], not null, which a required key would treat as absent.
    EXPECT_EQ(encodeUuidMap(std::map<QUuid, int>()), Json::array());
    EXPECT_TRUE((decodeUuidMap<QHash<QUuid, int>>(Json::array()).isEmpty()));
}

TEST(UuidMap, RefusesMalformedArrays)
{
    // Positions count array elements, not pairs, so the second key is [2]. The duplicate row
    // repeats one UUID in the other case: keys must be compared as parsed UUIDs, since the two
    // texts differ.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"{}", "expected an array alternating UUID keys and values"},
        {"[\"00112233-4455-6677-8899-aabbccddeeff\"]", "a UUID-keyed map needs an even number of elements"},
        {"[\"00112233-4455-6677-8899-aabbccddeeff\",1,\"x\",2]", "key \"[2]\": expected UUID text"},
        {"[1,1]", "key \"[0]\": expected UUID text"},
        {"[\"{00112233-4455-6677-8899-aabbccddeeff}\",1]", "key \"[0]\": expected UUID text"},
        {"[\"00112233-4455-6677-8899-aabbccddeeff\",1,\"00112233-4455-6677-8899-AABBCCDDEEFF\",2]",
         "key \"[2]\": duplicate key"},
        {"[\"00112233-4455-6677-8899-aabbccddeeff\",\"1\"]", "key \"[1]\": expected a 64-bit integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ((decodingErrorOf<std::map<QUuid, std::int64_t>>(c.json)), c.message);
        // The ordered and the hashed map must report the same fault in the same words.
        EXPECT_EQ((decodingErrorOf<QHash<QUuid, std::int64_t>>(c.json)), c.message);
    }
}

// ----- Dates ----------------------------------------------------------------------------------

TEST(Dates, TheTwoEpochsMeetAt978307200)
{
    // The gap is 31 years with 8 leap days: 31 * 365 + 8 = 11323 days, times 86400 is 978307200
    // seconds.
    const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(dateFromReferenceSeconds(0.0), epoch2001);
    EXPECT_EQ(dateFromUnixSeconds(978307200), epoch2001);
    EXPECT_EQ(unixSecondsFromDate(epoch2001), referenceDateUnixSeconds);
    EXPECT_EQ(referenceSecondsFromDate(epoch2001), 0.0);
    // QDateTime equality compares moments whatever the zone, so the UTC result needs a check of
    // its own.
    EXPECT_EQ(dateFromUnixSeconds(0).timeSpec(), Qt::UTC);
    EXPECT_EQ(dateFromReferenceSeconds(1.5).timeSpec(), Qt::UTC);

    // The same number means different moments in the two forms; each read names its form.
    const Json j = parseJson("{\"t\": 978307200}");
    EXPECT_EQ(readUnixSeconds(j, "t"), epoch2001);
    // Read as seconds since 2001, the number lands on 2 January 2032 instead of 1 January 2001.
    EXPECT_EQ(readReferenceDate(j, "t"), epoch2001.addSecs(978307200));
}

TEST(Dates, ReferenceDatesKeepMillisecondsAndRoundToTheNearest)
{
    const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // 0.0006 s is 0.6 ms and must give 1, which rules out rounding down; -0.0006 must give -1,
    // which rules out cutting off the fraction. At 737000000.123 neighbouring doubles lie about
    // 0.0000001 s apart, so the milliseconds are still recoverable.
    const struct {
        double seconds;
        qint64 msecsAfter2001;
    } cases[] = {
        {1.5, 1500}, {0.0004, 0}, {0.0006, 1}, {-0.0006, -1}, {-1.25, -1250}, {737000000.123, 737000000123LL}, // 2024
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(dateFromReferenceSeconds(c.seconds), epoch2001.addMSecs(c.msecsAfter2001));
    }

    const QDateTime moment(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    Json j;
    writeReferenceDate(j, "expires", moment);
    writeOptionalReferenceDate(j, "never", std::nullopt);
    const Json back = parseJson(dumpJson(j));
    EXPECT_TRUE(back.at("expires").is_number_float());
    EXPECT_EQ(readReferenceDate(back, "expires"), moment);
    EXPECT_EQ(readOptionalReferenceDate(back, "never"), std::nullopt);
    // The zone of the writer does not matter, only the moment.
    EXPECT_EQ(referenceSecondsFromDate(moment.toOffsetFromUtc(7200)), referenceSecondsFromDate(moment));
}

TEST(Dates, UnixSecondsAreWholeIntegersRoundedTowardsThePast)
{
    // Half a second before 1970 is -0.5 and must become -1; plain integer division of -500 by 1000
    // would give 0.
    const struct {
        QDateTime date;
        std::int64_t seconds;
    } cases[] = {
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 999), Qt::UTC), 0},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC), -1},
        {QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC), 1700000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODateWithMs).toStdString());
        Json j;
        writeUnixSeconds(j, "at", c.date);
        EXPECT_EQ(j.at("at"), c.seconds);
        EXPECT_TRUE(j.at("at").is_number_integer());
    }
    const Json j = parseJson("{\"at\": 1700000000}");
    // Refers to the last row by its index, so rows added or moved above it change what is
    // compared.
    EXPECT_EQ(readUnixSeconds(j, "at"), cases[2].date);
    EXPECT_EQ(readOptionalUnixSeconds(j, "gone"), std::nullopt);
}

TEST(Dates, RefuseValuesOutsideTheirForm)
{
    // The two forms differ on 1.5, which only the reference form takes. The large values test the
    // range: -1e15 seconds is -1e18 milliseconds, which still fits 64 bits, yet it must be
    // refused, so the limit is tighter than integer overflow.
    const struct {
        const char* json;
        bool unixOk;
        bool referenceOk;
    } cases[] = {
        {"{\"t\":1.5}", false, true},    {"{\"t\":\"2024-01-01T00:00:00Z\"}", false, false},
        {"{\"t\":true}", false, false},  {"{\"t\":9223372036854775807}", false, false},
        {"{\"t\":1e300}", false, false}, {"{\"t\":-1e15}", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json j = parseJson(QByteArrayView(c.json));
        if (c.unixOk)
            EXPECT_NO_THROW(readUnixSeconds(j, "t"));
        else
            EXPECT_THROW(readUnixSeconds(j, "t"), DecodingError);
        if (c.referenceOk)
            EXPECT_NO_THROW(readReferenceDate(j, "t"));
        else
            EXPECT_THROW(readReferenceDate(j, "t"), DecodingError);
    }
    Json out;
    // An invalid date is the calling program's mistake and not bad input, hence
    // std::invalid_argument in place of DecodingError.
    EXPECT_THROW(writeUnixSeconds(out, "t", QDateTime()), std::invalid_argument);
    EXPECT_THROW(writeReferenceDate(out, "t", QDateTime()), std::invalid_argument);
}

// ----- Documents ------------------------------------------------------------------------------

TEST(JsonText, MalformedTextIsADecodingError)
{
    // Rows with a NUL inside give their length, as the text would otherwise end there. The lone
    // 0xc3 opens a two-byte UTF-8 sequence that the closing quote breaks off.
    const QByteArray cases[] = {
        "",
        "   ",
        "{",
        "{\"a\":1,}",
        "[1] 2",
        "// note\n{}",
        "{\"a\":NaN}",
        "'a'",
        "{a:1}",
        QByteArray("\"\xff\"", 3),
        QByteArray("\"\xc3\"", 3),
        QByteArray("{\"a\":\"\0\"}", 9),
        // A NUL byte does not end the text: what follows it is trailing data.
        QByteArray("{\"a\":1}\0{\"a\":2}", 15),
        QByteArray("{\"a\":1}\0", 8),
        QByteArray("[1]\0\0", 5),
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        try {
            parseJson(text);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::malformed);
        }
    }
    EXPECT_THROW(parseJson(QByteArrayView()), DecodingError);
}

TEST(JsonText, ErrorsNameTheFaultNeverTheText)
{
    // Decrypted records are decoded too, and callers log these messages.
    const std::string secret = "Zoé Dupont 06 12 34 56 78";
    // Each row breaks the syntax at a different point near the private text: an unclosed string, a
    // missing colon or quotes, a short escape, a raw newline, trailing data and a bad literal.
    const std::string cases[] = {
        "{\"name\":\"" + secret,
        "{\"name\":\"" + secret + "\" \"x\"}",
        "{\"name\":" + secret + "}",
        "{\"name\":\"" + secret + "\\u12\"}",
        "{\"name\":\"" + secret + "\n\"}",
        "\"" + secret + "\" 1",
        "[\"" + secret + "\", tr" + secret + "]",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        try {
            parseJson(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("Dupont"), std::string::npos) << message;
            EXPECT_EQ(message.find("06 12"), std::string::npos) << message;
            // rfind with position 0 can match only at the start, so this means "begins with". The
            // message may give a byte offset but none of the text.
            EXPECT_EQ(message.rfind("malformed JSON: syntax error at byte ", 0), 0u) << message;
        }
    }
}

TEST(JsonText, NestingIsLimited)
{
    // Builds depth openers, the inner text and depth closers. For depth 2 and '{' around "1" that
    // is {"k":{"k":1}}.
    auto nested = [](int depth, char open, char close, const char* inner) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += open == '{' ? QByteArray("{\"k\":") : QByteArray(1, open);
        text += inner;
        text += QByteArray(depth, close);
        return text;
    };
    // The limit itself is allowed and one level more is refused, for arrays and objects alike.
    EXPECT_NO_THROW(parseJson(nested(maxJsonNestingDepth, '[', ']', "1")));
    EXPECT_NO_THROW(parseJson(nested(maxJsonNestingDepth, '{', '}', "1")));
    EXPECT_THROW(parseJson(nested(maxJsonNestingDepth + 1, '[', ']', "1")), DecodingError);
    EXPECT_THROW(parseJson(nested(maxJsonNestingDepth + 1, '{', '}', "1")), DecodingError);
    // Hostile depth, unterminated: refused without building the tree.
    EXPECT_THROW(parseJson(QByteArray(1'000'000, '[')), DecodingError);
    // Brackets inside strings, escaped quotes included, are text.
    const QByteArray brackets = "\"" + QByteArray(maxJsonNestingDepth + 1, '[') + "\\\"{\"";
    // The string holds maxJsonNestingDepth + 1 brackets, the unescaped quote and a brace, hence +
    // 3. If the escaped quote were taken for the end, the brace would count as nesting.
    EXPECT_EQ(parseJson("[" + brackets + "]").at(0).get<std::string>().size(), std::size_t(maxJsonNestingDepth + 3));
    // The nesting is already at the limit, so counting even one bracket of the string would make
    // this throw.
    EXPECT_NO_THROW(parseJson(nested(maxJsonNestingDepth, '[', ']', brackets.constData())));
}

TEST(JsonText, WritingIsCompactAndNeverThrowsOnBadUtf8)
{
    EXPECT_EQ(dumpJson(parseJson(" { \"a\" : [ 1 , 2.5 , \"é\" ] }\n")), QByteArray("{\"a\":[1,2.5,\"é\"]}"));

    Json j = Json::object();
    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one.
    j["raw"] = std::string("a\xff"
                           "b");
    QByteArray text;
    ASSERT_NO_THROW(text = dumpJson(j));
    // The bad byte comes back as U+FFFD, the replacement character, whose UTF-8 form is EF BF BD;
    // its neighbours are kept.
    EXPECT_EQ(parseJson(text).at("raw"), "a\xEF\xBF\xBD"
                                         "b");
}
