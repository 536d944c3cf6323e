#pragma once

// The drag that carries a built-in sticker from the drawer onto a message.

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

struct CatalogStickerDrag {
    static inline const QString mimeType = QStringLiteral("application/x-fr.parlume.catalog-sticker");

    // The sticker id a drop may take: only a drag that began in this process (the desktop lets any
    // program offer the same type), and only an id of the catalogue's form ("Sticker-", 9 to 64
    // bytes); none otherwise.
    static std::optional<QString> acceptedId(bool startedHere, QStringView id);
};

// Whether one of the drawer's stickers is being carried in this window. The bubbles make their
// drop areas only meanwhile: most rows never take a sticker, and a drag another program offers is
// refused anyway.
class CatalogStickerCarrying : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StickerDrag)
    QML_SINGLETON
    Q_PROPERTY(bool carrying READ carrying WRITE setCarrying NOTIFY carryingChanged)

public:
    using QObject::QObject;
    bool carrying() const { return carrying_; }
    void setCarrying(bool carrying)
    {
        if (carrying == carrying_) return;
        carrying_ = carrying;
        Q_EMIT carryingChanged();
    }

Q_SIGNALS:
    void carryingChanged();

private:
    bool carrying_ = false;
};

} // namespace zelvo
