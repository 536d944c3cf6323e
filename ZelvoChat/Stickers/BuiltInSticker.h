#pragma once

// The fixed library of picture stickers: each sticker's id suffix and French title. A sticker's id
// is "Sticker-" followed by the suffix ("Sticker-Photo-36"); the same id names it in the artwork
// catalogue, in message content and in the inline sticker table. Every sticker ships a preview
// picture drawn for the application (resources/stickers, ":/zelvochat/stickers/<id>.svg").

#include "ParlumeCore/Codec/Json.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

// A name given to a library sticker in place of its table title, with search words the library
// carries (read by nothing yet). The table ships as ":/zelvochat/StickerLabels.json", an object
// from sticker id to {"name", "keywords"}; when it is missing, or any label lacks a key, no label
// applies.
struct StickerLibraryLabel {
    QString name;
    QStringList keywords;

    bool operator==(const StickerLibraryLabel&) const = default;

    static std::map<QString, StickerLibraryLabel> read(const QByteArray& json);
    // The shipped table, read once.
    static const std::map<QString, StickerLibraryLabel>& labels();
};

struct BuiltInSticker {
    struct Row {
        const char* suffix;
        const char* title; // UTF-8
    };

    static constexpr std::size_t tableSize = 56;
    // The largest side, in pixels, of a sticker picture as the views draw it.
    static constexpr int pictureSize = 512;
    // The setting that keeps, per account, every catalogue sticker it used, most recent first.
    static inline const QString recencyKey = QStringLiteral("conversation.sticker-recency");

    // The 56 rows in library order: five drawings, then Photo-01 to Photo-51.
    static const std::array<Row, tableSize>& table();

    static QString id(const Row& row) { return QStringLiteral("Sticker-") + QString::fromLatin1(row.suffix); }
    static QString title(const Row& row) { return QString::fromUtf8(row.title); }
    // The title the library shows: the label's name where one is given, else the table title.
    static QString libraryTitle(const Row& row);
    // The row with this id (compared as text), or null.
    static const Row* find(QStringView id);
    // The shipped preview's resource path.
    static QString previewPath(const Row& row) { return QStringLiteral(":/zelvochat/stickers/") + id(row) + ".svg"; }
    // The preview drawn at most `pixels` on its longer side; null for an unknown id. Thread-safe.
    static QImage previewImage(QStringView id, int pixels = pictureSize);
    // The sticker's bytes as a draft carries them: the preview as PNG; empty for an unknown id.
    static QByteArray data(QStringView id);

    // The library with the account's recent stickers first, in their order (each once, unknown
    // ids skipped), then the others in library order. Without an account, or when the recency
    // value is no object holding a non-empty list for the account, the library order.
    static std::vector<const Row*> ordered(const std::optional<QUuid>& account, const parlume::Json& recency);
    // The recency value with `id` moved to the front of the account's list; every other id it
    // held stays, in its order, those no longer in the library included.
    static parlume::Json recordingRecent(parlume::Json recency, const QUuid& account, const QString& id);
};

} // namespace zelvo
