// Files from other people saved into the download folder under a name the sender chose, and the
// prefetcher that fetches them ahead: each file once, two at a time, for one account.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/FileReference.h"
#include "support/TaskRunner.h"

#include <sys/stat.h>

using namespace parlume;
using namespace parlume::testing;
using parlume::AttachmentPrefetcher;
using zelvo::AttachmentDownloads;

namespace {

class AttachmentDownloadsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    QString downloads = folder.filePath(QStringLiteral("Téléchargements"));
    AttachmentDownloads store{settings, QStringLiteral("attachment-download"), downloads};

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(downloads)); }

    QString save(const QString& name, const QByteArray& bytes = "contenu")
    {
        return runTask(store.save(AttachmentBytes(bytes), name, QUuid::createUuid()));
    }
};

} // namespace

TEST_F(AttachmentDownloadsTest, KeepsOnlyAPlainBaseName)
{
    const struct {
        QString sent;
        QString saved;
    } rows[] = {
        {QStringLiteral("../x"), QStringLiteral("x")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral(".profile"), QStringLiteral("profile")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("rapport\u0000.pdf\u0007"), QStringLiteral("rapport.pdf")},
        {QStringLiteral("ligne\nsuivante.txt"), QStringLiteral("lignesuivante.txt")},
        {QStringLiteral(".."), AttachmentDownloads::fallbackName},
        {QStringLiteral("dossier/"), AttachmentDownloads::fallbackName},
        {QStringLiteral("Compte rendu (final).pdf"), QStringLiteral("Compte rendu (final).pdf")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AttachmentDownloads::safeFileName(row.sent), row.saved) << row.sent.toStdString();
}

// Every name tried fits the file system's 255 bytes, from the first on: the stem is cut on whole
// characters, the extension kept up to 120 bytes, the " (n)" always whole.
TEST_F(AttachmentDownloadsTest, NamesTriedAreCutToWholeCharactersWithin255Bytes)
{
    const QString e = QStringLiteral("é");
    const struct {
        QString name;
        int attempt;
        QString tried;
    } rows[] = {
        {QStringLiteral("photo.jpg"), 1, QStringLiteral("photo.jpg")},
        {QStringLiteral("photo.jpg"), 3, QStringLiteral("photo (3).jpg")},
        {QStringLiteral("notes"), 2, QStringLiteral("notes (2)")},
        {QString(300, QLatin1Char('a')) + QStringLiteral(".pdf"), 1,
         QString(251, QLatin1Char('a')) + QStringLiteral(".pdf")},
        {QString(300, QLatin1Char('a')) + QStringLiteral(".pdf"), 2,
         QString(247, QLatin1Char('a')) + QStringLiteral(" (2).pdf")},
        {QStringLiteral("x.") + QString(200, QLatin1Char('b')), 1,
         QStringLiteral("x.") + QString(120, QLatin1Char('b'))},
        // 254 bytes of "é" pairs leave no room for half a character.
        {e.repeated(130) + QStringLiteral(".txt"), 1, e.repeated(125) + QStringLiteral(".txt")},
    };
    for (const auto& row : rows) {
        const QString tried = AttachmentDownloads::candidateName(row.name, row.attempt);
        EXPECT_EQ(tried, row.tried) << row.name.toStdString() << " #" << row.attempt;
        EXPECT_LE(tried.toUtf8().size(), 255);
    }
    EXPECT_EQ(AttachmentDownloads::utf8Prefix(e + e, 3), e);

    // A name over 255 bytes is saved, cut, at its first try.
    const QString longName = QString(300, QLatin1Char('a')) + QStringLiteral(".pdf");
    EXPECT_EQ(QFileInfo(save(longName)).fileName(), AttachmentDownloads::candidateName(longName, 1));
    EXPECT_EQ(QFileInfo(save(longName)).fileName(), AttachmentDownloads::candidateName(longName, 2));
}

TEST_F(AttachmentDownloadsTest, SavesInsideTheFolderWithoutReplacingOrFollowingLinks)
{
    EXPECT_EQ(save(QStringLiteral("../x")), QDir(downloads).filePath(QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("x"))));

    // An existing name is never replaced.
    EXPECT_EQ(save(QStringLiteral("notes.pdf"), "un"), QDir(downloads).filePath(QStringLiteral("notes.pdf")));
    EXPECT_EQ(save(QStringLiteral("notes.pdf"), "deux"), QDir(downloads).filePath(QStringLiteral("notes (2).pdf")));
    EXPECT_EQ(save(QStringLiteral("notes.pdf"), "trois"), QDir(downloads).filePath(QStringLiteral("notes (3).pdf")));
    QFile original(QDir(downloads).filePath(QStringLiteral("notes.pdf")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), QByteArray("un"));

    // A link planted under the name is not followed: its target stays untouched.
    const QString target = folder.filePath(QStringLiteral("cible"));
    QFile::link(target, QDir(downloads).filePath(QStringLiteral("piege.txt")));
    EXPECT_EQ(save(QStringLiteral("piege.txt")), QDir(downloads).filePath(QStringLiteral("piege (2).txt")));
    EXPECT_FALSE(QFileInfo::exists(target));

    // Never executable, nor open to other users.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(downloads).filePath(QStringLiteral("x"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0177, 0u);

    // Files are written aside and named once complete: nothing else is left in the folder.
    EXPECT_EQ(
        QDir(downloads).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
        (QStringList{QStringLiteral("notes (2).pdf"), QStringLiteral("notes (3).pdf"), QStringLiteral("notes.pdf"),
                     QStringLiteral("piege (2).txt"), QStringLiteral("piege.txt"), QStringLiteral("x")}));
}

