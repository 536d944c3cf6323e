#pragma once

// The picture of a sticker whose bytes came from a peer, and the drag that carries a built-in
// sticker inside the window.
//
// A peer's bytes are decoded only in one of a few still-image formats, and only when the picture
// the decoder would allocate stays under a fixed budget: a small file announcing a huge picture is
// refused before anything is allocated. Decoding blocks: run it off the GUI thread.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace zelvo {

struct StickerPicture {
    // The formats a peer's sticker may use.
    static constexpr std::array<const char*, 4> formats{"png", "jpeg", "webp", "gif"};
    // The largest picture a decoder may allocate, in bytes of 32-bit pixels (24 MiB).
    static constexpr qint64 allocationLimit = qint64(24) << 20;
    static inline const QString undecodableText = QStringLiteral("Impossible d’afficher l’autocollant.");

    // The picture at most `pixels` on its longer side; none for bytes of another format, a
    // picture over the budget, or bytes that do not decode.
    static std::optional<QImage> decode(const QByteArray& bytes, int pixels = 512);
};

// The drag of a built-in sticker out of the drawer onto a message.
struct CatalogStickerDrag {
    static inline const QString mimeType = QStringLiteral("application/x-fr.parlume.catalog-sticker");

    // The sticker id a drop may take: only a drag that began in this process (the desktop lets any
    // program offer the same type), and only an id of the catalogue's form ("Sticker-", 9 to 64
    // bytes); none otherwise.
    static std::optional<QString> acceptedId(bool startedHere, QStringView id);
};

} // namespace zelvo
