#pragma once

// The avatars of the sidebar's rows, served to the views as "image://avatars/<id>": the rows hand
// the bytes a peer published to the shared picture list, and the views' loader thread decodes
// them safely (decodePeerPicture) into a round picture. A picture that does not decode is drawn
// transparent, so the letters under it stay as the placeholder.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace zelvo {

// Thread-safe: the rows write on the main thread, the loader thread reads.
class AvatarPictures {
public:
    // The address of the conversation's picture, which changes with its bytes; empty without.
    QUrl put(const QUuid& id, const QByteArray& bytes);
    QByteArray bytes(const QString& key) const;

private:
    mutable QMutex mutex_;
    QHash<QString, QByteArray> pictures_;
    // Each conversation's current key: a new picture takes the place of the old one.
    QHash<QUuid, QString> keyOf_;
};

class AvatarImageProvider : public QQuickImageProvider {
public:
    static inline const QString name = QStringLiteral("avatars");

    explicit AvatarImageProvider(std::shared_ptr<AvatarPictures> pictures);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<AvatarPictures> pictures_;
};

} // namespace zelvo