TEST_F(AttachmentDownloadsTest, FailsWithoutAUsableFolder)
{
    AttachmentDownloads none(settings, QStringLiteral("autre"));
    EXPECT_FALSE(none.hasDestination());
    EXPECT_THROW(runTask(none.save(AttachmentBytes(QByteArray("x")), QStringLiteral("x"), QUuid::createUuid())),
                 MessagingError);
    EXPECT_THROW(none.chooseFolder(folder.filePath(QStringLiteral("absent"))), MessagingError);
    EXPECT_FALSE(none.hasDestination());
    // A chosen folder deleted since: still the destination, but nothing can be written there.
    const QString gone = folder.filePath(QStringLiteral("parti"));
    ASSERT_TRUE(QDir().mkpath(gone));
    none.chooseFolder(gone);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_TRUE(none.hasDestination());
    EXPECT_THROW(runTask(none.save(AttachmentBytes(QByteArray("x")), QStringLiteral("x"), QUuid::createUuid())),
                 MessagingError);
}

TEST(AttachmentPrefetcherTest, RunsEachFileOnceTwoAtATimeForItsOwner)
{
    RelayConfiguration owner;
    owner.address = QStringLiteral("https://relais.example.fr");
    owner.deviceID = QStringLiteral("b0b00000-e5f6-4789-9abc-def012345678");
    owner.token = QStringLiteral("token");
    RelayConfiguration stranger = owner;
    stranger.token = QStringLiteral("autre");

    MessageFile file;
    file.kind = MessageFile::Kind::document;
    file.name = QStringLiteral("a.pdf");
    file.size = 1000;
    file.key = QByteArray(32, 'k');
    MessageFile chunked = file;
    chunked.chunked = true;

    std::vector<Completion<>> gates(4);
    std::vector<int> started;
    const auto job = [&](int index) {
        return [&, index](CancellationToken) -> QCoro::Task<void> {
            started.push_back(index);
            Completion<> gate = gates[index];
            co_await gate;
        };
    };
    const QUuid chat = QUuid::createUuid();
    std::vector<QUuid> messages{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};

    AttachmentPrefetcher prefetcher;
    prefetcher.enqueue(file, messages[0], chat, owner, job(0));
    EXPECT_TRUE(started.empty()) << "no owner yet";
    prefetcher.setOwner(owner);
    prefetcher.enqueue(file, messages[0], chat, stranger, job(0));
    prefetcher.enqueue(chunked, messages[0], chat, owner, job(0));
    EXPECT_TRUE(started.empty()) << "another account, or a chunked file";

    for (int i = 0; i < 3; ++i)
        prefetcher.enqueue(file, messages[i], chat, owner, job(i));
    prefetcher.enqueue(file, messages[1], chat, owner, job(3));
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(prefetcher.queued(), 1u);
    gates[0].resolve();
    drainEvents();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2})) << "the third starts when one ends; the repeat never";
    gates[1].resolve();
    gates[2].resolve();
    drainEvents();
    EXPECT_EQ(prefetcher.running(), 0u);
}

