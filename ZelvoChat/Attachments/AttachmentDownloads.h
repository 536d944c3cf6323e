#pragma once

// The user's download folder for attachments, the one way files from other people are saved into
// it, and where each saved or exported copy went. The sender chose the file name, so only a plain
// base name of it is used: no folder part, no NUL or control character, no leading dot, at most
// 255 bytes with its extension kept up to 120. The file is created exclusively without following
// a link, never replaces an existing file (" (2)", " (3)"... are tried instead) and is never
// executable. Each copy is remembered by a reference that finds it after a rename in its folder.
//
// Settings, under the store's prefix: "-folder" (the chosen folder's reference), "-folder-name"
// (its last path component) and "-locations" (JSON: attachment id to its copy). Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Async/SharedTask.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class AttachmentDownloads : public QObject {
    Q_OBJECT

public:
    using Location = AttachmentSaveLocation;
    // Hands a saved file to the desktop: opened with its default application, or, when
    // `reveal`, shown selected in its folder. False when the desktop refuses.
    using Opener = std::function<bool(const QString& path, bool reveal)>;

    // Without a chosen folder the default directory (the user's download folder in the
    // application) is used when given.
    AttachmentDownloads(parlume::SettingsStore& settings, QString keyPrefix = QStringLiteral("attachment-download"),
                        std::optional<QString> defaultDirectory = std::nullopt, QObject* parent = nullptr);
    ~AttachmentDownloads() override;

    // The store of the running application's attachments, once its composition made one.
    static AttachmentDownloads* attachments();
    static void setAttachments(AttachmentDownloads* store);

    // Used for a sender's name that leaves nothing.
    static inline const QString fallbackName = QStringLiteral("piece-jointe");
    static inline const QString chosenFolderText = QStringLiteral("Dossier sélectionné");
    static inline const QString downloadsText = QStringLiteral("Téléchargements");

    QString folderKey() const { return prefix_ + QStringLiteral("-folder"); }
    QString folderNameKey() const { return prefix_ + QStringLiteral("-folder-name"); }
    QString filesKey() const { return prefix_ + QStringLiteral("-locations"); }

    bool hasDestination() const;
    // Whether the user chose a folder; the default one does not count. Files saved without a
    // click (fetched ahead, or saved by the bubble on its own) go only into a folder the user
    // chose.
    bool hasChosenDestination() const;
    // The folder a save writes into now: the chosen one where it is found, else the default.
    std::optional<QString> destination() const;
    // What names the destination: the chosen folder's name, "Téléchargements" for the default.
    std::optional<QString> folderName() const;
    // Makes the folder the destination; MessagingError invalidFile when it is not one.
    void chooseFolder(const QString& folder);
    // The same as chooseFolder, under the name the background fetch's callers know.
    void setDestination(const QString& folder) { chooseFolder(folder); }

    // The base name a sender's file name is saved under.
    static QString safeFileName(const QString& name);
    // The attempt-th name tried for `name` (1: the name itself, then "name (n).ext"), cut to
    // 255 bytes of UTF-8 with the extension kept up to 120.
    static QString candidateName(const QString& name, int attempt);
    // The longest prefix of whole characters within `maxBytes` of UTF-8.
    static QString utf8Prefix(const QString& text, qsizetype maxBytes);

    std::optional<Location> location(const QUuid& id) const;
    // Last known presence of the saved copy.
    bool isAvailable(const QUuid& id) const;
    // Looks on disk, off the main thread, whether the copy is still there.
    QCoro::Task<bool> refreshAvailability(QUuid id);
    // The saved copy's path, where it is found now.
    std::optional<QString> savedPath(const QUuid& id) const;
    // Opens the saved copy; false without a usable copy. A launcher or a program (desktop entry,
    // executable, script, library, AppImage, Windows program, Java archive) is shown in its folder
    // instead of run. MessagingError invalidFile when the desktop refuses.
    bool openSavedFile(const QUuid& id);
    // The saved copy's bytes, held open rather than read (a 1 GB document stays on disk) and read
    // plainly, part by part (never mapped: another program may truncate it); none without a usable
    // copy. MessagingError invalidFile when it cannot be opened.
    std::optional<parlume::AttachmentBytes> savedData(const QUuid& id) const;
    // Remembers a copy the user put elsewhere (exported through the save dialog).
    void record(const Location& location, const QUuid& id);
    void recordFile(const QString& path, const QUuid& id);

    // Saves the bytes under the safe form of `name` in the destination, off the main thread, one
    // save after another, and gives the path written. A copy still present is kept (its path is
    // given); a save of the same id still running is waited for. An automatic save needs a folder
    // the user chose and the automatic downloads switched on (else CancelledError). MessagingError
    // invalidFile when no folder can be used or the file cannot be written.
    QCoro::Task<QString> save(parlume::AttachmentBytes bytes, QString name, QUuid id, bool automatic = false);

    // The "conversations.downloadAttachments" switch (on unless set to false).
    bool automaticDownloadsEnabled() const;

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    void setPlayDownloadSound(std::function<void()> play) { playDownloadSound_ = std::move(play); }
    // The "download" sound, as a finished save plays it.
    void playSound() const
    {
        if (playDownloadSound_) playDownloadSound_();
    }
    // Whether the desktop should show the file in its folder rather than open it.
    static bool isLauncher(const QString& path);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QString> write(parlume::AttachmentBytes bytes, QString name, QUuid id, bool automatic);
    void load();
    void storeFiles();

    parlume::SettingsStore& settings_;
    QString prefix_;
    std::optional<QString> defaultDirectory_;
    QHash<QUuid, Location> files_;
    QHash<QUuid, bool> availability_;
    QHash<QUuid, parlume::SharedTask<QString>> saving_;
    parlume::CancellationSource lifetime_;
    parlume::SerialExecutor saves_;
    Opener opener_;
    std::function<void()> playDownloadSound_;
};

} // namespace zelvo
