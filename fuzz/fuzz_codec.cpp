// The codec every record is built on: whole documents, the strict readers of base64, UUID text
// and the two date forms, the generic containers (lists, text-keyed and UUID-keyed maps) that the
// clients' answers are made of, and the settings file read from disk.

#include "FuzzSupport.h"

#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstring>
#include <map>

namespace parlume::fuzzing {

namespace {

// Decodes the document as T; what decodes must write back and read again unchanged.
template <typename T>
void asValue(const Json& document, const char* name)
{
    std::optional<T> value;
    tolerating([&] { value = Codec<T>::decode(document); });
    if (!value) return;
    Json written;
    try {
        written = Codec<T>::encode(*value);
    } catch (const std::exception& error) {
        fail(name, std::string("a decoded value cannot be written back: ") + error.what());
    }
    std::optional<T> again;
    tolerating([&] { again = Codec<T>::decode(parseJson(dumpJson(written))); });
    if (!again || !(*again == *value)) fail(name, "a value reads back differently: " + dumpJson(written).toStdString());
}

void decodeDocument(QByteArrayView input)
{
    std::optional<Json> document;
    tolerating([&] { document = parseJson(input); });
    if (!document) return;
    // What the parser accepts, the writer writes back to the same document.
    const QByteArray written = dumpJson(*document);
    Json again;
    try {
        again = parseJson(written);
    } catch (const DecodingError& error) {
        fail("Document", std::string("a written document does not parse: ") + error.what());
    }
    if (again != *document) fail("Document", "a document parses differently once written: " + written.toStdString());

    asValue<bool>(*document, "bool");
    asValue<std::int64_t>(*document, "int64");
    asValue<int>(*document, "int");
    asValue<double>(*document, "double");
    asValue<QString>(*document, "QString");
    asValue<QUuid>(*document, "QUuid");
    asValue<QByteArray>(*document, "QByteArray");
    asValue<UnixSeconds>(*document, "UnixSeconds");
    asValue<ReferenceDate>(*document, "ReferenceDate");
    asValue<std::optional<std::int64_t>>(*document, "optional");
    asValue<std::vector<QString>>(*document, "vector<QString>");
    asValue<std::vector<QUuid>>(*document, "vector<QUuid>");
    asValue<std::map<QString, bool>>(*document, "map<QString, bool>");
    asValue<std::map<QString, std::int64_t>>(*document, "map<QString, int64>");
    asValue<std::map<QUuid, QString>>(*document, "map<QUuid, QString>");
    asValue<QHash<QUuid, std::int64_t>>(*document, "QHash<QUuid, int64>");
    if (document->is_object()) {
        tolerating([&] { (void)readOptionalUnixSeconds(*document, "at"); });
        tolerating([&] { (void)readOptionalReferenceDate(*document, "at"); });
    }
}

void decodeSettingsFile(QByteArrayView input)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(input.data(), input.size()) != input.size())
            fail("SettingsFile", "the fuzz program cannot write the settings file");
    }
    SettingsStore store(path);
    for (const QString& key : store.keys()) {
        (void)store.value<bool>(key, false);
        (void)store.value<std::int64_t>(key, 0);
        (void)store.value<int>(key, 0);
        (void)store.value<double>(key, 0);
        (void)store.value<QString>(key, QString());
        (void)store.value<QByteArray>(key, QByteArray());
    }
    for (const qint64 seconds : {1'750'000'000LL, 1'750'030'000LL, 1'750'060'000LL})
        (void)NotificationQuietHours::isQuiet(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), QTimeZone::utc(), store);

    // A write saves the whole file, which then reads back as the store held it.
    store.setValue(QStringLiteral("fuzz.saved"), true);
    if (!store.lastSaveError().isEmpty()) return;
    SettingsStore reopened(path);
    for (const QString& key : store.keys())
        if (reopened.rawValue(key) != store.rawValue(key))
            fail("SettingsFile", "a saved setting reads back differently: " + key.toStdString());
}

} // namespace

const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        Decoder{
            "Document",
            decodeDocument,
            [] {
                return textSeeds(
                    {"true", "-9223372036854775808", "1.5e3", R"("AAEC")", R"("6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161")",
                     R"(["a","é","😀"])", R"({"relais":true,"sons":false})", R"({"a":1,"b":-2})",
                     R"(["6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161","Moi"])", R"({"at":1750000000.125})", "null"});
            },
        },
        Decoder{
            "Base64Text",
            [](QByteArrayView input) {
                const std::string_view ascii(input.data(), static_cast<std::size_t>(input.size()));
                const auto bytes = decodeBase64Strict(ascii);
                const auto fromText = decodeBase64Strict(QStringView(QString::fromLatin1(input)));
                if (bytes != fromText) fail("Base64Text", "the two readers of base64 disagree");
                // One accepted text per byte string.
                if (bytes && encodeBase64(*bytes).toLatin1() != input.toByteArray())
                    fail("Base64Text", "an accepted text that is not the canonical one");
            },
            [] {
                return textSeeds({"AAECAwQ=", "AA==", "", "+/+/"});
            },
        },
        Decoder{
            "UuidText",
            [](QByteArrayView input) {
                const auto uuid =
                    parseUuidStrict(std::string_view(input.data(), static_cast<std::size_t>(input.size())));
                if (uuid != parseUuidStrict(QStringView(QString::fromLatin1(input))))
                    fail("UuidText", "the two readers of UUID text disagree");
                if (uuid && uuidText(*uuid) != QString::fromLatin1(input).toUpper())
                    fail("UuidText", "an accepted UUID text that is not the UUID's own");
            },
            [] {
                return textSeeds({"6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161", "00000000-0000-0000-0000-000000000000"});
            },
        },
        Decoder{
            "DateNumbers",
            [](QByteArrayView input) {
                if (input.size() < 8) return;
                std::int64_t seconds = 0;
                double reference = 0;
                std::memcpy(&seconds, input.data(), sizeof seconds);
                std::memcpy(&reference, input.data(), sizeof reference);
                const QDateTime unix = dateFromUnixSeconds(seconds);
                if (unix.isValid() && unixSecondsFromDate(unix) != seconds)
                    fail("DateNumbers", "Unix seconds do not come back from their date");
                const QDateTime date = dateFromReferenceSeconds(reference);
                if (date.isValid() && dateFromReferenceSeconds(referenceSecondsFromDate(date)) != date)
                    fail("DateNumbers", "a reference date does not come back from its number");
            },
            [] {
                QByteArray a(8, '\0');
                const std::int64_t seconds = 1'750'000'000;
                std::memcpy(a.data(), &seconds, sizeof seconds);
                QByteArray b(8, '\0');
                const double reference = 771'692'800.123;
                std::memcpy(b.data(), &reference, sizeof reference);
                return std::vector<QByteArray>{a, b};
            },
        },
        Decoder{
            "SettingsFile",
            decodeSettingsFile,
            [] {
                return textSeeds({R"({"zelvochat.notifications.quiet-hours.enabled":true,)"
                                  R"("zelvochat.notifications.quiet-hours.start":1320,)"
                                  R"("zelvochat.notifications.quiet-hours.end":420,"http://127.0.0.1:8765/son":"AAEC",)"
                                  R"("conversations.slowAtNight":false,"volume":0.75,"brut":{"a":[1,2]}})"});
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
