#pragma once

// What the bubble shows of the stickers written inside a message: the text left in the bubble
// and the one or two stickers that hang beside it, each as the address of its picture and its
// name, and how a hanging sticker leans as the transcript scrolls.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class OptionalArtwork;

struct BubbleStickerEdges {
    Q_GADGET
    QML_VALUE_TYPE(bubbleStickerEdges)
    // Whether any sticker hangs beside the bubble; otherwise the bubble shows the text unchanged.
    Q_PROPERTY(bool split MEMBER split)
    Q_PROPERTY(QString text MEMBER text)
    // Empty where no sticker hangs on that side.
    Q_PROPERTY(QString leadingSource MEMBER leadingSource)
    Q_PROPERTY(QString leadingName MEMBER leadingName)
    Q_PROPERTY(QString trailingSource MEMBER trailingSource)
    Q_PROPERTY(QString trailingName MEMBER trailingName)

public:
    bool split = false;
    QString text;
    QString leadingSource;
    QString leadingName;
    QString trailingSource;
    QString trailingName;

    bool operator==(const BubbleStickerEdges&) const = default;

    static BubbleStickerEdges of(const QString& text, const OptionalArtwork* artwork);
};

// The views' door to the edges, redrawn when new sticker pictures arrive.
class InlineStickerEdges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Rises with the catalogue's sticker revision: bindings that pass it read the edges again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(int side READ side CONSTANT)

public:
    explicit InlineStickerEdges(QObject* parent = nullptr);

    int revision() const;
    int side() const;
    // `revision` is only there for the binding to follow it.
    Q_INVOKABLE zelvo::BubbleStickerEdges of(const QString& text, int revision) const;

Q_SIGNALS:
    void revisionChanged();
};

// A sticker's lean as the transcript scrolls: from −1 (its middle at the top of the viewport or
// above) through 0 (in the middle) to 1 (at the bottom or below), in steps of 1/80, so that a
// sticker crossing the viewport is drawn again at most 160 times however finely it scrolls. It
// turns by 1.6° and moves 8 points across and 3 points up per unit.
class StickerMotionEffect : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double degrees READ degrees CONSTANT)
    Q_PROPERTY(double across READ across CONSTANT)
    Q_PROPERTY(double up READ up CONSTANT)

public:
    static constexpr double steps = 80;

    using QObject::QObject;
    // The middle of the sticker `y` points below the top of a viewport `height` points tall; 0
    // when either is not a usable number (outside any viewport).
    Q_INVOKABLE static double displacement(double y, double height);
    // A place from −1 to 1 (or past) on the steps: below −1 is −1, past 1 is 1, the rest rounded
    // to the nearest 1/80, halves away from zero.
    static double stepped(double v);
    double degrees() const { return 1.6; }
    double across() const { return 8; }
    double up() const { return -3; }
};

} // namespace zelvo
