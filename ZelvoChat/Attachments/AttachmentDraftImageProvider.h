#pragma once

// The pictures of attachment drafts for the views, as "image://attachmentdrafts/<draft id>": a
// screen that shows drafts lends their bytes here for as long as it shows them, and the views'
// loader thread decodes each at the size its Image asks for (its sourceSize), with the guards of
// thumbnailImage. Bytes that are not a picture give an empty image: the view keeps the kind's
// symbol it draws underneath.

#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"

#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>
#include <QUrl>
#include <QUuid>

namespace zelvo {

// The symbol of a draft's kind: "photo", "film", "doc", "waveform".
QUrl draftKindIcon(parlume::MessageFile::Kind kind);

// Thread-safe: screens lend and take back on the main thread, the loader thread reads.
class AttachmentDraftPictures {
public:
    static AttachmentDraftPictures& shared();

    // The address of the draft's picture.
    QUrl lend(const QUuid& id, const parlume::AttachmentBytes& bytes);
    void takeBack(const QUuid& id);
    std::optional<parlume::AttachmentBytes> bytes(const QUuid& id) const;

private:
    mutable QMutex mutex_;
    // A draft shown by two screens at once is lent twice and stays until both took it back.
    QHash<QUuid, std::pair<parlume::AttachmentBytes, int>> pictures_;
};

class AttachmentDraftImageProvider : public QQuickImageProvider {
public:
    static inline const QString providerName = QStringLiteral("attachmentdrafts");
    // The size decoded when the view asks for none.
    static constexpr int defaultPixels = 1280;

    AttachmentDraftImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace zelvo
