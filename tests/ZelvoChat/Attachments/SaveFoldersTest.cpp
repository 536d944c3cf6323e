#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Attachments/ScreenCaptureStorage.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using zelvo::ScreenCaptureSaveMode;
using zelvo::ScreenCaptureStorage;

TEST(SaveFoldersTest, ASavedLocationWritesItsChildOnlyWhenSet)
{
    // Without a child name the JSON holds the bookmark key alone, hence the size of 1, and reading
    // it back gives an empty optional again.
    const zelvo::AttachmentSaveLocation bare{QByteArray("/home/a/Téléchargements"), std::nullopt};
    const parlume::Json written = bare;
    EXPECT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.contains("bookmark"));
    const zelvo::AttachmentSaveLocation named{QByteArray("/home/a"), QStringLiteral("photo.png")};
    EXPECT_EQ(parlume::Json(named).get<zelvo::AttachmentSaveLocation>(), named);
    EXPECT_EQ(written.get<zelvo::AttachmentSaveLocation>(), bare);
    // The folders are read once and stay the same.
    EXPECT_EQ(&zelvo::downloadsFolder(), &zelvo::downloadsFolder());
}

TEST(SaveFoldersTest, AScreenshotGoesWhereTheModeSays)
{
    QTemporaryDir root;
    parlume::SettingsStore settings(root.filePath(QStringLiteral("settings.json")));
    const QString chosen = root.filePath(QStringLiteral("captures"));
    QDir().mkpath(chosen);
    const QString asked = root.filePath(QStringLiteral("ici.png"));
    QStringList dialogs;
    // The dialog answers at once with the same path, so a file at that path means the save went
    // through the dialog.
    ScreenCaptureStorage storage(settings, [&](QString proposed) -> QCoro::Task<std::optional<QString>> {
        dialogs.append(proposed);
        co_return asked;
    });
    zelvo::DraftAttachment shot;
    shot.name = QStringLiteral("Capture.png");
    shot.data = QByteArray("png");

    struct Case {
        const char* stored;
        bool folderKnown;
        bool forced;
        bool dialog;
        bool inFolder;
    };
    // A "folder" mode with no known folder falls back to the dialog, and forcing opens no dialog
    // once the folder is known. "Folder" and "plus tard" match no mode exactly, so they save
    // nothing, like "none".
    const std::vector<Case> cases{
        {"none", false, false, false, false},  {"none", false, true, true, false},
        {"ask", false, false, true, false},    {"folder", false, false, true, false},
        {"folder", true, false, false, true},  {"folder", true, true, false, true},
        {"Folder", true, false, false, false}, {"plus tard", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.setValue(ScreenCaptureStorage::modeKey, QString::fromUtf8(c.stored));
        // The settings outlive a case: without this, the folder set by one row would still be
        // known in the next.
        settings.remove(storage.files().folderKey());
        if (c.folderKnown) storage.files().setDestination(chosen);
        dialogs.clear();
        // Both places are emptied first, so what is found after the save comes from this case.
        QFile::remove(asked);
        for (const QString& name : QDir(chosen).entryList(QDir::Files))
            QFile::remove(QDir(chosen).filePath(name));
        parlume::testing::runTask(storage.save(shot, c.forced));
        EXPECT_EQ(!dialogs.isEmpty(), c.dialog);
        if (c.dialog) EXPECT_EQ(dialogs.front(), QStringLiteral("Capture.png"));
        EXPECT_EQ(QFile::exists(asked), c.dialog);
        EXPECT_EQ(QDir(chosen).entryList(QDir::Files).size(), c.inFolder ? 1 : 0);
    }
    EXPECT_EQ(zelvo::screenCaptureSaveModeFromRawValue(QStringLiteral("Ask")), ScreenCaptureSaveMode::none);
    storage.setMode(ScreenCaptureSaveMode::ask);
    EXPECT_EQ(settings.value(ScreenCaptureStorage::modeKey, QString()), QStringLiteral("ask"));
}

} // namespace