// Copies of different attachments of one name sit side by side; a copy still present is the one a
// second save of its attachment gives, and after it was deleted the next save writes it again; two
// saves of one attachment at once write once. The copies are remembered across runs.
TEST_F(AttachmentDownloadsTest, EachAttachmentHasOneCopyFoundAgainAfterARestart)
{
    const QString chosen = folder.filePath(QStringLiteral("Choisi"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    store.chooseFolder(chosen);
    EXPECT_EQ(store.folderName(), QStringLiteral("Choisi"));
    int sounds = 0;
    store.setPlayDownloadSound([&] { ++sounds; });

    std::vector<QUuid> photos{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    QStringList names;
    for (const QUuid& id : photos)
        names.append(QFileInfo(runTask(store.save(AttachmentBytes(QByteArray("p")), QStringLiteral("photo.jpg"), id)))
                         .fileName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("photo (2).jpg"),
                                  QStringLiteral("photo (3).jpg")}));
    const QUuid notes = QUuid::createUuid();
    runTask(store.save(AttachmentBytes(QByteArray("1")), QStringLiteral("notes"), QUuid::createUuid()));
    EXPECT_EQ(
        QFileInfo(runTask(store.save(AttachmentBytes(QByteArray("2")), QStringLiteral("notes"), notes))).fileName(),
        QStringLiteral("notes (2)"));
    EXPECT_EQ(sounds, 5);

    // Present: nothing written, no sound.
    EXPECT_EQ(runTask(store.save(AttachmentBytes(QByteArray("x")), QStringLiteral("photo.jpg"), photos[0])),
              QDir(chosen).filePath(QStringLiteral("photo.jpg")));
    EXPECT_EQ(sounds, 5);
    EXPECT_EQ(store.savedData(photos[0]), QByteArray("p"));
    // Deleted on disk: marked so once looked at, then written again.
    QFile::remove(QDir(chosen).filePath(QStringLiteral("photo.jpg")));
    EXPECT_TRUE(store.isAvailable(photos[0]));
    EXPECT_FALSE(runTask(store.refreshAvailability(photos[0])));
    EXPECT_FALSE(store.isAvailable(photos[0]));
    EXPECT_EQ(store.savedData(photos[0]), std::nullopt);
    EXPECT_EQ(runTask(store.save(AttachmentBytes(QByteArray("p")), QStringLiteral("photo.jpg"), photos[0])),
              QDir(chosen).filePath(QStringLiteral("photo.jpg")));

    // Two saves of one attachment at once: one file.
    const QUuid twice = QUuid::createUuid();
    auto first = store.save(AttachmentBytes(QByteArray("a")), QStringLiteral("deux.txt"), twice);
    auto second = store.save(AttachmentBytes(QByteArray("a")), QStringLiteral("deux.txt"), twice);
    EXPECT_EQ(runTask(std::move(first)), runTask(std::move(second)));
    EXPECT_FALSE(QFileInfo::exists(QDir(chosen).filePath(QStringLiteral("deux (2).txt"))));

    // Saves of different attachments run one after the other, in the order they started: the
    // first one started takes the free name, however long its bytes take to write.
    auto large =
        store.save(AttachmentBytes(QByteArray(8 << 20, 'l')), QStringLiteral("ordre.bin"), QUuid::createUuid());
    auto small = store.save(AttachmentBytes(QByteArray("s")), QStringLiteral("ordre.bin"), QUuid::createUuid());
    EXPECT_EQ(QFileInfo(runTask(std::move(small))).fileName(), QStringLiteral("ordre (2).bin"));
    EXPECT_EQ(QFileInfo(runTask(std::move(large))).fileName(), QStringLiteral("ordre.bin"));

    // Another run of the application reads the same copies, the folder and its name.
    AttachmentDownloads again(settings, QStringLiteral("attachment-download"), downloads);
    EXPECT_EQ(again.folderName(), QStringLiteral("Choisi"));
    EXPECT_EQ(again.savedData(notes), QByteArray("2"));
    EXPECT_EQ(again.destination(), chosen);
    EXPECT_TRUE(settings.contains(QStringLiteral("attachment-download-locations")));
}

// A copy is found after a rename in its folder, not once moved elsewhere or replaced by another
// file under its name.
TEST_F(AttachmentDownloadsTest, ACopyIsFollowedThroughARenameInItsFolderOnly)
{
    const QString other = folder.filePath(QStringLiteral("ailleurs"));
    ASSERT_TRUE(QDir().mkpath(other));
    enum class Change {
        renamed,
        moved,
        replaced
    };
    for (const Change change : {Change::renamed, Change::moved, Change::replaced}) {
        const QUuid id = QUuid::createUuid();
        const QString path = runTask(store.save(AttachmentBytes(QByteArray("copie")), QStringLiteral("copie.txt"), id));
        const QString renamed = QDir(downloads).filePath(QStringLiteral("renommée.txt"));
        switch (change) {
        case Change::renamed:
            ASSERT_TRUE(QFile::rename(path, renamed));
            EXPECT_EQ(store.savedPath(id), renamed);
            EXPECT_TRUE(runTask(store.refreshAvailability(id)));
            QFile::remove(renamed);
            break;
        case Change::moved:
            ASSERT_TRUE(QFile::rename(path, QDir(other).filePath(QStringLiteral("copie.txt"))));
            EXPECT_EQ(store.savedPath(id), std::nullopt);
            EXPECT_FALSE(runTask(store.refreshAvailability(id)));
            break;
        case Change::replaced: {
            ASSERT_TRUE(QFile::remove(path));
            QFile planted(path);
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write("autre");
            planted.close();
            // Another file under its name is not the copy.
            EXPECT_EQ(store.savedData(id), std::nullopt);
            EXPECT_FALSE(runTask(store.refreshAvailability(id)));
            QFile::remove(path);
            break;
        }
        }
    }
    const auto reference = zelvo::FileReference::make(other);
    ASSERT_TRUE(reference);
    EXPECT_EQ(zelvo::FileReference::decode(reference->encoded()), reference);
    EXPECT_EQ(zelvo::FileReference::decode("{\"path\":1}"), std::nullopt);
}

// Saved without a click only into a folder the user chose, while the switch is on; a launcher from
// a peer is shown in its folder, a document opened; a refusal of the desktop is an error.
TEST_F(AttachmentDownloadsTest, AutomaticSavesNeedAChosenFolderAndLaunchersAreShownNotRun)
{
    EXPECT_THROW(
        runTask(store.save(AttachmentBytes(QByteArray("a")), QStringLiteral("a.pdf"), QUuid::createUuid(), true)),
        CancelledError);
    EXPECT_TRUE(QDir(downloads).isEmpty());
    store.chooseFolder(downloads);
    settings.setValue(QStringLiteral("conversations.downloadAttachments"), false);
    EXPECT_THROW(
        runTask(store.save(AttachmentBytes(QByteArray("a")), QStringLiteral("a.pdf"), QUuid::createUuid(), true)),
        CancelledError);
    settings.setValue(QStringLiteral("conversations.downloadAttachments"), true);
    EXPECT_NO_THROW(
        runTask(store.save(AttachmentBytes(QByteArray("a")), QStringLiteral("a.pdf"), QUuid::createUuid(), true)));

    std::vector<std::pair<QString, bool>> handed;
    bool accepts = true;
    store.setOpener([&](const QString& path, bool reveal) {
        handed.emplace_back(QFileInfo(path).fileName(), reveal);
        return accepts;
    });
    const struct {
        QString name;
        QByteArray bytes;
        bool shownInFolder;
    } rows[] = {
        {QStringLiteral("lanceur.desktop"), "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n", true},
        {QStringLiteral("photo.jpg"), "#!/bin/sh\nrm -rf ~\n", true},
        {QStringLiteral("outil.exe"), "MZ\x90\x00", true},
        {QStringLiteral("bibliotheque.jar"), "PK\x03\x04", true},
        {QStringLiteral("programme"),
         "\x7f"
         "ELF\x02\x01\x01",
         true},
        {QStringLiteral("lisez-moi.txt"), "Bonjour", false},
    };
    for (const auto& row : rows) {
        const QUuid id = QUuid::createUuid();
        runTask(store.save(AttachmentBytes(row.bytes), row.name, id));
        handed.clear();
        EXPECT_TRUE(store.openSavedFile(id));
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed.front().second, row.shownInFolder) << row.name.toStdString();
    }
    EXPECT_FALSE(store.openSavedFile(QUuid::createUuid()));
    accepts = false;
    const QUuid refused = QUuid::createUuid();
    runTask(store.save(AttachmentBytes(QByteArray("x")), QStringLiteral("x.txt"), refused));
    EXPECT_THROW(store.openSavedFile(refused), MessagingError);
}
