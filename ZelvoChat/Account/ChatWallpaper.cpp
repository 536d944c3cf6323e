#include "ZelvoChat/Account/ChatWallpaper.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace zelvo {

using parlume::MessagingError;

namespace {

[[noreturn]] void invalidFile()
{
    throw MessagingError(MessagingError::Case::invalidFile);
}

// The photos built into the application, after the catalogue's presets, and their pictures.
struct BuiltInPhoto {
    const char16_t* id;
    const char16_t* name;
    const char16_t* asset;
};
constexpr BuiltInPhoto builtInPhotos[] = {
    {u"mountains", u"Montagnes brumeuses", u"ChatMountains"},
    {u"coast", u"Côte volcanique", u"ChatCoast"},
    {u"foliage", u"Feuillage tropical", u"ChatFoliage"},
};

parlume::Json readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return parlume::Json::parse(file.readAll().toStdString(), nullptr, false);
}

void readCatalogueFile(const QString& path, std::vector<ChatWallpaper>& presets)
{
    const auto catalogue = readJson(path);
    if (!catalogue.is_array()) return;
    for (const auto& entry : catalogue) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
        ChatWallpaper wallpaper;
        wallpaper.id = QString::fromStdString(entry["id"].get<std::string>());
        wallpaper.name = QString::fromStdString(entry.value("name", std::string()));
        for (const auto& color : entry.value("colors", parlume::Json::array())) {
            if (color.is_string()) wallpaper.colors.append(QString::fromStdString(color.get<std::string>()));
        }
        wallpaper.pattern = QString::fromStdString(entry.value("pattern", std::string()));
        wallpaper.tile = entry.value("tile", 0);
        for (const auto& color : entry.value("surface", parlume::Json::array())) {
            if (color.is_string()) wallpaper.surface.append(QString::fromStdString(color.get<std::string>()));
        }
        if (const auto colors = entry.find("bubbleColors"); colors != entry.end() && colors->is_object()) {
            try {
                wallpaper.bubbleColors = colors->get<ChatBubbleColors>();
            } catch (const std::exception&) {
                // A preset whose colours do not read is shown with the default ones.
            }
        }
        presets.push_back(std::move(wallpaper));
    }
}

} // namespace

const std::vector<ChatWallpaper>& ChatWallpaper::presets()
{
    static const std::vector<ChatWallpaper> presets = readCatalogue(
        QStringLiteral(":/zelvochat/wallpapers"), QStringLiteral(":/zelvochat/ConversationPalettes.json"));
    return presets;
}

std::vector<ChatWallpaper> ChatWallpaper::readCatalogue(const QString& folder, const QString& palettes)
{
    std::vector<ChatWallpaper> presets;
    readCatalogueFile(folder + QStringLiteral("/WallpaperPresets/catalog.json"), presets);
    readCatalogueFile(folder + QStringLiteral("/WallpaperPresets/KOR/catalog.json"), presets);
    const auto colours = readJson(palettes);
    for (const BuiltInPhoto& photo : builtInPhotos) {
        ChatWallpaper wallpaper{.id = QString::fromUtf16(photo.id), .name = QString::fromUtf16(photo.name)};
        if (colours.is_object()) {
            if (const auto entry = colours.find(wallpaper.id.toStdString());
                entry != colours.end() && entry->is_object()) {
                try {
                    wallpaper.bubbleColors = entry->get<ChatBubbleColors>();
                } catch (const std::exception&) {
                    // Colours that do not read leave the photo with the default ones.
                }
            }
        }
        presets.push_back(std::move(wallpaper));
    }
    return presets;
}

std::optional<QString> ChatWallpaper::presetAssetImage(const QString& id, bool thumbnail)
{
    for (const BuiltInPhoto& photo : builtInPhotos) {
        if (id != QStringView(photo.id)) continue;
        return QStringLiteral(":/zelvochat/wallpapers/%1%2.jpg")
            .arg(QStringView(photo.asset), thumbnail ? QStringLiteral("-thumb") : QString());
    }
    return std::nullopt;
}

