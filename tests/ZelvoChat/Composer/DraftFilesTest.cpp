/*
 * Exercises the path from a URL to a draft attachment: what is accepted, under which kind, held in
 * memory or on disk, and how a long copy or a batch stops. The fixture writes sparse files into a
 * temporary folder, so sizes of hundreds of megabytes cost little to create. Refusals are expected
 * as `invalidFile`, a cancelled copy as `CancelledError`. The first test also compares the private
 * folders before and after, which relies on the application name the fixture sets for each test.
 */
#include "ZelvoChat/Composer/DroppedFiles.h"

#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using parlume::MessageFile;
using parlume::MessagingError;
using zelvo::DraftAttachment;
using zelvo::prepareDraftAttachment;

class DraftFilesTest : public ::testing::Test {
protected:
    // A file of `size` bytes, holes where `content` ends.
    QUrl file(const QString& name, qint64 size, const QByteArray& content = {})
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        // EXPECT rather than ASSERT: gtest's fatal assertions need a function returning void, and
        // this one returns the URL.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // Cut to `size` so that a zero-byte case writes nothing; the resize then pads with zeros,
        // so "notes.txt" holds the 8 given bytes and 4 zeros.
        out.write(content.left(size));
        EXPECT_TRUE(out.resize(size));
        return QUrl::fromLocalFile(path);
    }

    static QStringList privateFolders()
    {
        // A root that does not exist yet lists as empty, so this also works before the first
        // private file is made.
        return QDir(parlume::PrivateAttachmentFile::rootDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Private files go under a cache of this process's own (the cache folder is named after the
    // application): tests running beside it make theirs in the shared one, which the count of
    // folders left behind must not see.
    void SetUp() override
    {
        QCoreApplication::setApplicationName(application + QStringLiteral("-drafts-") +
                                             QString::number(QCoreApplication::applicationPid()));
    }
    void TearDown() override
    {
        // Must come before the name is restored: the root follows the application name, and
        // afterwards this would delete the shared cache.
        QDir(parlume::PrivateAttachmentFile::rootDirectory()).removeRecursively();
        QCoreApplication::setApplicationName(application);
    }

    QTemporaryDir folder;
    // Read while the fixture is constructed, before SetUp changes the name.
    const QString application = QCoreApplication::applicationName();
};

TEST_F(DraftFilesTest, KindsAndLimitsDecideBeforeTheBytes)
{
    const QStringList before = privateFolders();
    struct Case {
        QString name;
        qint64 size;
        std::optional<MessageFile::Kind> kind; // none: refused
        bool onDisk;
    };
    // The length is explicit because the first byte is NUL, where a plain C string would end.
    const QByteArray binary("\x00\x01\x02\x03\xfe\xff\x10\x80", 8);
    // The sizes sit on either side of each limit: an image passes at 25,165,824 bytes and is
    // refused one byte later, while a video of that larger size passes but is kept on disk.
    const std::vector<Case> cases{
        {"photo.png", 25'165'824, MessageFile::Kind::image, false},
        {"grand.png", 25'165'825, std::nullopt, false},
        {"film.mp4", 25'165'825, MessageFile::Kind::video, true},
        {"long.mp4", 200'000'001, std::nullopt, false},
        {"vide.txt", 0, std::nullopt, false},
        {"notes.txt", 12, MessageFile::Kind::document, false},
        {"sans-type", 8, MessageFile::Kind::document, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QUrl url = file(c.name, c.size, binary);
        if (!c.kind) {
            expectMessagingError(MessagingError::Case::invalidFile, [&] { prepareDraftAttachment(url); });
            continue;
        }
        const DraftAttachment draft = prepareDraftAttachment(url);
        EXPECT_EQ(draft.kind, *c.kind);
        EXPECT_EQ(draft.name, c.name);
        EXPECT_EQ(draft.data.size(), c.size);
        EXPECT_EQ(draft.data.isFileBacked(), c.onDisk);
        EXPECT_EQ(draft.data.read(0, std::min<qint64>(c.size, 8)), binary.left(c.size));
    }
    // A folder is no file.
    ASSERT_TRUE(QDir(folder.path()).mkdir("dossier"));
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { prepareDraftAttachment(QUrl::fromLocalFile(folder.filePath("dossier"))); });
    // The name alone would pass as an image; the URL is refused because it is not a local file.
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { prepareDraftAttachment(QUrl("https://example.org/photo.png")); });
    // The large copy keeps its descriptor only: no private folder stays behind.
    EXPECT_EQ(privateFolders(), before);
}

TEST_F(DraftFilesTest, ALargeCopyStopsWhereTheFileOutgrowsItsLimitOrTheCallerCancels)
{
    const QUrl url = file("film.mp4", 25'165'825);
    // The file grows past 200 MB while it is copied: refused at the piece that crosses the limit.
    std::int64_t last = 0;
    expectMessagingError(MessagingError::Case::invalidFile, [&] {
        prepareDraftAttachment(url, {.copied = [&](std::int64_t copied) {
                                   // Only the first report grows the file, since `last` is set
                                   // right after; the size checked at the start was still
                                   // acceptable.
                                   if (last == 0) QFile::resize(url.toLocalFile(), 300'000'000);
                                   last = copied;
                               }});
    });
    EXPECT_LE(last, 200'000'000);
    // Together with the line above: the last report lies within one piece below the limit, so the
    // copy neither passed it nor gave up early.
    EXPECT_GT(last, 200'000'000 - zelvo::draftCopyChunk);

    // Back to an accepted size, or the next call would be refused before it could be cancelled.
    QFile::resize(url.toLocalFile(), 25'165'825);
    parlume::CancellationSource cancel;
    int pieces = 0;
    EXPECT_THROW(prepareDraftAttachment(url, {.cancellation = cancel.token(),
                                              .copied =
                                                  [&](std::int64_t) {
                                                      ++pieces;
                                                      cancel.cancel();
                                                  }}),
                 parlume::CancelledError);
    // A second report would mean the copy went on after the cancel.
    EXPECT_EQ(pieces, 1);
}

TEST_F(DraftFilesTest, ABatchFailsWholeAtItsFirstRefusalAndEachHasItsOwnId)
{
    const QList<QUrl> good{file("a.txt", 3, "abc"), file("b.png", 3, "def")};
    const auto first = parlume::testing::runTask(zelvo::prepareDraftAttachments(good));
    const auto second = parlume::testing::runTask(zelvo::prepareDraftAttachments(good));
    ASSERT_EQ(first.files.size(), 2u);
    EXPECT_EQ(first.files[0].name, "a.txt");
    EXPECT_EQ(first.files[1].kind, MessageFile::Kind::image);
    // The same URLs prepared twice: the ids come from neither path nor content.
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.files[0].stickerID, second.files[0].stickerID);

    // The empty file sits between two good ones, so a good file already prepared does not save the
    // batch.
    const QList<QUrl> broken{good[0], file("vide.png", 0), good[1]};
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { parlume::testing::runTask(zelvo::prepareDraftAttachments(broken)); });
}

} // namespace
