#pragma once

// A place on disk for the plaintext of one attachment: a chunked download being assembled
// ("download"), a large file staged before its upload ("upload"), or a received file written under
// its own name to be opened or shared. Each object owns a fresh folder that only the user can enter
// and removes it, with everything in it, when it goes.
//
// The folders ("zelvochat-" and a fresh upper-case UUID) live under the user's cache directory,
// not under the shared temporary one, because they hold decrypted files. Each live folder stays
// locked (an advisory lock on the folder itself) for its owner's life, so the sweep that runs on
// first use in a process can tell a folder that a crashed run left behind, which it removes, from
// one in use by another running process, which it leaves alone.
//
// Not meant to be shared by two tasks at once; hold it in a std::shared_ptr when several holders
// need it, and the folder goes with the last one.

#include "ParlumeCore/Attachments/AttachmentBytes.h"

#include <QString>
#include <QUrl>

namespace parlume {

class PrivateAttachmentFile final {
public:
    // Throws MessagingError::invalidFile for a name that is empty, "." or "..", or holds '/' or a
    // backslash; std::filesystem::filesystem_error when the folder cannot be made.
    explicit PrivateAttachmentFile(const QString& name);
    ~PrivateAttachmentFile();
    PrivateAttachmentFile(const PrivateAttachmentFile&) = delete;
    PrivateAttachmentFile& operator=(const PrivateAttachmentFile&) = delete;

    // The file's place: the folder followed by the name. The file does not exist until the caller
    // makes it (createFile() makes it owner-only).
    QUrl url() const { return QUrl::fromLocalFile(path_); }
    QString path() const { return path_; }
    QString directory() const { return directory_; }

    // Creates the file at path(), empty, readable and writable by its owner only (0600), and opens
    // it for reading and writing. Fails when it already exists. Throws
    // std::filesystem::filesystem_error.
    FileHandle createFile() const;

    // The folder under which every private folder is made (created when missing).
    static QString rootDirectory();
    // Removes the private folders that no running process holds: those of a crashed run. Runs by
    // itself once per process, before the first folder is made. Returns how many it removed.
    static int removeStale();

private:
    QString directory_;
    QString path_;
    FileHandle lock_; // the folder itself, locked for as long as this object lives
};

} // namespace parlume
