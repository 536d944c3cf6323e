// What a downloaded build must pass before it may run: the feed written for this build, the
// version an offer must reach, the release keys' signature over the manifest, and the archive.

#include <gtest/gtest.h>

#include "update-driver/ReleaseVerification.h"

#include "support/ReleaseArchives.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <memory>

using namespace zelvo::updates;
using parlume::testing::ReleaseKey;

namespace {

// Each arg call fills the lowest numbered marker left, so the order must be build, digest, length.
// Digits and hex text bring in no new % marker. The digest is lower-case hex, as toHex writes it.
QByteArray manifestFor(std::int64_t build, const QByteArray& archive)
{
    return QStringLiteral(R"({"build":%1,"version":"1.5.0","sha256":"%2","length":%3})")
        .arg(build)
        .arg(QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()))
        .arg(archive.size())
        .toUtf8();
}

// The array is taken by value, so the caller's bytes stay intact. Flipping the lowest bit always
// changes the byte and keeps the length; the index must lie inside the array.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

} // namespace

TEST(ReleaseVerification, TheFeedWrittenForThisBuild)
{
    const QString feed = QStringLiteral("https://maj.parlume.fr/desktop/appcast.xml");
    EXPECT_EQ(feedAddress(feed, 412), QUrl(QStringLiteral("https://maj.parlume.fr/desktop/from-412.xml")));
    const QUuid key = QUuid::fromString(QStringLiteral("{0c5ad0b6-7b0e-4f4b-9e0c-5f0f8c5b2a11}"));
    EXPECT_EQ(feedAddress(feed, 412, key)->toString(),
              QStringLiteral("https://maj.parlume.fr/desktop/from-412.xml?check=0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"));
    for (const std::int64_t build : {std::int64_t(0), std::int64_t(-3)})
        EXPECT_FALSE(feedAddress(feed, build)) << build;
    // Text that does not form a usable address gives no result, even with a valid build.
    EXPECT_FALSE(feedAddress(QStringLiteral("pas une adresse"), 412));

    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers from left to right: 10 beats 9 although "10" sorts before "9" as
    // text, and "1.04" equals "1.4". When all shared parts are equal, the version with the extra
    // part 2 is the higher one.
    const Case cases[] = {{"2.10", "2.9", 1},  {"2.9", "2.10", -1}, {"2.9", "2.9", 0},
                          {"1.4.2", "1.4", 1}, {"1.04", "1.4", 0},  {"10.0", "9.9.9", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " " << c.b;
}

TEST(ReleaseVerification, OnlyAManifestSignedHereForANewerBuildCounts)
{
    const ReleaseKey release;
    const ReleaseKey stranger;
    // Only the first key is accepted, so a correct signature by the second one must still fail.
    const QList<QByteArray> keys{release.publicKey()};
    const QByteArray archive(4096, 'z');
    const QByteArray manifest = manifestFor(413, archive);
    const QByteArray signature = release.sign(manifest);

    const ReleaseManifest good = verifiedManifest(manifest, signature, keys, 412);
    EXPECT_EQ(good.build, 413);
    EXPECT_EQ(good.version, QStringLiteral("1.5.0"));
    EXPECT_EQ(good.length, archive.size());

    using Reason = ReleaseRefusal::Reason;
    struct Case {
        const char* name;
        QByteArray manifest;
        QByteArray signature;
        std::int64_t running;
        Reason reason;
    };
    // Byte 10 of the manifest is the middle digit of 413, and flipping it gives 403 in JSON that
    // is still valid. The expected reason is badSignature and not olderBuild, so the signature is
    // judged before the content. An equal build is refused too: with 413 running, 413 is not
    // newer. The last row is correctly signed, so only its missing fields can refuse it.
    const Case cases[] = {
        {"a flipped byte in the manifest", flipped(manifest, 10), signature, 412, Reason::badSignature},
        {"a flipped byte in the signature", manifest, flipped(signature, 5), 412, Reason::badSignature},
        {"an unknown key", manifest, stranger.sign(manifest), 412, Reason::badSignature},
        {"no signature", manifest, QByteArray(), 412, Reason::badSignature},
        {"the running build", manifest, signature, 413, Reason::olderBuild},
        {"an older build", manifest, signature, 500, Reason::olderBuild},
        {"a signed manifest without a digest", "{\"build\":413}", release.sign("{\"build\":413}"), 412,
         Reason::badManifest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            verifiedManifest(c.manifest, c.signature, keys, c.running);
            ADD_FAILURE() << "accepted";
        } catch (const ReleaseRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), c.reason);
            EXPECT_FALSE(refusal.text().isEmpty());
        }
    }
}

TEST(ReleaseVerification, TheArchiveIsTheOneTheManifestDescribes)
{
    const ReleaseKey release;
    QTemporaryDir folder;
    // The extra 17 bytes keep the size off any round block boundary, so a reader working in blocks
    // must handle a short last one.
    const QByteArray archive(3 * 1024 * 1024 + 17, 'a');
    const QByteArray manifest = manifestFor(413, archive);
    const ReleaseManifest described = verifiedManifest(manifest, release.sign(manifest), {release.publicKey()}, 412);
    // The file is closed when the lambda returns, so its bytes are on disk before the path is
    // used.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // The content is filler and no real compressed archive: only length and digest are compared
    // here, nothing is unpacked.
    EXPECT_NO_THROW(verifyArchive(write("good.tar.zst", archive), described));
    using Reason = ReleaseRefusal::Reason;
    // The flipped byte keeps the length, so only the digest can reveal it. One byte less or more
    // is reported as a wrong length, and so is a file that does not exist.
    const std::pair<QString, Reason> refused[] = {
        {write("flipped.tar.zst", flipped(archive, 2 * 1024 * 1024)), Reason::wrongDigest},
        {write("short.tar.zst", archive.left(archive.size() - 1)), Reason::wrongLength},
        {write("long.tar.zst", archive + 'x'), Reason::wrongLength},
        {folder.filePath(QStringLiteral("missing.tar.zst")), Reason::wrongLength},
    };
    for (const auto& [path, reason] : refused) {
        SCOPED_TRACE(path.toStdString());
        try {
            verifyArchive(path, described);
            ADD_FAILURE() << "accepted";
        } catch (const ReleaseRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), reason);
        }
    }
}
