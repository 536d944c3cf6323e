#pragma once

// The paper sticker of one reaction: the emoji cut out with a cream paper border about 1.25 points
// wide. The border is the emoji drawn eight times around its place, every pixel those copies cover
// with an alpha of at least 0.1 turned into solid paper; the emoji goes over it. A sticker is drawn
// once per emoji, size, paper and tint, and kept.

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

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

// The stickers as the views load them, "image://reactionpaper/" and a sticker's key: one picture
// per key, shared by every view that shows it, drawn at twice the point size.
class ReactionPaperProvider : public QQuickImageProvider {
public:
    static inline const QString name = QStringLiteral("reactionpaper");
    static constexpr double scale = 2;

    ReactionPaperProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The address of a sticker, and the key it names back (none: not a sticker's).
    static QString source(const ReactionPaperGlyph::Key& key);
    static std::optional<ReactionPaperGlyph::Key> key(const QString& id);
};

// What the views ask for a sticker; making it gives their engine the provider.
class ReactionPapers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Made only through create(), which gives the engine its provider first.
    explicit ReactionPapers(QObject* parent) : QObject(parent) {}
    static ReactionPapers* create(QQmlEngine* engine, QJSEngine*);

    Q_INVOKABLE QString source(const QString& symbol, double size, bool underneath = false, int hue = 0,
                               double saturation = 1, double brightness = 0) const;
};

} // namespace zelvo
