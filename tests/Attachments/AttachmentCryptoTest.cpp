/*
 * Checks how attachments are cut, sealed, staged, opened and admitted to the encrypted cache.
 * Helpers build repeatable plaintext and file descriptions, seal them part by part, and hand the
 * bodies to the opening functions intact or with one deliberate change. Two kinds of refusal are
 * kept apart: a body or description of the wrong shape gives invalidFile, while a body of the
 * right length whose content, key or place differs gives an authentication failure. Decryption
 * into files is also watched through the open descriptors of the process, so that no plaintext
 * keeps a name on disk. The last test pins the account names of the cache to fixed values.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/CryptoExpectations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <random>

#include <unistd.h>

using namespace parlume;

namespace {

// The length of every part but the last. The sizes below are written as multiples of it, so that
// they fall exactly on a part boundary or one byte past it.
constexpr std::int64_t MiB8 = 8'388'608;

// The same size and seed give the same bytes in every run, so a failure can be reproduced. Another
// seed gives unrelated bytes, which is how a test obtains a wrong key.
QByteArray randomBytes(std::int64_t size, std::uint32_t seed = 7)
{
    // The buffer may start uninitialized only because the loop below writes each byte, taking the
    // top 8 bits of one 32-bit output at a time.
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 generator(seed);
    auto* words = reinterpret_cast<unsigned char*>(bytes.data());
    for (std::int64_t i = 0; i < size; ++i)
        words[i] = static_cast<unsigned char>(generator() >> 24);
    return bytes;
}

// The default key comes from a fixed seed, so two descriptions made without a key share it. Tests
// rely on this: when they compare two such files, the size is the only difference.
MessageFile chunkedDocument(std::int64_t size, QByteArray key = randomBytes(32, 99))
{
    MessageFile file;
    file.name = QStringLiteral("rapport annuel.pdf");
    file.size = size;
    file.kind = MessageFile::Kind::document;
    file.chunked = true;
    file.key = std::move(key);
    return file;
}

// The chunked body as a sender makes it: every part sealed in turn, back to back.
QByteArray sealChunked(const MessageFile& file, const QByteArray& plaintext)
{
    // The plaintext must hold as many bytes as the file declares, since the ranges come from the
    // declared size and not from the buffer. For 20,000,000 bytes the slices are 8,388,608,
    // 8,388,608 and 3,222,784 long.
    QByteArray body;
    for (std::int64_t n = 0; n < partCount(file); ++n) {
        const PartRange range = partRange(file, n);
        body += sealPart(file, QByteArrayView(plaintext).sliced(range.offset, range.length), n);
    }
    return body;
}

// Passes only if the statement throws a MessagingError whose case is invalidFile. No error,
// another case or another standard exception is recorded as a failure without ending the test, so
// the checks that follow still run.
void expectInvalidFile(const std::function<void()>& statement)
{
    try {
        statement();
        ADD_FAILURE() << "no error, expected invalidFile";
    } catch (const MessagingError& error) {
        EXPECT_EQ(error.errorCase(), MessagingError::Case::invalidFile) << MessagingError::caseName(error.errorCase());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error instead of invalidFile: " << error.what();
    }
}

// The files of this process that are open under the private folders and still have a name there:
// a finished or failed decryption must leave none (its result is reachable by no name).
QStringList namedPrivateFilesOpen()
{
    // The links under /proc/self/fd show resolved paths, so the folder is resolved as well;
    // otherwise a symbolic link in its path would defeat the prefix comparison.
    const QString root = QFileInfo(PrivateAttachmentFile::rootDirectory()).canonicalFilePath();
    QStringList named;
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        // The added slash keeps out a sibling folder whose name merely begins the same way. Linux
        // appends " (deleted)" to the target of a descriptor whose file has been unlinked, and
        // that is the state wanted here.
        if (target.startsWith(root + QLatin1Char('/')) && !target.endsWith(QStringLiteral(" (deleted)")))
            named << target;
    }
    return named;
}

} // namespace

TEST(AttachmentCryptoTest, PartsCutTheFileIntoEightMebibytesAndBindSizeAndPosition)
{
    struct Case {
        std::int64_t size;
        std::int64_t parts;
        std::int64_t lastLength;
    };
    // The sizes sit around the boundary: exactly 8,388,608 bytes is one full part with no empty
    // part after it, and one byte more starts a second part of length 1. For 1,000,000,000 bytes,
    // 119 full parts cover 998,244,352, leaving 1,755,648 for the last.
    for (const Case c : {Case{1, 1, 1}, Case{MiB8, 1, MiB8}, Case{MiB8 + 1, 2, 1}, Case{20'000'000, 3, 3'222'784},
                         Case{1'000'000'000, 120, 1'000'000'000 - 119 * MiB8}}) {
        SCOPED_TRACE(c.size);
        const MessageFile file = chunkedDocument(c.size);
        EXPECT_EQ(partCount(file), c.parts);
        EXPECT_EQ(partRange(file, c.parts - 1), (PartRange{(c.parts - 1) * MiB8, c.lastLength}));
        // Each part carries its own 28 bytes of overhead, so the total grows with the part count:
        // 20,000,000 bytes in 3 parts become 20,000,084.
        EXPECT_EQ(sealedSize(file), c.size + 28 * c.parts);
        // Part numbers run from 0 to the count minus one, so the count itself is the first number
        // refused.
        expectInvalidFile([&] { partRange(file, c.parts); });
        expectInvalidFile([&] { partRange(file, -1); });
    }

    const MessageFile file = chunkedDocument(20'000'000);
    EXPECT_EQ(partAdditionalData(file, 0), QByteArray("fr.parlume.file-part.v1:20000000:0"));
    EXPECT_EQ(partAdditionalData(file, 2), QByteArray("fr.parlume.file-part.v1:20000000:2"));
    // Key and part number are the same on both sides, so the inequality can come only from the
    // file size.
    EXPECT_NE(partAdditionalData(chunkedDocument(20'000'001), 2), partAdditionalData(file, 2));

    // The second part of 8,388,609 bytes is one byte, sealed as 29.
    const MessageFile twoParts = chunkedDocument(MiB8 + 1);
    EXPECT_EQ(sealPart(twoParts, QByteArrayView("x", 1), 1).size(), 29);
}

TEST(AttachmentCryptoTest, StagingSendsSmallFilesWholeAndLargeVideosAndDocumentsInParts)
{
    // Exactly three parts' worth, 3 x 8,388,608. The limit is inclusive: this size still goes
    // whole, and the next byte makes the file chunked or refused, depending on its kind.
    constexpr std::int64_t whole = 25'165'824;
    using K = MessageFile::Kind;
    struct Case {
        const char* what;
        std::int64_t size;
        K kind;
        bool sticker;
        std::optional<StickerPosition> position;
        enum {
            sentWhole,
            chunked,
            refused
        } expected;
    };
    // The two sticker rows use the same size and kind as the large document that is accepted in
    // parts, so the flag or the position alone causes the refusal.
    const std::vector<Case> cases = {
        {"largest whole video", whole, K::video, false, std::nullopt, Case::sentWhole},
        {"one byte more is chunked", whole + 1, K::video, false, std::nullopt, Case::chunked},
        {"large document", whole + 1, K::document, false, std::nullopt, Case::chunked},
        {"image over the whole limit", whole + 1, K::image, false, std::nullopt, Case::refused},
        {"voice over the whole limit", whole + 1, K::voice, false, std::nullopt, Case::refused},
        {"chunked sticker flag", whole + 1, K::document, true, std::nullopt, Case::refused},
        {"chunked sticker position", whole + 1, K::document, false, StickerPosition{}, Case::refused},
        {"empty file", 0, K::document, false, std::nullopt, Case::refused},
    };
    // Made once at the largest size in the table; each case takes a prefix of it, down to the
    // empty one.
    const QByteArray big = randomBytes(whole + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = big.left(c.size);
        if (c.expected == Case::refused) {
            expectInvalidFile(
                [&] { PreparedAttachment::create(data, QStringLiteral("f.bin"), c.kind, c.sticker, c.position); });
            continue;
        }
        const auto staged = PreparedAttachment::create(data, QStringLiteral("f.bin"), c.kind, c.sticker, c.position);
        EXPECT_EQ(staged->file().size, c.size);
        EXPECT_EQ(staged->file().key.size(), 32);
        EXPECT_TRUE(staged->file().isValid());
        // Staging alone starts no transfer: the next part is still the first, and no sealed part
        // is waiting.
        EXPECT_FALSE(staged->uploading());
        EXPECT_EQ(staged->nextPart(), 0);
        EXPECT_FALSE(staged->stagedPart());
        if (c.expected == Case::sentWhole) {
            EXPECT_FALSE(staged->isChunked());
            // A file sent whole is already sealed when create returns, hence the 28 extra bytes.
            // Opening it with the staged description shows that key and body belong together.
            EXPECT_EQ(staged->data().size(), c.size + 28);
            EXPECT_EQ(openWhole(staged->file(), staged->data().view()), data);
        } else {
            EXPECT_EQ(staged->file().chunked, std::optional<bool>(true));
            EXPECT_EQ(staged->data().toByteArray(), data) << "a chunked file is sealed part by part while it is sent";
        }
    }

    // Files on disk past the limits of their kind are refused before anything is copied: sparse
    // files of 200,000,001 and 1,000,000,001 bytes cost no disk space.
    QTemporaryDir folder;
    for (const auto& [size, kind] :
         {std::pair{std::int64_t(200'000'001), K::video}, std::pair{std::int64_t(1'000'000'001), K::document}}) {
        const QString path = folder.filePath(QString::number(size));
        QFile sparse(path);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(size));
        sparse.close();
        expectInvalidFile([&] { PreparedAttachment::fromFile(path, QStringLiteral("film.mov"), kind, false); });
    }
    // A folder is no file to send and is refused with the same error as a file that is too large.
    expectInvalidFile(
        [&] { PreparedAttachment::fromFile(folder.path(), QStringLiteral("dossier"), K::document, false); });
}

TEST(AttachmentCryptoTest, WholeFilesDescribeWhatTheyCarry)
{
    const QUuid albumId = QUuid::createUuid();
    const auto album = PhotoAlbum::make(albumId, 1, 3);
    // A PNG header of 300 x 200 pixels: enough for the aspect, which is read from the header only.
    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D494844520000012C000000C80806000000");
    const SealedMessageFile photo =
        sealed(png, QStringLiteral("vacances.png"), MessageFile::Kind::image, false, std::nullopt, album);
    EXPECT_EQ(photo.file.imageAspect, std::optional<double>(1.5));
    EXPECT_EQ(photo.file.album, album);
    EXPECT_FALSE(photo.file.sticker);
    // chunked is an optional, which tests as true whenever it holds a value, even false. This
    // passes only if the field is left unset for a file sent whole.
    EXPECT_FALSE(photo.file.chunked);
    EXPECT_EQ(photo.body.size(), png.size() + 28);

    const SealedMessageFile sticker = sealed(png, QStringLiteral("autocollant.png"), MessageFile::Kind::image, true);
    EXPECT_EQ(sticker.file.sticker, std::optional<bool>(true));
    EXPECT_FALSE(sticker.file.imageAspect) << "a sticker is shown at its own size";

    // The final argument marks temporary meeting notes. The same call with the image kind, just
    // below, is refused, so the mark depends on the kind.
    const SealedMessageFile notes = sealed("notes", QStringLiteral("notes.md"), MessageFile::Kind::document, false,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(notes.file.temporaryMeetingNotes, std::optional<bool>(true));
    expectInvalidFile([] {
        sealed("notes", QStringLiteral("notes.md"), MessageFile::Kind::image, false, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, true);
    });
    // A name containing a path separator is refused at sealing.
    expectInvalidFile([] { sealed("x", QStringLiteral("a/b"), MessageFile::Kind::document, false); });

    // Two sealings of the same bytes share neither key nor box.
    const SealedMessageFile again = sealed(png, QStringLiteral("vacances.png"), MessageFile::Kind::image, false);
    EXPECT_NE(again.file.key, photo.file.key);
    EXPECT_NE(again.body, photo.body);
}

TEST(AttachmentCryptoTest, AWholeBodyOpensOnlyWhenExactlyAsSealed)
{
    const QByteArray plaintext = randomBytes(1000);
    const SealedMessageFile whole = sealed(plaintext, QStringLiteral("doc.txt"), MessageFile::Kind::document, false);
    EXPECT_EQ(openWhole(whole.file, whole.body), plaintext);
    EXPECT_EQ(decrypt(whole.file, whole.body).toByteArray(), plaintext);

    // The sealed body is 1,028 bytes. One byte fewer or more is reported as invalidFile, not as a
    // failed authentication.
    expectInvalidFile([&] { openWhole(whole.file, whole.body.chopped(1)); });
    expectInvalidFile([&] { openWhole(whole.file, whole.body + '\0'); });
    // Body and key are untouched here; the description's claim to be chunked is enough for the
    // refusal.
    MessageFile claimedChunked = whole.file;
    claimedChunked.chunked = true;
    expectInvalidFile([&] { openWhole(claimedChunked, whole.body); });

    QByteArray changed = whole.body;
    // Flipping one bit keeps the length at 1,028, so the change gets past any length check and has
    // to be caught by authentication. The original body stays as it was, because changed is its
    // own copy once written to.
    changed[500] = static_cast<char>(changed[500] ^ 1);
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { openWhole(whole.file, changed); });
    MessageFile otherKey = whole.file;
    otherKey.key = randomBytes(32, 1);
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { openWhole(otherKey, whole.body); });
}

TEST(AttachmentCryptoTest, APartOpensOnlyInItsOwnPlaceOfItsOwnFile)
{
    const QByteArray plaintext = randomBytes(2 * MiB8);
    const MessageFile file = chunkedDocument(plaintext.size());
    const QByteArray first = sealPart(file, QByteArrayView(plaintext).first(MiB8), 0);
    const QByteArray second = sealPart(file, QByteArrayView(plaintext).sliced(MiB8), 1);
    EXPECT_EQ(openPart(file, first, 0), plaintext.first(MiB8));
    EXPECT_EQ(openPart(file, second, 1), plaintext.sliced(MiB8));

    // Both parts are full and sealed to the same length, so only the part number bound into the
    // seal tells them apart.
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { openPart(file, first, 1); });
    // The same key and a file one part longer: the same part number, another file size.
    MessageFile longer = file;
    longer.size += MiB8;
    // Part 0 still covers the same 8,388,608 bytes in the longer file, so its range and sealed
    // length agree; the bound file size is what makes it fail.
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { openPart(longer, first, 0); });
    expectInvalidFile([&] { openPart(file, first.chopped(1), 0); });
    expectInvalidFile([&] { openPart(file, first, 2); });
}

TEST(AttachmentCryptoTest, AChunkedBodyIsOpenedPartByPartIntoAnUnnamedFile)
{
    const QByteArray plaintext = randomBytes(20'000'000);
    const MessageFile file = chunkedDocument(plaintext.size());
    const QByteArray body = sealChunked(file, plaintext);
    ASSERT_EQ(body.size(), 20'000'000 + 3 * 28);

    QTemporaryDir folder;
    const QString onDisk = folder.filePath(QStringLiteral("sealed"));
    {
        // The inner scope closes the file, which flushes buffered bytes, before the loop below
        // reads it back by path.
        QFile sealedFile(onDisk);
        ASSERT_TRUE(sealedFile.open(QIODevice::WriteOnly));
        sealedFile.write(body);
    }
    for (const AttachmentBytes& source : {AttachmentBytes(body), AttachmentBytes::fromFile(onDisk)}) {
        SCOPED_TRACE(source.isFileBacked() ? "body on disk" : "body in memory");
        const AttachmentBytes opened = decrypt(file, source);
        EXPECT_TRUE(opened.isFileBacked()) << "the plaintext of a large file is never held in memory";
        EXPECT_EQ(opened.size(), plaintext.size());
        EXPECT_TRUE(opened == AttachmentBytes(plaintext));
        EXPECT_EQ(opened.view(), QByteArrayView(plaintext));
        // Checked while opened is still alive: once its descriptor is closed, it would no longer
        // be listed and a leftover name would go unnoticed.
        EXPECT_EQ(namedPrivateFilesOpen(), QStringList());
    }
}

TEST(AttachmentCryptoTest, DamagedChunkedBodiesFailWithTheirOwnError)
{
    const QByteArray plaintext = randomBytes(20'000'000);
    const MessageFile file = chunkedDocument(plaintext.size());
    const QByteArray body = sealChunked(file, plaintext);
    const qsizetype sealedPart = MiB8 + 28;

    QByteArray changedByte = body;
    // The offset lies inside the second part, so the first part is still intact and the damage
    // appears only once decryption has moved past it.
    changedByte[sealedPart + 4000] = static_cast<char>(changedByte[sealedPart + 4000] ^ 0x40);
    // The first two parts trade places and the third stays. The total length is unchanged and each
    // box is whole, so only the bound positions reveal the exchange.
    const QByteArray swapped =
        body.sliced(sealedPart, sealedPart) + body.first(sealedPart) + body.sliced(2 * sealedPart);
    // Cut exactly at a part boundary: the two remaining parts are each intact, and the loss shows
    // only against the sealed size that the description implies.
    const QByteArray lastMissing = body.first(2 * sealedPart);
    const QByteArray truncated = body.chopped(1);
    const QByteArray extended = body + "x";
    MessageFile chunkedImage = file;
    chunkedImage.kind = MessageFile::Kind::image;

    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { decrypt(file, changedByte); });
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { decrypt(file, swapped); });
    expectInvalidFile([&] { decrypt(file, lastMissing); });
    expectInvalidFile([&] { decrypt(file, truncated); });
    expectInvalidFile([&] { decrypt(file, extended); });
    // The additional data names size and part number but not the kind, so this body would still
    // authenticate. The refusal has to come from the rule that an image is never chunked.
    expectInvalidFile([&] { decrypt(chunkedImage, body); });
    EXPECT_EQ(namedPrivateFilesOpen(), QStringList()) << "a failed decryption leaves no plaintext behind";

    // Cancelled before decryption begins, with an intact body, so cancellation is the only reason
    // to throw.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(decrypt(file, body, cancelled.token()), CancelledError);
}

TEST(AttachmentCryptoTest, OnlyValidFilesOfAtMost256MiBSealedFitTheCache)
{
    MessageFile whole = chunkedDocument(25'165'824);
    whole.chunked.reset();
    // 268,434,560 bytes are 32 parts, sealed exactly 256 MiB.
    const std::int64_t largestFitting = 268'435'456 - 32 * 28;
    struct Case {
        MessageFile file;
        bool fits;
    };
    // Its size is within the limit; only the 31-byte key makes it unfit.
    MessageFile invalid = whole;
    invalid.key.chop(1);
    for (const auto& [file, fits] : {Case{whole, true}, Case{chunkedDocument(largestFitting), true},
                                     Case{chunkedDocument(largestFitting + 1), false},
                                     Case{chunkedDocument(1'000'000'000), false}, Case{invalid, false}}) {
        SCOPED_TRACE(file.size);
        EXPECT_EQ(fitsDownloadLimit(file), fits);
    }
}

TEST(AttachmentCryptoTest, TheCacheAccountNamesRelayDeviceAndTokenWithoutShowingThem)
{
    RelayConfiguration configuration;
    configuration.address = QStringLiteral("https://relais.example.org:8443/");
    configuration.deviceID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    configuration.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234");
    // The name is pinned literally, so any change in how it is derived from the configuration
    // fails here.
    EXPECT_EQ(EncryptedImageCache::Account(configuration).name,
              QStringLiteral("476c468c8d307ef2dbf58f089d358327bdac61f3438948f56359243d53d06b47"));

    // An address that is no relay address is taken as it stands.
    configuration.address = QStringLiteral("http://relais.example.org");
    // Device and token are the same as before, so the different name comes from the address alone.
    EXPECT_EQ(EncryptedImageCache::Account(configuration).name,
              QStringLiteral("63dd6912a8a0c1c29458dad9fa45964a9e359aa37e779127f15a3e5e93f194b8"));
}
