#pragma once

// The catalogue stickers' files in the artwork folder: whether each must be downloaded again (its
// file missing, unreadable, of another size or failing its SHA-256), and the preparation that
// downloads those, one run at a time, and tells the views to draw them again. Until a catalogue is
// loaded there is nothing to prepare. GUI thread only.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

struct CatalogStickerEntry {
    QString id;
    // The file's SHA-256 in hexadecimal, its size in bytes and its extension ("png"), if any.
    QString sha256;
    qint64 size = 0;
    std::optional<QString> extension;
};

class StickerCatalogueFiles {
public:
    // Downloads the entries into the folder; answers how many arrived.
    using Download = std::function<QCoro::Task<int>(std::vector<CatalogStickerEntry>)>;

    explicit StickerCatalogueFiles(QString folder) : folder_(std::move(folder)) {}

    // The entry's file in the artwork folder; none for an id that is no sticker id or an extension
    // that is no plain word, so that a catalogue never names a file elsewhere.
    std::optional<QString> path(const CatalogStickerEntry& entry) const;
    // A file already checked in full is trusted while its size on disk is the asset's; any other
    // is read and checked again, and kept as checked when it passes.
    bool stickerNeedsDownload(const CatalogStickerEntry& entry);
    // Downloads what the catalogue (none: not loaded) needs; nothing while a run is on its way. A
    // run that brought at least one sticker raises the revision.
    QCoro::Task<void> prepareStickers(std::optional<std::vector<CatalogStickerEntry>> catalogue, Download download);

    const std::set<QString>& checked() const { return checked_; }
    bool preparing() const { return preparing_; }
    int stickerRevision() const { return revision_; }

private:
    QString folder_;
    std::set<QString> checked_;
    bool preparing_ = false;
    int revision_ = 0;
};

} // namespace zelvo
