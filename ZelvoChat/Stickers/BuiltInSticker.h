#pragma once

// The fixed library of picture stickers: each sticker's id suffix and French title. A sticker's id
// is "Sticker-" followed by the suffix ("Sticker-Photo-36"); the same id names it in the artwork
// catalogue, in message content and in the inline sticker table.

#include <QString>

#include <array>

namespace zelvo {

struct BuiltInSticker {
    struct Row {
        const char* suffix;
        const char* title; // UTF-8
    };

    static constexpr std::size_t tableSize = 56;

    // The 56 rows in library order: five drawings, then Photo-01 to Photo-51.
    static const std::array<Row, tableSize>& table();

    static QString id(const Row& row) { return QStringLiteral("Sticker-") + QString::fromLatin1(row.suffix); }
};

} // namespace zelvo
