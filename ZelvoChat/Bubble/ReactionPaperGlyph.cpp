/*
 * Draws an emoji as a paper sticker, with a solid border around the symbol, and serves it to QML
 * as an image. ReactionPapers writes every parameter but the scale into an address; the image
 * provider reads it back into a key, and the key is looked up in a shared cache or rendered on a
 * miss. The cache has one lock, held only around the table and not while drawing. An address that
 * does not parse, or whose size or symbol is out of bounds, gives a null image.
 */
#include "ZelvoChat/Bubble/ReactionPaperGlyph.h"

#include <QFont>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

struct Offset {
    double x;
    double y;
};
// The diagonal shifts of 0.9 reach about 1.27, close to the 1.25 of the straight ones, so the
// border is nearly even all round.
constexpr std::array<Offset, 8> outline{
    {{-1.25, 0}, {1.25, 0}, {0, -1.25}, {0, 1.25}, {-0.9, -0.9}, {0.9, -0.9}, {-0.9, 0.9}, {0.9, 0.9}}};

// The cache is bounded: past this many stickers it starts again.
constexpr int cacheLimit = 600;

// Guards each use of the table below, since Qt may request images from several threads.
QMutex cacheLock;
QHash<ReactionPaperGlyph::Key, QImage>& cache()
{
    static QHash<ReactionPaperGlyph::Key, QImage> stickers;
    return stickers;
}

QFont emojiFont(double size)
{
    QFont font;
    // The colour emoji font first, the system's fonts for anything it lacks.
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.defaultFamily()});
    // QFont accepts only pixel sizes above zero, and a size under half a pixel would round to
    // zero.
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& box, Offset offset)
{
    painter.drawText(box.translated(offset.x, offset.y), Qt::AlignCenter, symbol);
}

void applyTint(QImage& image, const ReactionPaperGlyph::Tint& tint)
{
    if (tint == ReactionPaperGlyph::Tint{}) return;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            // A fully transparent pixel has no colour to recover.
            if (alpha == 0) continue;
            // Premultiplied: back to plain colour, turned, then premultiplied again.
            QColor colour = QColor::fromRgba(qUnpremultiply(line[x]));
            float h, s, v, a;
            colour.getHsvF(&h, &s, &v, &a);
            // Grey has a hue of -1 and is not turned. The added 1 keeps the sum positive for turns
            // back of up to a full circle: 350° turned by 20° ends at 10°.
            if (h >= 0) h = std::fmod(h + float(tint.hue) / 360.0f + 1.0f, 1.0f);
            s = std::clamp(s * float(tint.saturation), 0.0f, 1.0f);
            v = std::clamp(v + float(tint.brightness), 0.0f, 1.0f);
            colour.setHsvF(h < 0 ? 0 : h, s, v, a);
            line[x] = qPremultiply(colour.rgba());
        }
    }
}

} // namespace

size_t qHash(const ReactionPaperGlyph::Key& key, size_t seed)
{
    // Numbers are rounded for the hash only. Keys with equal fields still hash alike; sizes 20 and
    // 20.05 share a hash and are told apart by comparison.
    return qHashMulti(seed, key.symbol, qRound(key.size * 8), key.underneath, key.tint.hue,
                      qRound(key.tint.saturation * 1000), qRound(key.tint.brightness * 1000), qRound(key.scale * 100));
}

QImage ReactionPaperGlyph::render(const Key& key)
{
    // Leaves 2 units on each side, room for the border's shifts. Size 20 at scale 2 gives a side
    // of 24 and an image of 48 pixels.
    const double side = key.size + 4;
    const int pixels = std::max(1, int(std::ceil(side * key.scale)));
    const QRectF box(0, 0, side, side);

    // The border: the symbol's eight shifted copies, kept where they cover enough.
    QImage border(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    border.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are edited directly below.
        QPainter painter(&border);
        painter.scale(key.scale, key.scale);
        painter.setFont(emojiFont(key.size));
        painter.setPen(Qt::black);
        for (const Offset& offset : outline)
            drawSymbol(painter, key.symbol, box, offset);
    }
    // Written as is into a premultiplied image, so the paper colour has to be opaque.
    const QRgb solid = paper(key.underneath).rgba();
    const int threshold = int(std::ceil(alphaThreshold * 255));
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(border.scanLine(y));
        for (int x = 0; x < pixels; ++x)
            line[x] = qAlpha(line[x]) >= threshold ? solid : 0;
    }

    // The symbol over it.
    {
        QPainter painter(&border);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(key.scale, key.scale);
        painter.setFont(emojiFont(key.size));
        painter.setPen(Qt::black);
        drawSymbol(painter, key.symbol, box, {0, 0});
    }
    // Done last, so the paper border takes the tint along with the symbol.
    applyTint(border, key.tint);
    // Set only after the painting: a painter on an image with a pixel ratio scales by itself, and
    // the explicit scale above would then count twice.
    border.setDevicePixelRatio(key.scale);
    return border;
}

