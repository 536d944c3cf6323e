#pragma once

// Where the local copy of a screenshot taken during a call goes, as the user chose in the
// preferences: nowhere (the default), into a folder chosen once, or wherever a save dialog says
// each time. The mode is stored as "none", "ask" or "folder" under "screen-capture.save-mode";
// anything else reads as "none". The folder lives in a download store of its own, under the prefix
// "screen-capture".

#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

enum class ScreenCaptureSaveMode {
    none,
    ask,
    folder,
};

QString rawValue(ScreenCaptureSaveMode mode);
// Exactly "folder" or "ask"; anything else is none.
ScreenCaptureSaveMode screenCaptureSaveModeFromRawValue(const QString& text);

class ScreenCaptureStorage {
public:
    static inline const QString modeKey = QStringLiteral("screen-capture.save-mode");
    static inline const QString keyPrefix = QStringLiteral("screen-capture");

    // Asks where to save a PNG named `proposed` (its extension shown); none when cancelled.
    using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(QString proposed)>;

    ScreenCaptureStorage(parlume::SettingsStore& settings, SaveDialog dialog);

    ScreenCaptureSaveMode mode() const;
    void setMode(ScreenCaptureSaveMode mode);
    AttachmentDownloads& files() { return files_; }

    // Keeps the screenshot as the mode says, or in the dialog's place when `askingForLocation`
    // (unless a chosen folder takes it). Throws what the folder's store or the write throws
    // (MessagingError invalidFile); a cancelled dialog is no failure.
    QCoro::Task<void> save(DraftAttachment draft, bool askingForLocation);

private:
    parlume::SettingsStore& settings_;
    SaveDialog dialog_;
    AttachmentDownloads files_;
};

} // namespace zelvo
