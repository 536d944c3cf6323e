/*
 * Holds the checks an update passes before it may be installed, with the feed address and the
 * version order they go with. verifiedManifest tests the signature over the manifest's raw bytes
 * before parsing them, and the manifest it returns gives verifyArchive the length and digest to
 * expect. Both throw ReleaseRefusal, whose reason selects the message shown to the user.
 */
#include "update-driver/ReleaseVerification.h"

#include <QFile>
#include <QUrlQuery>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace zelvo::updates {

// Replaces the last part of the configured path: "/updates/appcast.xml" for build 42 becomes
// "/updates/from-42.xml". A configured query is dropped, and only a check key adds a new one.
std::optional<QUrl> feedAddress(const QString& configuredFeed, std::int64_t build, std::optional<QUuid> checkKey)
{
    QUrl url(configuredFeed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || build <= 0) return std::nullopt;
    QString path = url.path();
    // Without a slash lastIndexOf answers -1, so the path is cut to nothing and the next line
    // makes it "/".
    path.truncate(path.lastIndexOf(u'/') + 1);
    if (path.isEmpty()) path = QStringLiteral("/");
    url.setPath(path + QStringLiteral("from-") + QString::number(build) + QStringLiteral(".xml"));
    url.setQuery(QString());
    if (checkKey) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("check"), checkKey->toString(QUuid::WithoutBraces).toUpper());
        url.setQuery(query);
    }
    return url;
}

// Runs of digits compare as numbers and other characters one by one: "1.10" is above "1.9", and
// "1.02" equals "1.2". The runs stay text, so a number of any length cannot overflow.
int compareVersions(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not count; a longer run of digits is the larger number.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // The last digit stays, so "00" and "0" both end as "0" and compare equal.
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            // With equal lengths and no leading zeros, the order of the text is the order of the
            // numbers.
            if (const int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // One text is the beginning of the other, and the longer one ranks higher: "1.2.0" is above
    // "1.2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

ReleaseRefusal::ReleaseRefusal(Reason reason) : std::runtime_error("release refused"), reason_(reason) {}

QString ReleaseRefusal::text() const
{
    switch (reason_) {
    case Reason::badSignature:
        return QStringLiteral("La mise à jour n’est pas signée par ZelvoChat : elle a été supprimée.");
    case Reason::badManifest:
        return QStringLiteral("La description de la mise à jour est illisible : elle a été supprimée.");
    case Reason::olderBuild:
        return QStringLiteral(
            "La mise à jour proposée n’est pas plus récente que cette version : elle a été supprimée.");
    case Reason::wrongLength:
    case Reason::wrongDigest:
        return QStringLiteral("Le fichier téléchargé ne correspond pas à la mise à jour annoncée : il a été supprimé.");
    case Reason::unsafeArchive:
        return QStringLiteral("L’archive de la mise à jour n’a pas pu être installée : elle a été supprimée.");
    }
    return {};
}

namespace {

// One Ed25519 check, with a raw key of 32 bytes and a signature of 64; other sizes are refused
// before OpenSSL sees them.
bool signedBy(const QByteArray& message, const QByteArray& signature, const QByteArray& key)
{
    if (key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    std::size_t(key.size())),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!publicKey || !context) return false;
    // No digest is named because Ed25519 does its own hashing and takes the message whole.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
    // OpenSSL answers 0 for a wrong signature and may answer a negative value for an error, so
    // only 1 counts as signed.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            std::size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            std::size_t(message.size())) == 1;
}

} // namespace

// One matching key is enough, and an empty list of keys refuses every manifest.
ReleaseManifest verifiedManifest(const QByteArray& manifest, const QByteArray& signature, const QList<QByteArray>& keys,
                                 std::int64_t runningBuild)
{
    using Reason = ReleaseRefusal::Reason;
    // The signature first: nothing of an unsigned manifest is read.
    const bool signedHere = std::any_of(keys.begin(), keys.end(),
                                        [&](const QByteArray& key) { return signedBy(manifest, signature, key); });
    if (!signedHere) throw ReleaseRefusal(Reason::badSignature);
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and is refused below.
    const nlohmann::json fields = nlohmann::json::parse(manifest.toStdString(), nullptr, false);
    ReleaseManifest out;
    try {
        // This refusal passes the catch below, which takes only the JSON library's exceptions: a
        // missing field or one of the wrong type.
        if (!fields.is_object()) throw ReleaseRefusal(Reason::badManifest);
        out.build = fields.at("build").get<std::int64_t>();
        out.version = QString::fromStdString(fields.at("version").get<std::string>());
        out.sha256 = QByteArray::fromHex(QByteArray::fromStdString(fields.at("sha256").get<std::string>()));
        out.length = fields.at("length").get<qint64>();
    } catch (const nlohmann::json::exception&) {
        throw ReleaseRefusal(Reason::badManifest);
    }
    // fromHex skips characters that are not hexadecimal, so the size test is what catches a digest
    // that is too short.
    if (out.sha256.size() != 32 || out.length <= 0 || out.version.isEmpty()) throw ReleaseRefusal(Reason::badManifest);
    // An equal build is refused too: when 42 runs, 42 and 41 are refused and 43 passes.
    if (out.build <= runningBuild) throw ReleaseRefusal(Reason::olderBuild);
    return out;
}

// `manifest` should come from verifiedManifest, which has checked that its digest has 32 bytes and
// its length is positive.
void verifyArchive(const QString& path, const ReleaseManifest& manifest)
{
    using Reason = ReleaseRefusal::Reason;
    QFile file(path);
    // The size is compared first, so a file of the wrong length is refused without being hashed.
    if (!file.open(QIODevice::ReadOnly) || file.size() != manifest.length) throw ReleaseRefusal(Reason::wrongLength);
    // OpenSSL's SHA-256, which uses the processor's own instructions where it has them.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        throw ReleaseRefusal(Reason::wrongDigest);
    // Read in pieces of 4 MiB, so memory use does not grow with the archive.
    QByteArray piece(4 * 1024 * 1024, Qt::Uninitialized);
    qint64 read = 0;
    // read answers 0 at the end and -1 on an error, and both end the loop. The count of bytes
    // read, compared below, tells a file cut short from a whole one.
    for (qint64 n; (n = file.read(piece.data(), piece.size())) > 0;) {
        EVP_DigestUpdate(digest.get(), piece.constData(), std::size_t(n));
        read += n;
    }
    QByteArray result(32, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), reinterpret_cast<unsigned char*>(result.data()), &length);
    if (read != manifest.length) throw ReleaseRefusal(Reason::wrongLength);
    if (result != manifest.sha256) throw ReleaseRefusal(Reason::wrongDigest);
}

} // namespace zelvo::updates
