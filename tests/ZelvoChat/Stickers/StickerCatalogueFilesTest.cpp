// The catalogue stickers' files in the artwork folder: which need downloading again, and the
// preparation that downloads them one run at a time.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ZelvoChat/Stickers/StickerCatalogueFiles.h"
#include "support/TaskRunner.h"

namespace {

using zelvo::CatalogStickerEntry;
using zelvo::StickerCatalogueFiles;

// Eighteen bytes in all; the hex escape ends at the P, which is no hex digit. Several cases below
// depend on this length staying the same or changing by one byte.
const QByteArray picture = QByteArrayLiteral("\x89PNG sticker bytes");

// Size and digest are both taken from the same bytes, so a file holding exactly those bytes passes
// the check. The digest comes out in lower-case hex, which is why one case below can turn it to
// upper case and still describe the same file.
CatalogStickerEntry entryOf(const QString& id, const QByteArray& bytes = picture)
{
    return {.id = id,
            .sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
            .size = bytes.size(),
            .extension = QStringLiteral("png")};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening with WriteOnly empties a file that already exists, so a second call on the same path
    // replaces the content. The destructor closes the file on return, so the bytes are on disk
    // before the next check reads them.
    QFile file(path);
    // A failed assertion here leaves only this helper; the test that called it carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(StickerCatalogueFilesTest, AFileIsDownloadedAgainUnlessItPassesItsCheck)
{
    QTemporaryDir folder;
    StickerCatalogueFiles files(folder.path());
    // The name is the entry's id, a dot and its extension. A test file must follow that pattern or
    // the check will not find it.
    const QString path = folder.filePath(QStringLiteral("Sticker-Sapin.png"));
    struct Case {
        const char* name;
        // Without a value no file is written, and the loop has already removed the one from the
        // case before.
        std::optional<QByteArray> onDisk;
        CatalogStickerEntry entry;
        bool needsDownload;
    };
    // Works on a copy: both letters s become z, so the length stays at 18 bytes while the digest
    // changes. Only a check that reads the content can tell the two apart.
    const QByteArray same = QByteArray(picture).replace('s', 'z');
    const std::vector<Case> cases{
        {"missing", std::nullopt, entryOf(QStringLiteral("Sticker-Sapin")), true},
        {"shorter", picture.left(5), entryOf(QStringLiteral("Sticker-Sapin")), true},
        {"same size, another digest", same, entryOf(QStringLiteral("Sticker-Sapin")), true},
        {"digest in upper case", picture,
         [] {
             auto entry = entryOf(QStringLiteral("Sticker-Sapin"));
             entry.sha256 = entry.sha256.toUpper();
             return entry;
         }(),
         false},
        {"an id that climbs out of the folder", picture, entryOf(QStringLiteral("Sticker-../../Sapin")), true},
        {"an extension that names a folder", picture,
         [] {
             auto entry = entryOf(QStringLiteral("Sticker-Sapin"));
             entry.extension = QStringLiteral("png/..");
             return entry;
         }(),
         true},
    };
    for (const Case& c : cases) {
        QFile::remove(path);
        if (c.onDisk) writeFile(path, *c.onDisk);
        // A new object for each case, because one that has already accepted this id would answer
        // from memory and hide what the case is testing.
        StickerCatalogueFiles fresh(folder.path());
        EXPECT_EQ(fresh.stickerNeedsDownload(c.entry), c.needsDownload) << c.name;
    }

    // Checked once in full, a file is trusted while its size holds; a size that changed is
    // downloaded again.
    writeFile(path, picture);
    const CatalogStickerEntry sapin = entryOf(QStringLiteral("Sticker-Sapin"));
    EXPECT_FALSE(files.stickerNeedsDownload(sapin));
    EXPECT_TRUE(files.checked().contains(sapin.id));
    // Still 18 bytes but with the wrong digest. The same content was refused in the table above,
    // so the answer here shows that the remembered check is used.
    writeFile(path, same);
    EXPECT_FALSE(files.stickerNeedsDownload(sapin)) << "a checked file of the right size is not read again";
    // One byte longer, 19 against 18, which is enough to overrule the remembered check.
    writeFile(path, picture + "!");
    EXPECT_TRUE(files.stickerNeedsDownload(sapin));
}

TEST(StickerCatalogueFilesTest, OnePreparationRunsAtATimeAndOnlyArrivalsRedraw)
{
    QTemporaryDir folder;
    StickerCatalogueFiles files(folder.path());
    const CatalogStickerEntry sapin = entryOf(QStringLiteral("Sticker-Sapin"));
    const CatalogStickerEntry pelvane = entryOf(QStringLiteral("Sticker-Pelvane"));
    // Pelvane is already on disk with the right bytes, so a run has only Sapin left to ask for.
    writeFile(folder.filePath(QStringLiteral("Sticker-Pelvane.png")), picture);
    int runs = 0;
    std::vector<QString> asked;
    int arrivals = 1;
    const StickerCatalogueFiles::Download download = [&](std::vector<CatalogStickerEntry> entries) -> QCoro::Task<int> {
        ++runs;
        for (const auto& entry : entries)
            asked.push_back(entry.id);
        // The tab shown again while this run is on its way starts none.
        parlume::testing::runTask(files.prepareStickers(std::vector{sapin}, download));
        co_return arrivals;
    };

    parlume::testing::runTask(files.prepareStickers(std::nullopt, download));
    EXPECT_EQ(runs, 0) << "no catalogue loaded";
    parlume::testing::runTask(files.prepareStickers(std::vector{sapin, pelvane}, download));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(asked, std::vector<QString>{sapin.id}) << "only the sticker whose file is missing";
    EXPECT_EQ(files.stickerRevision(), 1);
    // The busy mark has to be cleared when a run ends; otherwise the preparation below would be
    // turned away like the nested one.
    EXPECT_FALSE(files.preparing());

    // The download now reports zero arrivals. Sapin is still missing, so the run count goes from 1
    // to 2 while the revision stays at 1.
    arrivals = 0;
    parlume::testing::runTask(files.prepareStickers(std::vector{sapin, pelvane}, download));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(files.stickerRevision(), 1) << "a run without arrivals redraws nothing";

    writeFile(folder.filePath(QStringLiteral("Sticker-Sapin.png")), picture);
    parlume::testing::runTask(files.prepareStickers(std::vector{sapin, pelvane}, download));
    EXPECT_EQ(runs, 2) << "every file on disk and verified: nothing downloads";
}

} // namespace
