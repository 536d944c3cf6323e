// What a bubble does with an attachment's bytes: the document row's open and save, the folder
// chooser when there is nowhere to save, the export through the save dialog, the alert of a
// failure, the automatic save; and the download preferences, whose capture folder chooser
// cancelled puts the mode back to none without an error.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"
#include "ZelvoChat/Attachments/DownloadSettingsModel.h"
#include "support/DecryptedFile.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::AttachmentDownloads;
using zelvo::AttachmentFileRequests;
using zelvo::DownloadSettingsModel;

namespace {

class AttachmentFileRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.setValue(QStringLiteral("conversations.downloadAttachments"), false);
        store.setOpener([this](const QString& path, bool reveal) {
            opened.append((reveal ? QStringLiteral("show ") : QStringLiteral("open ")) + QFileInfo(path).fileName());
            return true;
        });
        requests.setDownloads(&store);
        requests.setVisible(true);
    }

    // A document of `size` bytes whose download gives `bytes`, or fails.
    void attach(const QString& name, std::int64_t size, std::optional<QByteArray> bytes)
    {
        MessageFile file;
        file.kind = MessageFile::Kind::document;
        file.name = name;
        file.size = size;
        file.key = QByteArray(32, 'k');
        requests.setAttachment(id, file, [this, bytes](CancellationToken) -> QCoro::Task<AttachmentBytes> {
            ++downloads;
            if (!bytes) throw MessagingError(MessagingError::Case::invalidFile);
            AttachmentBytes copy = *bytes;
            co_return copy;
        });
    }
    bool settled()
    {
        return processEventsUntil([&] { return !requests.busy(); });
    }

    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    AttachmentDownloads store{settings};
    AttachmentFileRequests requests;
    QUuid id = QUuid::createUuid();
    QStringList opened;
    int downloads = 0;
};

} // namespace