bool ChatWallpaper::isPreset(const QString& id)
{
    const auto& all = presets();
    return std::any_of(all.begin(), all.end(), [&](const ChatWallpaper& w) { return w.id == id; });
}

const ChatWallpaper* ChatWallpaper::preset(const std::optional<QString>& id, bool dark)
{
    const QString wanted = id.value_or(dark ? defaultDarkID : defaultLightID);
    for (const ChatWallpaper& wallpaper : presets())
        if (wallpaper.id == wanted) return &wallpaper;
    return nullptr;
}

QString customWallpaperPath(const QString& folder, const QString& name)
{
    const auto id = parlume::parseUuidStrict(QStringView(name));
    if (!id) invalidFile();
    // The name as it stands, letter case kept: a strict UUID text holds only hexadecimal digits
    // and hyphens, so it can reach no other folder.
    return QDir(folder).filePath(name + QStringLiteral(".jpg"));
}

bool isAcceptableWallpaper(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > customWallpaperMaximumBytes || !data.startsWith("\xFF\xD8\xFF")) return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const auto acceptable = [](int side) { return side >= 1 && side <= customWallpaperMaximumSide; };
    if (!acceptable(size.width()) || !acceptable(size.height())) return false;
    // At most 1800 × 1800 pixels are allocated: the header was checked first.
    const QImage image = reader.read();
    return !image.isNull() && image.size() == size;
}

void storeCustomWallpaper(const QString& folder, const QByteArray& data, const QString& name)
{
    customWallpaperPath(folder, name);
    if (!isAcceptableWallpaper(data)) invalidFile();
    storeAcceptedWallpaper(folder, data, name);
}

void storeAcceptedWallpaper(const QString& folder, const QByteArray& data, const QString& name)
{
    const QString path = customWallpaperPath(folder, name);
    {
        QFile existing(path);
        if (existing.size() == data.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == data) return;
    }
    if (!QDir().mkpath(folder)) invalidFile();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) invalidFile();
}

QString importWallpaperImage(const QString& folder, const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) invalidFile();
    // The reader has turned it upright; the longer side is brought down to 1800 pixels.
    constexpr int most = customWallpaperMaximumSide;
    if (image.width() > most || image.height() > most) {
        // Rounded, not cut: 1801 × 10 becomes 1800 × 10.
        const double factor = double(most) / std::max(image.width(), image.height());
        const QSize target = QSize(qRound(image.width() * factor), qRound(image.height() * factor))
                                 .boundedTo(QSize(most, most))
                                 .expandedTo(QSize(1, 1));
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    for (const int quality : {85, 65, 45}) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", quality)) invalidFile();
        if (data.size() > customWallpaperMaximumBytes) continue;
        const QString name = parlume::uuidText(QUuid::createUuid());
        storeCustomWallpaper(folder, data, name);
        return name;
    }
    invalidFile();
}

double effectiveWallpaperTransparency(std::optional<double> stored, const std::optional<QString>& wallpaper, bool dark)
{
    if (!stored) {
        const ChatWallpaper* preset = ChatWallpaper::preset(wallpaper, dark);
        if (preset && !preset->pattern.isEmpty()) return 0;
    }
    const double value = stored.value_or(dark ? 0.25 : 0.2);
    // A transparency from a peer may be anything, NaN included.
    if (!(value > 0)) return 0;
    return std::min(value, 0.5);
}

void removeReplacedWallpaper(const QString& folder, const std::optional<QString>& old,
                             const std::optional<QString>& replacement)
{
    if (!old || old == replacement) return;
    try {
        QFile::remove(customWallpaperPath(folder, *old));
    } catch (const std::exception&) {
        // A preset or a foreign name: no file of ours.
    }
}

} // namespace zelvo
