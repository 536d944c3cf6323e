#pragma once

// The small picture of a sticker at the end of a conversation row's line. A catalogue sticker is
// drawn from the artwork catalogue at once. A sticker that travelled as an encrypted file is taken
// from the attachment preview cache, else, while the user lets files download by themselves,
// fetched through the conversation's client and decoded off the main thread as any peer picture
// is (a fixed list of formats, an allocation limit, 104 pixels at most). Until then, or when
// nothing loads, the row's placeholder stays. Every failure is silent.
//
// A loaded picture is kept with the request it was loaded for and shown only while that request
// is still the item's current one: a result that comes back after the row was given another
// message never shows on it.

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class AttachmentPreviewCache;
class OptionalArtwork;

// What a row hands its thumbnail: the catalogue sticker, else the sticker's file and where to
// fetch it from.
struct InboxSticker {
    Q_GADGET
    QML_VALUE_TYPE(inboxSticker)
    // What the row shows while no picture is there; empty when the line has no sticker.
    Q_PROPERTY(QString placeholder MEMBER placeholder)

public:
    // A catalogue sticker's id; it takes precedence over the file.
    QString bundled;
    std::optional<parlume::MessageFile> file;
    QUuid message;
    // Whole seconds since 1970.
    std::optional<std::int64_t> expires;
    std::optional<parlume::RelayConfiguration> configuration;
    // The group, for a group conversation.
    std::optional<QUuid> group;
    QString placeholder;

    bool operator==(const InboxSticker&) const = default;
};

// The services every thumbnail of a list shares, and the automatic-download setting they follow.
class InboxStickerLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the sidebar's model")

public:
    struct Request {
        parlume::MessageFile file;
        QUuid id;
        std::optional<QDateTime> expiry;
        std::optional<parlume::RelayConfiguration> configuration;
        std::optional<QUuid> group;
        bool automatic = false;

        bool operator==(const Request&) const = default;
    };

    using Download = std::function<QCoro::Task<parlume::AttachmentBytes>(Request, parlume::CancellationToken)>;

    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> now;
        parlume::SettingsStore* settings = nullptr;
        // The shared ones when null.
        OptionalArtwork* artwork = nullptr;
        AttachmentPreviewCache* cache = nullptr;
        // The file's decrypted bytes; through the conversation's relay client when empty.
        Download download;
    };

    static constexpr int maximumPixelSize = 104;

    explicit InboxStickerLoader(Environment environment, QObject* parent = nullptr);

    bool automaticDownloads() const;
    QDateTime now() const { return environment_.now(); }
    OptionalArtwork* artwork() const;
    AttachmentPreviewCache& cache() const;
    QCoro::Task<parlume::AttachmentBytes> download(Request request, parlume::CancellationToken token) const;

Q_SIGNALS:
    void automaticDownloadsChanged();

private:
    Environment environment_;
};

class InboxStickerThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::InboxStickerLoader* loader READ loader WRITE setLoader NOTIFY loaderChanged)
    Q_PROPERTY(zelvo::InboxSticker sticker READ sticker WRITE setSticker NOTIFY stickerChanged)
    // A picture is drawn; the caller shows its placeholder otherwise.
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit InboxStickerThumbnail(QQuickItem* parent = nullptr);
    ~InboxStickerThumbnail() override;

    InboxStickerLoader* loader() const { return loader_; }
    void setLoader(InboxStickerLoader* loader);
    const InboxSticker& sticker() const { return sticker_; }
    void setSticker(const InboxSticker& sticker);

    // The picture shown now: the catalogue's, else the one loaded for the current request.
    std::optional<QImage> image() const;
    bool hasImage() const { return image().has_value(); }
    // None for a catalogue sticker or a line without sticker.
    std::optional<InboxStickerLoader::Request> request() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void loaderChanged();
    void stickerChanged();
    void imageChanged();

private:
    struct Loaded {
        InboxStickerLoader::Request request;
        QImage image;
    };

    // Restarts the loading when the request changed.
    void evaluate();
    void setLoaded(std::optional<Loaded> loaded);
    static QCoro::Task<void> load(InboxStickerThumbnail* item, InboxStickerLoader::Request request,
                                  parlume::CancellationToken token);

    InboxStickerLoader* loader_ = nullptr;
    QMetaObject::Connection settingConnection_;
    InboxSticker sticker_;
    std::optional<Loaded> loaded_;
    // The request the running task loads for.
    std::optional<std::optional<InboxStickerLoader::Request>> running_;
    std::optional<parlume::CancellationSource> task_;
};

} // namespace zelvo
