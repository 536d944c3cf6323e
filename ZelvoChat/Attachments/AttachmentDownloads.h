#pragma once

// The user's download folder for attachments, and the one way files from other people are saved
// into it. The sender chose the file name, so only a plain base name of it is used: no folder
// part, no NUL or control character, no leading dot. The file is created exclusively without
// following a link, never replaces an existing file (" (2)", " (3)"... are tried instead) and is
// never executable.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Attachments/AttachmentBytes.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class AttachmentDownloads {
public:
    // The folder chosen by the user is kept under `keyPrefix` + ".folder"; without one the
    // default directory (the user's download folder in the application) is used when given.
    AttachmentDownloads(parlume::SettingsStore& settings, QString keyPrefix = QStringLiteral("attachment-download"),
                        std::optional<QString> defaultDirectory = std::nullopt);

    // Used for a sender's name that leaves nothing.
    static inline const QString fallbackName = QStringLiteral("piece-jointe");

    bool hasDestination() const;
    // Whether the user chose a folder; the default one does not count. Files fetched ahead of
    // time, before anyone asked for them, go only into a folder the user chose.
    bool hasChosenDestination() const;
    std::optional<QString> destination() const;
    void setDestination(const QString& folder);

    // The base name a sender's file name is saved under.
    static QString safeFileName(const QString& name);

    // Saves the bytes under the safe form of `name` in the folder, off the main thread, and gives
    // the path written. MessagingError invalidFile when no folder can be used or the file cannot
    // be written (a partly written file is removed).
    QCoro::Task<QString> save(parlume::AttachmentBytes bytes, QString name, QUuid id, bool final = true);

private:
    parlume::SettingsStore& settings_;
    QString folderKey_;
    std::optional<QString> defaultDirectory_;
};

} // namespace zelvo
