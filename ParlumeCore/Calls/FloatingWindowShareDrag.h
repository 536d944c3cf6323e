#pragma once

// The record a desktop window carries while the user drags it from the floating call window's
// list onto the call, to share it: the id of the window choice. It travels under a type of the
// application's own as a JSON object {"id": "<UUID>"}. A drop comes from outside the application
// as much as from it: anything but that object, small and under that type, is no record.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

class QMimeData;

namespace parlume {

struct FloatingWindowShareDrag {
    static inline const QString mimeType = QStringLiteral("application/x-fr.parlume.window-share");
    static constexpr qsizetype maximumPayloadBytes = 1024;

    QUuid id;

    bool operator==(const FloatingWindowShareDrag&) const = default;

    // {"id": "<UUID in upper case, with hyphens>"}.
    QByteArray encoded() const;
    // None for a payload over 1 KiB (not even parsed), one that is not a JSON object, or whose
    // "id" is missing or not the hyphenated text of a UUID; other members are ignored.
    static std::optional<FloatingWindowShareDrag> fromData(const QByteArray& data);
    // The record of a drop: only under the application's type.
    static std::optional<FloatingWindowShareDrag> fromMimeData(const QMimeData& mime);
    void writeTo(QMimeData& mime) const;
};

} // namespace parlume
