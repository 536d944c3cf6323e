#pragma once

// The artwork catalogue as the conversation sees it: the bytes of a catalogue sticker, which only
// its id travels with. The catalogue itself (downloads, the shipped previews) fills this in; until
// it does, no sticker has bytes. GUI thread only.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace zelvo {

class OptionalArtwork {
public:
    virtual ~OptionalArtwork() = default;

    // The sticker's bytes: the downloaded artwork, else a fresh download, else the shipped preview.
    virtual QCoro::Task<QByteArray> stickerData(QString id) = 0;
    // The sticker's picture as lists show it, when the catalogue holds it already decoded; none
    // otherwise (the caller then draws its placeholder).
    virtual std::optional<QImage> stickerPreviewImage(const QString& id) const
    {
        Q_UNUSED(id);
        return std::nullopt;
    }

    // Downloads the catalogue stickers whose files are missing or fail their check, one run at a
    // time; the sticker tab asks it each time it shows.
    virtual QCoro::Task<void> prepareStickers() { co_return; }

    // The application's catalogue, or none while it has not registered itself.
    static OptionalArtwork* shared() { return shared_; }
    static void setShared(OptionalArtwork* artwork) { shared_ = artwork; }

private:
    static inline OptionalArtwork* shared_ = nullptr;
};

} // namespace zelvo
