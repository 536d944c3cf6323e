#pragma once

// How a bubble draws its attachment as a sticker: whether it is an image sticker, the size and
// turn of its placement (or its picture fitted within 144 × 144), and the « Autocollant » label
// shown when a catalogue sticker's artwork is not there. Owned by the bubble's model, which it
// reads; it tells its changes with the model's. Main thread.

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class AttachmentBubbleModel;

class AttachmentStickerLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by an attachment bubble")
    // An image sticker: drawn at its placement's size and turn, or within 144 × 144, unframed.
    Q_PROPERTY(bool isSticker READ isSticker NOTIFY changed)
    Q_PROPERTY(QSizeF size READ size NOTIFY changed)
    Q_PROPERTY(double rotation READ rotation NOTIFY changed)
    // A catalogue sticker whose artwork is not there shows its label in place of the picture.
    Q_PROPERTY(bool showsLabel READ showsLabel NOTIFY changed)
    Q_PROPERTY(QString labelText READ labelText CONSTANT)

public:
    static constexpr double box = 144;
    static inline const QString label = QStringLiteral("Autocollant");

    explicit AttachmentStickerLook(const AttachmentBubbleModel& bubble, QObject* parent = nullptr);

    bool isSticker() const;
    QSizeF size() const;
    double rotation() const;
    bool showsLabel() const;
    QString labelText() const { return label; }

Q_SIGNALS:
    void changed();

private:
    const AttachmentBubbleModel& bubble_;
};

} // namespace zelvo