QImage ReactionPaperGlyph::image(const Key& key)
{
    {
        const QMutexLocker locked(&cacheLock);
        if (const auto found = cache().constFind(key); found != cache().constEnd()) return *found;
    }
    // Drawn with the lock released, so a slow sticker does not hold up the others. Two threads may
    // draw the same key at once; the second insert then replaces the first with an equal picture.
    QImage drawn = render(key);
    const QMutexLocker locked(&cacheLock);
    // At 600 stickers the table is emptied and then holds just this one. Images already handed out
    // stay valid, as QImage shares its data by reference count.
    if (cache().size() >= cacheLimit) cache().clear();
    cache().insert(key, drawn);
    return drawn;
}

void ReactionPaperGlyph::clearCache()
{
    const QMutexLocker locked(&cacheLock);
    cache().clear();
}

int ReactionPaperGlyph::cachedCount()
{
    const QMutexLocker locked(&cacheLock);
    return int(cache().size());
}

QImage ReactionPaperProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const auto named = key(id);
    if (!named) return {};
    QImage sticker = ReactionPaperGlyph::image(*named);
    if (requestedSize.isValid() && requestedSize != sticker.size())
        sticker = sticker.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size) *size = sticker.size();
    return sticker;
}

QString ReactionPaperProvider::source(const ReactionPaperGlyph::Key& key)
{
    // Size 20, underneath, hue 0, saturation 1 and brightness 0 give "20/1/0/1/0/" before the
    // symbol. The symbol must be filled in last: its encoded form contains percent signs, which a
    // later arg() could take for markers.
    return QStringLiteral("image://%1/%2/%3/%4/%5/%6/%7")
        .arg(name)
        .arg(key.size)
        .arg(key.underneath ? 1 : 0)
        .arg(key.tint.hue)
        .arg(key.tint.saturation)
        .arg(key.tint.brightness)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(key.symbol)));
}

std::optional<ReactionPaperGlyph::Key> ReactionPaperProvider::key(const QString& id)
{
    const QStringList parts = id.split(u'/');
    // The parts must keep the order in which source() writes them, with the symbol sixth.
    if (parts.size() != 6) return std::nullopt;
    bool ok[5] = {};
    ReactionPaperGlyph::Key key;
    key.size = parts[0].toDouble(&ok[0]);
    key.underneath = parts[1].toInt(&ok[1]) == 1;
    key.tint.hue = parts[2].toInt(&ok[2]);
    key.tint.saturation = parts[3].toDouble(&ok[3]);
    key.tint.brightness = parts[4].toDouble(&ok[4]);
    // The views hand the address decoded, a direct caller may not.
    key.symbol = QUrl::fromPercentEncoding(parts[5].toUtf8());
    // The scale is not part of the address; each sticker served this way has the provider's fixed
    // one.
    key.scale = scale;
    // A sticker is a small emoji: anything else in the address draws nothing.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || key.size <= 0 || key.size > 64 ||
        key.symbol.isEmpty() || key.symbol.size() > 32)
        return std::nullopt;
    return key;
}

ReactionPapers* ReactionPapers::create(QQmlEngine* engine, QJSEngine*)
{
    // The engine owns the provider once it is added. The check keeps one already registered under
    // this name.
    if (!engine->imageProvider(ReactionPaperProvider::name))
        engine->addImageProvider(ReactionPaperProvider::name, new ReactionPaperProvider);
    return new ReactionPapers(nullptr);
}

QString ReactionPapers::source(const QString& symbol, double size, bool underneath, int hue, double saturation,
                               double brightness) const
{
    return ReactionPaperProvider::source({.symbol = symbol,
                                          .size = size,
                                          .underneath = underneath,
                                          .tint = {hue, saturation, brightness},
                                          .scale = ReactionPaperProvider::scale});
}

} // namespace zelvo

#include "moc_ReactionPaperGlyph.cpp"
