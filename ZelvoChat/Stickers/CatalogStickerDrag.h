#pragma once

// The drag that carries a built-in sticker from the drawer onto a message.

#include <QString>
#include <QStringView>

#include <optional>

namespace zelvo {

struct CatalogStickerDrag {
    static inline const QString mimeType = QStringLiteral("application/x-fr.parlume.catalog-sticker");

    // The sticker id a drop may take: only a drag that began in this process (the desktop lets any
    // program offer the same type), and only an id of the catalogue's form ("Sticker-", 9 to 64
    // bytes); none otherwise.
    static std::optional<QString> acceptedId(bool startedHere, QStringView id);
};

} // namespace zelvo
