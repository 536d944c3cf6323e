#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

// The sealed record store under the offline conversation history: one folder, one file per named
// record, each file the AES-256-GCM box (12-byte nonce, ciphertext, 16-byte tag) of the record's
// compact JSON. The additional data binds a record to the archive scheme, to the last path
// component of the folder and to the record name, so a file copied to another name or into
// another account's folder never opens.
//
// Records are written atomically (a temporary file beside the record, flushed to disk, renamed
// over it, then the folder flushed), so a crash or a full disk leaves either the old record or the
// new one, never a torn file. Temporary files are never listed as records, and the ones an
// interrupted write left behind are deleted when an archive over the folder is next created.
//
// A plain value with no state beyond its folder and key; its owner serialises the calls. All
// operations are synchronous and throw.
class OfflineArchive {
public:
    // A failure of the file system, with the platform's file error code (the codes shared with
    // the other platforms of the application) and the POSIX error behind it.
    class FileError : public std::runtime_error {
    public:
        enum class Code : int {
            fileNoSuchFile = 4,
            fileReadUnknown = 256,
            fileReadNoPermission = 257,
            fileReadCorruptFile = 259,
            fileReadNoSuchFile = 260,
            fileWriteUnknown = 512,
            fileWriteNoPermission = 513,
            fileWriteOutOfSpace = 640,
            fileWriteVolumeReadOnly = 642,
        };

        FileError(Code code, int posixError, const std::string& detail);

        Code code() const noexcept { return code_; }
        // errno of the failing call; 0 when the failure is not the system's.
        int posixError() const noexcept { return posixError_; }

        static const char* codeName(Code code);

    private:
        Code code_;
        int posixError_;
    };

    // The record file exists but does not open under this key, folder and name, or its JSON does
    // not decode as the expected type. The file is left in place.
    class InvalidRecord : public std::exception {
    public:
        QString description() const;
        const char* what() const noexcept override;
    };

    // A record name that cannot safely be one file name inside the folder: empty, "." or "..",
    // holding "/", NUL or another control character, not valid Unicode, or starting with the
    // prefix reserved for temporary files.
    class InvalidRecordName : public std::invalid_argument {
    public:
        explicit InvalidRecordName(const std::string& reason);
        QString description() const;
    };

    // Temporary files of a write start with this; no record name may.
    static constexpr const char* temporaryPrefix = ".~partial-";
    static constexpr int keyLength = 32;
    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;

    // Throws FileError fileReadCorruptFile when `key` is not exactly 32 bytes long. Deletes the
    // temporary files that interrupted writes left in the folder (best effort: a failure there
    // only leaves them for the next time).
    OfflineArchive(const QString& folder, const QByteArray& key);

    // The folder as an absolute, clean path.
    const QString& folder() const { return folder_; }

    // Writes or replaces the record `name` with the JSON form of `value`.
    template <typename T>
    void write(const T& value, const QString& name) const
    {
        writeJson(encodeJson(value), name);
    }

    // The same with the record's JSON already encoded (compact, as encodeJson writes it), for an
    // owner that assembles a large record from parts it encoded before.
    void writeJson(const QByteArray& json, const QString& name) const;

    // The record `name` decoded as T, or none when there is no such file. Throws InvalidRecord
    // when the file does not open or decode.
    template <typename T>
    std::optional<T> read(const QString& name) const
    {
        const std::optional<QByteArray> plaintext = readRecord(name);
        if (!plaintext) return std::nullopt;
        try {
            return decodeJson<T>(*plaintext);
        } catch (const DecodingError&) {
            throw InvalidRecord();
        } catch (const Json::exception&) {
            throw InvalidRecord();
        }
    }

    // Deletes one record; a missing record is no error.
    void remove(const QString& name) const;
    // Deletes the whole folder with everything in it; a missing folder is no error.
    void removeAll() const;
    // The names of the folder's entries, in the order the file system lists them (temporary
    // files left out); empty when the folder does not exist.
    QStringList recordNames() const;

    // The authenticated data of a record: the archive label, the folder's last path component,
    // "/" and the record name, in UTF-8.
    QByteArray additionalData(const QString& name) const;

    // Whether `name` can name a record (see InvalidRecordName).
    static bool isValidRecordName(const QString& name);

    // The folder helpers of the records, for the other private stores on disk. Both throw
    // FileError. Creates `path` and any missing parents, each one created 0700 whatever the umask.
    static void createPrivateFolders(const QString& path);
    // Sets the freedesktop "do not back up" attribute on `path`; a file system without user
    // attributes is no error.
    static void markExcludedFromBackup(const QString& path);

private:
    std::optional<QByteArray> readRecord(const QString& name) const;
    QByteArray recordPath(const QString& name) const;
    void removeLeftoverTemporaryFiles() const;

    QString folder_;
    QByteArray key_;
};

} // namespace parlume
