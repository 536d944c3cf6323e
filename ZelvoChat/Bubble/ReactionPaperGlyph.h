#pragma once

// The paper sticker of one reaction: the emoji cut out with a cream paper border about 1.25 points
// wide. The border is the emoji drawn eight times around its place, every pixel those copies cover
// with an alpha of at least 0.1 turned into solid paper; the emoji goes over it. A sticker is drawn
// once per emoji, size, paper and tint, and kept.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ReactionPaperGlyph {
public:
    struct Tint {
        // Degrees of hue turn, saturation factor, brightness shift.
        int hue = 0;
        double saturation = 1;
        double brightness = 0;
        bool operator==(const Tint&) const = default;
    };
    struct Key {
        QString symbol;
        double size = 30;
        bool underneath = false;
        Tint tint;
        double scale = 1;
        bool operator==(const Key&) const = default;
    };

    static QColor paper(bool underneath)
    {
        return underneath ? QColor::fromRgbF(1, 0.91f, 0.76f) : QColor::fromRgbF(1, 0.98f, 0.94f);
    }
    static constexpr double alphaThreshold = 0.1;

    // The sticker, (size + 4) points square at `scale` device pixels a point; from the cache when
    // it was drawn before. Any thread.
    static QImage image(const Key& key);
    // Drawn afresh, without the cache.
    static QImage render(const Key& key);
    static void clearCache();
    static int cachedCount();
};

size_t qHash(const ReactionPaperGlyph::Key& key, size_t seed = 0);

// The sticker as an item of the view; hidden from accessibility.
class ReactionPaperItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY changed)
    Q_PROPERTY(double glyphSize READ glyphSize WRITE setGlyphSize NOTIFY changed)
    Q_PROPERTY(bool underneath READ underneath WRITE setUnderneath NOTIFY changed)
    Q_PROPERTY(int hue READ hue WRITE setHue NOTIFY changed)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY changed)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY changed)

public:
    explicit ReactionPaperItem(QQuickItem* parent = nullptr);

    QString symbol() const { return key_.symbol; }
    void setSymbol(const QString& symbol);
    double glyphSize() const { return key_.size; }
    void setGlyphSize(double size);
    bool underneath() const { return key_.underneath; }
    void setUnderneath(bool underneath);
    int hue() const { return key_.tint.hue; }
    void setHue(int hue);
    double saturation() const { return key_.tint.saturation; }
    void setSaturation(double saturation);
    double brightness() const { return key_.tint.brightness; }
    void setBrightness(double brightness);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void keyChanged();
    ReactionPaperGlyph::Key key_;
};

} // namespace zelvo