TEST_F(AttachmentFileRequestsTest, ARowSavesThenOpensAndAskForAFolderFirstWhenThereIsNone)
{
    // 30 MB: not fetched on its own; with nowhere to save, the click asks for a folder.
    attach(QStringLiteral("rapport.pdf"), 30'000'000, QByteArray("%PDF"));
    EXPECT_EQ(requests.help(), QStringLiteral("Télécharger le fichier"));
    EXPECT_FALSE(requests.available());
    requests.rowClicked();
    EXPECT_TRUE(requests.choosingFolder());
    EXPECT_EQ(downloads, 0);
    requests.folderCancelled();
    EXPECT_FALSE(requests.choosingFolder());
    EXPECT_EQ(requests.error(), QString()) << "a cancelled chooser is no error";

    // A folder that is none is refused with the invalid-file text.
    requests.rowClicked();
    requests.folderChosen(QUrl::fromLocalFile(folder.filePath(QStringLiteral("absent"))));
    EXPECT_EQ(requests.error(), MessagingError(MessagingError::Case::invalidFile).description());
    EXPECT_EQ(requests.errorTitle(), QStringLiteral("Pièce jointe"));
    requests.clearError();

    // A folder chosen: saved there, then opened; the next click opens the copy without a download.
    const QString chosen = folder.filePath(QStringLiteral("Choisi"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    requests.rowClicked();
    requests.folderChosen(QUrl::fromLocalFile(chosen));
    ASSERT_TRUE(settled());
    EXPECT_EQ(opened, QStringList{QStringLiteral("open rapport.pdf")});
    EXPECT_TRUE(requests.available());
    EXPECT_EQ(requests.help(), QStringLiteral("Ouvrir le fichier"));
    requests.rowClicked();
    ASSERT_TRUE(settled());
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(downloads, 1);

    // The copy deleted: the click downloads and saves it again.
    QFile::remove(QDir(chosen).filePath(QStringLiteral("rapport.pdf")));
    requests.rowClicked();
    ASSERT_TRUE(settled());
    EXPECT_EQ(downloads, 2);
    EXPECT_TRUE(QFile::exists(QDir(chosen).filePath(QStringLiteral("rapport.pdf"))));
}

TEST_F(AttachmentFileRequestsTest, AnExportWritesWhereTheDialogSaysAndAFailureIsShown)
{
    const QString chosen = folder.filePath(QStringLiteral("Choisi"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    store.chooseFolder(chosen);

    attach(QStringLiteral("notes.txt"), 5, std::nullopt);
    requests.exportFile();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(requests.exporting());
    EXPECT_EQ(requests.error(), MessagingError(MessagingError::Case::invalidFile).description());
    requests.clearError();

    attach(QStringLiteral("notes.txt"), 5, QByteArray("notes"));
    requests.exportFile();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(requests.exporting());
    EXPECT_EQ(requests.exportBytes(), QByteArray("notes"));
    EXPECT_TRUE(requests.exportTarget().toLocalFile().endsWith(QStringLiteral("/notes.txt")));
    const QString place = folder.filePath(QStringLiteral("exporté.txt"));
    requests.exportFinished(QUrl::fromLocalFile(place));
    EXPECT_FALSE(requests.exporting());
    ASSERT_TRUE(processEventsUntil([&] { return requests.available(); }))
        << "the export is written off the main thread";
    QFile written(place);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("notes"));
    // The exported copy is the one the row opens now, and the next export reads it back.
    EXPECT_TRUE(requests.available());
    requests.rowClicked();
    ASSERT_TRUE(settled());
    EXPECT_EQ(opened, QStringList{QStringLiteral("open exporté.txt")});
    requests.exportFile();
    ASSERT_TRUE(settled());
    EXPECT_EQ(downloads, 2) << "the failed try and the first export";
    requests.exportCancelled();
    EXPECT_TRUE(requests.exportBytes().isEmpty());
}

// A large file comes decrypted on disk: the save into the folder and the export copy it from there
// part by part, and the export takes the saved copy as it lies on disk, never read into memory.
TEST_F(AttachmentFileRequestsTest, ALargeFileIsSavedAndExportedFromDiskPartByPart)
{
    const QString decrypted = folder.filePath(QStringLiteral("déchiffré"));
    const QByteArray content = decryptedFile(decrypted, qsizetype(3 * AttachmentBytes::copyPartSize + 5));
    ASSERT_FALSE(content.isEmpty());
    MessageFile file;
    file.kind = MessageFile::Kind::document;
    file.name = QStringLiteral("archive.zip");
    file.size = content.size();
    file.key = QByteArray(32, 'k');
    requests.setAttachment(id, file, [&](CancellationToken) -> QCoro::Task<AttachmentBytes> {
        ++downloads;
        AttachmentBytes bytes = AttachmentBytes::fromFile(decrypted);
        co_return bytes;
    });
    const auto read = [](const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };

    const QString chosen = folder.filePath(QStringLiteral("Reçus"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    requests.rowClicked();
    ASSERT_TRUE(requests.choosingFolder());
    requests.folderChosen(QUrl::fromLocalFile(chosen));
    ASSERT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); })) << requests.error().toStdString();
    EXPECT_EQ(opened, QStringList{QStringLiteral("open archive.zip")});
    EXPECT_TRUE(read(QDir(chosen).filePath(QStringLiteral("archive.zip"))) == content);

    requests.exportFile();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(requests.exporting());
    EXPECT_TRUE(requests.exportBytes().isFileBacked()) << "the saved copy was read into memory";
    const QString place = folder.filePath(QStringLiteral("copie.zip"));
    requests.exportFinished(QUrl::fromLocalFile(place));
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo(place).size() == content.size(); }))
        << requests.error().toStdString();
    EXPECT_TRUE(read(place) == content);
    EXPECT_EQ(downloads, 1) << "the export downloaded the file again";
}

