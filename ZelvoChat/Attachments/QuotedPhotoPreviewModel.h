#pragma once

// The small picture of a quoted photo, in the excerpt of a reply: the bubble's cached preview when
// there is one, else a thumbnail of 110 pixels made off the GUI thread from a download, which is
// not kept in the cache. An expired photo, a failed download or bytes that are no picture leave the
// placeholder. It loads while on screen; leaving the screen drops what a load would bring.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"

namespace zelvo {

class AttachmentBubbleStore;

struct QuotedPhotoInput {
    QUuid id;
    parlume::MessageFile file;
    std::optional<QDateTime> expiresAt;

    bool operator==(const QuotedPhotoInput&) const = default;
};

class QuotedPhotoPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the attachment store")
    // The thumbnail ("image://attachments/…"); empty: the placeholder symbol.
    Q_PROPERTY(QUrl preview READ preview NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

public:
    static constexpr int thumbnailPixelSize = 110;
    static inline const QString accessibleText = QStringLiteral("Aperçu de la photo citée");

    QuotedPhotoPreviewModel(AttachmentBubbleStore& store, QString key, QObject* parent);
    ~QuotedPhotoPreviewModel() override;

    void setInput(QuotedPhotoInput input);
    QUrl preview() const { return published_->url(); }
    bool hasPreview() const { return !preview().isEmpty(); }
    QString accessibleName() const { return accessibleText; }
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    // The store's source of bytes changed: the load from the old one stops; resume loads anew.
    void sourceChanged();
    void resume();
    const std::optional<QImage>& image() const { return image_; }

Q_SIGNALS:
    void changed();
    void visibleChanged();

private:
    void restart();
    void show(std::optional<QImage> image);
    QCoro::Task<void> load(parlume::CancellationToken token);

    AttachmentBubbleStore& store_;
    QString key_;
    QuotedPhotoInput input_;
    bool visible_ = false;
    std::optional<QImage> image_;
    std::unique_ptr<PublishedImage> published_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> load_;
};

} // namespace zelvo
