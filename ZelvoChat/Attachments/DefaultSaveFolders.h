#pragma once

// The default places on disk of the attachment code: the user's Pictures folder (where a received
// image is exported first), the Downloads folder (any other received file), the Documents folder
// (where a file to send is looked for first), each read once; the folder a file or folder chooser
// opens in; and the stored form of one saved location.

#include "ParlumeCore/Codec/Json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelvo {

// None when the system names no such folder.
const std::optional<QString>& picturesFolder();
const std::optional<QString>& downloadsFolder();
const std::optional<QString>& documentsFolder();

// Where a chooser opens: `folder` while it is there, else the user's home folder (a chooser left
// to itself opens in the program's working folder, which means nothing to the user).
QUrl chooserFolder(const std::optional<QString>& folder);

// Where one received file was saved: the folder (its path's bytes on this system) and, when set,
// the name below it.
struct AttachmentSaveLocation {
    QByteArray bookmark;
    std::optional<QString> child;

    bool operator==(const AttachmentSaveLocation&) const = default;
};

// {"bookmark": base64, "child": text only when set}.
void to_json(parlume::Json& j, const AttachmentSaveLocation& location);
void from_json(const parlume::Json& j, AttachmentSaveLocation& location);

} // namespace zelvo
