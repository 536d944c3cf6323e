#pragma once

// The optional artwork: stickers' full drawings, alternative application icons, conversation
// wallpapers and sounds too large to ship, fetched on demand from the relay ("/artwork/" and the
// stored name) and checked by size and SHA-256 against the catalogues the application carries
// before any use. Files are kept in the artwork folder, named by digest and extension, so entries
// of any kind with the same file share it. At most one download runs per digest, and every
// caller that asks for it meanwhile gets the same outcome. GUI thread only.
//
// The views redraw on stickerRevisionChanged() and wallpaperRevisionChanged(). An artwork built
// without catalogues (the tests' stand-ins) has no file to fetch: a sticker's bytes are then its
// shipped preview.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/SharedTask.h"

namespace zelvo {

// Why artwork could not be had. Transport failures come as the request sender reports them.
class ArtworkError : public std::runtime_error {
public:
    enum class Kind {
        missingFile,       // no catalogue, or the name is not in it
        badServerResponse, // a status other than 200, or a body of another size than the entry's
        corruptFile,       // the right size, another digest
        writeFailed,       // the folder or the file could not be written
    };
    explicit ArtworkError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class OptionalArtwork : public QObject {
    Q_OBJECT

public:
    // One catalogue entry.
    struct Asset {
        // 64 lower-case hexadecimal digits, compared as text: upper-case digits never match.
        QString sha256;
        qint64 size = 0;
        // "png" when absent.
        std::optional<QString> fileExtension;

        bool operator==(const Asset&) const = default;
        // Exactly `size` bytes whose lower-case hexadecimal SHA-256 is `sha256`.
        bool matches(const QByteArray& bytes) const;
        // "<sha256>.<extension>"; none when the digest is not 64 hexadecimal digits or the
        // extension not 1 to 8 letters or digits, so that a catalogue never names a file elsewhere.
        std::optional<QString> storedName() const;
    };
    using Assets = std::map<QString, Asset>;
    // Stickers by full sticker id ("Sticker-Photo-36") and icons by name.
    struct Catalog {
        Assets stickers;
        Assets icons;
    };
    // Wallpapers and sounds by name.
    struct MobileCatalog {
        Assets wallpapers;
        Assets sounds;
    };
    // A catalogue's JSON: an object with both keys, each an object of entries with "sha256"
    // (string) and "size" (integer) and an optional "fileExtension" (string). None for anything
    // else.
    static std::optional<Catalog> readCatalog(const QByteArray& json);
    static std::optional<MobileCatalog> readMobileCatalog(const QByteArray& json);
    // The catalogues the application carries; none when missing or unreadable.
    static std::optional<Catalog> shippedCatalog();
    static std::optional<MobileCatalog> shippedMobileCatalog();
    // The artwork folder: $XDG_DATA_HOME/zelvochat/artwork.
    static QString defaultDirectory();

    struct Setup {
        QString directory;
        // The relay address the files are fetched from ("/artwork/" is appended).
        QUrl relay;
        std::optional<Catalog> catalog;
        std::optional<MobileCatalog> media;
    };

    // No catalogue, no folder: nothing to fetch.
    OptionalArtwork();
    explicit OptionalArtwork(Setup setup);
    // Running downloads are cancelled; their callers get CancelledError.
    ~OptionalArtwork() override;

    // The sticker's bytes: its checked file, else a fresh download, else the shipped preview.
    virtual QCoro::Task<QByteArray> stickerData(QString id);
    // The sticker's picture as lists show it, when the catalogue holds it already decoded; none
    // otherwise (the caller then draws its placeholder).
    virtual std::optional<QImage> stickerPreviewImage(const QString& id) const
    {
        Q_UNUSED(id);
        return std::nullopt;
    }
    // Downloads every catalogue sticker whose file is missing or fails its check, four at a time,
    // one run at a time; a run that brought any raises the sticker revision once.
    virtual QCoro::Task<void> prepareStickers();

    // The sticker's checked file on disk, without downloading.
    std::optional<QByteArray> downloadedStickerData(const QString& id);
    std::optional<QByteArray> downloadedIconData(const QString& name);
    QCoro::Task<QByteArray> iconData(QString name);
    bool offersWallpaper(const QString& name) const;
    std::optional<QString> downloadedWallpaperFile(const QString& name);
    // The wallpaper's file, downloaded when needed (the wallpaper revision then rises).
    QCoro::Task<QString> wallpaperFile(QString name);
    bool offersSound(const QString& name) const;
    std::optional<QString> downloadedSoundFile(const QString& name);
    QCoro::Task<QString> soundFile(QString name);

    // The checked bytes of an entry, downloaded when needed; ArtworkError::missingFile for none.
    QCoro::Task<QByteArray> data(std::optional<Asset> asset);
    // The entry's checked file, downloaded when needed.
    QCoro::Task<QString> ensureFile(std::optional<Asset> asset);
    // The entry's file when it is on disk and passes its check; a file checked in full once this
    // run is then trusted while its size holds.
    std::optional<QString> downloadedFile(const Asset& asset);
    bool needsDownload(const Asset& asset);
    // Where the entry's file is kept; none for an entry that names no file of the folder.
    std::optional<QString> filePath(const Asset& asset) const;

    // Artwork comes from the account's relay once one is configured; the digests still decide.
    void setRelay(const QUrl& relay) { relay_ = relay; }
    QUrl relay() const { return relay_; }
    const std::optional<Catalog>& catalog() const { return catalog_; }
    const std::optional<MobileCatalog>& media() const { return media_; }
    const QString& directory() const { return directory_; }
    int stickerRevision() const { return stickerRevision_; }
    int wallpaperRevision() const { return wallpaperRevision_; }
    const std::set<QString>& checked() const { return checked_; }
    bool preparing() const { return preparing_; }
    std::size_t runningDownloads() const { return requests_.size(); }

    // The application's catalogue, or none while it has not registered itself.
    static OptionalArtwork* shared() { return shared_; }
    static void setShared(OptionalArtwork* artwork) { shared_ = artwork; }

Q_SIGNALS:
    void stickerRevisionChanged();
    void wallpaperRevisionChanged();

protected:
    void raiseStickerRevision();

private:
    std::optional<Asset> stickerAsset(const QString& id) const;
    // Check A: the file's bytes when they pass.
    std::optional<QByteArray> checkedBytes(const std::optional<Asset>& asset);
    QCoro::Task<QByteArray> download(Asset asset, parlume::CancellationToken token);
    QCoro::Task<int> prepareSome(std::vector<Asset> assets, std::size_t first, std::size_t step);

    QString directory_;
    QUrl relay_;
    std::optional<Catalog> catalog_;
    std::optional<MobileCatalog> media_;
    int stickerRevision_ = 0;
    int wallpaperRevision_ = 0;
    std::set<QString> checked_;
    std::map<QString, parlume::SharedTask<QByteArray>> requests_;
    bool preparing_ = false;
    parlume::CancellationSource lifetime_;

    static inline OptionalArtwork* shared_ = nullptr;
};

} // namespace zelvo
