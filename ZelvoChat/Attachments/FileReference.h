#pragma once

// A lasting reference to a file or folder on this computer that survives a rename in its folder:
// the path it had, the device and inode it lives on, and when it was made (a file made later
// under a freed inode is another one). It is found at its path while the item
// there is still the same one; otherwise by its inode among the entries of the folder it was in.
// An item moved to another folder, or replaced by another under its name, is gone.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelvo {

struct FileReference {
    QString path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Its birth time in nanoseconds; 0 where the file system does not keep it.
    std::int64_t born = 0;

    // The reference of the item at `path` (links are not followed); none when there is none.
    static std::optional<FileReference> make(const QString& path);
    // Where the item is now; none when it cannot be found.
    std::optional<QString> resolve() const;

    // The stored form: JSON {"path", "device", "inode", "born"}; none for anything else.
    QByteArray encoded() const;
    static std::optional<FileReference> decode(const QByteArray& bytes);

    bool operator==(const FileReference&) const = default;
};

} // namespace zelvo
