#pragma once

// Readable copies of the photos of expiring messages, kept in the user's Pictures folder
// ("ZelvoChat/Temporaires") for as long as their message lives. Each file carries its record in
// the extended attribute "user.fr.parlume.zelvochat.temporary-photo": the account, conversation
// and message it came from, its size, its expiry and the identity of the file on disk.
//
// The store deletes or rewrites only a file whose record reads back with the identity it had at
// creation, inside folders that are real local directories (no symbolic link, no network volume),
// so a copy the user made (same attribute, another file), a file the user put there or a folder
// swapped for a link is never touched. A photo is named after its message and the type its bytes
// show (never after the name the sender chose), and only bytes that carry an image signature are
// kept (the image cache first checks off the event loop that they decode).
//
// File identity: the device and inode numbers and the birth time of the file, as statx reports
// them; on a file system that keeps no birth time, the device and inode alone.
//
// A plain value owned by the image cache, which calls it one operation at a time; all operations
// are synchronous. Only save() throws (std::system_error, EIO or EACCES, or the file system's own).

#include "ParlumeCore/Messages/MessageContent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>

namespace parlume {

class TemporaryPhotoStore {
public:
    struct Record {
        QString account;
        QUuid chat;
        QUuid message;
        QString identity;
        std::int64_t size = 0;
        QDateTime expiry;
        bool operator==(const Record&) const = default;
    };

    static constexpr const char* attributeName = "user.fr.parlume.zelvochat.temporary-photo";
    static constexpr qsizetype maximumRecordBytes = 2048;

    // The Pictures folder followed by "ZelvoChat/Temporaires" for the default profile of the
    // application, and by "ZelvoChat-<profile>/Temporaires" for another, whose photos stay apart;
    // none when the system names no Pictures folder.
    static std::optional<QString> defaultRoot(const QString& profile = {});

    explicit TemporaryPhotoStore(QString root) : root_(std::move(root)) {}

    // Keeps `data` as the photo of `message` until `expiry`. Nothing happens for an expiry already
    // past, empty data, bytes that are not a picture, a photo already stored whole, or a name
    // already taken.
    void save(const QByteArray& data, const MessageFile& file, const QUuid& message, const QUuid& chat,
              const QString& account, const QDateTime& expiry, const QDateTime& now);
    // The message's photos (in `chat`, or in any conversation) take the new expiry, or go without
    // one or with one already past.
    void updateExpiry(const QUuid& message, const std::optional<QUuid>& chat, const QString& account,
                      const std::optional<QDateTime>& expiry, const QDateTime& now);
    void removeChat(const QUuid& chat, const QString& account);
    // Rebuilds the table from the folder and deletes the photos of other accounts (of every
    // account without one).
    void reload(const std::optional<QString>& account);
    // Deletes the expired photos; the date of the next expiry, or none. A deletion that failed is
    // tried again a minute later.
    std::optional<QDateTime> removeExpired(const QDateTime& now);

    const std::map<QString, Record>& photos() const { return photos_; }
    QString root() const { return root_; }

    // The picture type the bytes show, as a file extension ("jpg", "png", "gif", "webp", "heic"),
    // or none.
    static std::optional<QString> imageExtension(QByteArrayView data);
    // The record on the file at `path`, read without following links, or none.
    static std::optional<Record> readRecord(const QString& path);

private:
    void remove(const QString& path);
    bool hasLocalFolders() const;
    void prepareFolder() const;

    QString root_;
    std::map<QString, Record> photos_;
};

} // namespace parlume