TEST_F(AttachmentFileRequestsTest, SmallFilesSaveThemselvesOnlyIntoAChosenFolder)
{
    settings.setValue(QStringLiteral("conversations.downloadAttachments"), true);
    attach(QStringLiteral("petit.txt"), 5, QByteArray("petit"));
    drainEvents();
    EXPECT_EQ(downloads, 0) << "the Downloads fallback is for saves the user asks for";
    const QString chosen = folder.filePath(QStringLiteral("Choisi"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    store.chooseFolder(chosen);
    ASSERT_TRUE(processEventsUntil([&] { return requests.available() && !requests.working(); }));
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(QFile::exists(QDir(chosen).filePath(QStringLiteral("petit.txt"))));
    EXPECT_TRUE(opened.isEmpty());
}

TEST(DownloadSettingsModelTest, FoldersAndTheCaptureModeFollowTheChoosers)
{
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    AttachmentDownloads attachments{settings, QStringLiteral("attachment-download"), folder.path()};
    DownloadSettingsModel model(settings, &attachments);
    EXPECT_TRUE(model.automaticDownloads());
    EXPECT_EQ(model.folderText(), QStringLiteral("Téléchargements"));
    EXPECT_EQ(model.chooseText(), QStringLiteral("Changer…"));
    model.setAutomaticDownloads(false);
    EXPECT_FALSE(settings.value<bool>(QStringLiteral("conversations.downloadAttachments"), true));
    model.chooseFolder();
    EXPECT_TRUE(model.choosing());
    model.folderChosen(QUrl::fromLocalFile(folder.path()));
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(model.folderText(), QDir(folder.path()).dirName());
    // A cancelled chooser leaves nothing behind: not choosing, the folder kept, no error; a failed
    // choice's error stays through a later cancel, until a folder is chosen.
    model.chooseFolder();
    model.folderCancelled();
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(model.error(), QString());
    EXPECT_EQ(model.folderText(), QDir(folder.path()).dirName());
    model.chooseFolder();
    model.folderChosen(QUrl::fromLocalFile(folder.filePath(QStringLiteral("absent"))));
    const QString failed = model.error();
    EXPECT_FALSE(failed.isEmpty());
    model.chooseFolder();
    model.folderCancelled();
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(model.error(), failed);
    model.chooseFolder();
    model.folderChosen(QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(model.error(), QString());

    // "Dans le dossier par défaut" with no capture folder opens the chooser; cancelled, the mode
    // falls back to none with no error; a folder chosen keeps it.
    EXPECT_EQ(model.captureMode(), 0);
    EXPECT_EQ(model.captureFolderText(), QStringLiteral("À choisir"));
    model.setCaptureMode(2);
    EXPECT_TRUE(model.choosingCaptureFolder());
    model.captureFolderCancelled();
    EXPECT_EQ(model.captureMode(), 0);
    EXPECT_EQ(model.captureError(), QString());
    model.setCaptureMode(2);
    model.captureFolderChosen(QUrl::fromLocalFile(folder.filePath(QStringLiteral("absent"))));
    EXPECT_EQ(model.captureMode(), 0);
    EXPECT_FALSE(model.captureError().isEmpty());
    const QString captures = folder.filePath(QStringLiteral("Captures"));
    ASSERT_TRUE(QDir().mkpath(captures));
    model.setCaptureMode(2);
    model.captureFolderChosen(QUrl::fromLocalFile(captures));
    EXPECT_EQ(model.captureMode(), 2);
    EXPECT_EQ(model.captureFolderText(), QStringLiteral("Captures"));
    EXPECT_EQ(model.captureError(), QString());
    EXPECT_EQ(settings.value<QString>(QStringLiteral("screen-capture.save-mode"), QString()), QStringLiteral("folder"));
    // The mode "ask" needs no folder.
    model.setCaptureMode(1);
    EXPECT_FALSE(model.choosingCaptureFolder());
    EXPECT_EQ(model.captureModes().at(1), QStringLiteral("Choisir l’emplacement à chaque capture"));
}
