/*
 * Turns wallpaper ids into presets and resource paths, and checks, stores and deletes custom
 * pictures. presets() builds its list once through readCatalogue(), and isPreset(), preset(),
 * presetImage() and motifImage() look ids up in it, while presetAssetImage() goes by the table of
 * built-in photos. A custom picture takes another path: importWallpaperImage() scales and encodes
 * it, storeCustomWallpaper() checks name and bytes, and storeAcceptedWallpaper() writes the file.
 * Catalogue lookups answer a failure with none, whereas the storing functions throw invalidFile.
 */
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

// Being noreturn, it can close a function that returns a value, as at the end of
// importWallpaperImage().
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
// Each id serves three times: as the preset's id, as the key of its colours in the palettes map,
// and as the test in isBuiltIn(). The asset is the stem of the picture's file name, which differs
// from the id.
constexpr BuiltInPhoto builtInPhotos[] = {
    {u"mountains", u"Montagnes brumeuses", u"ChatMountains"},
    {u"coast", u"Côte volcanique", u"ChatCoast"},
    {u"foliage", u"Feuillage tropical", u"ChatFoliage"},
};

// Never throws on bad JSON: a file that does not open gives null and a text that does not parse
// gives a discarded value. Neither is an array or an object, so the callers' kind check covers
// both failures.
parlume::Json readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return parlume::Json::parse(file.readAll().toStdString(), nullptr, false);
}

const QString resources = QStringLiteral(":/zelvochat/wallpapers");

// A missing key and a value of another kind both answer none, so the caller needs one test for the
// two.
std::optional<QString> text(const parlume::Json& entry, const char* key)
{
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// One item that is no string refuses the whole list, since dropping it would shift the gradient's
// other colours. An empty array is accepted and gives an empty list.
std::optional<QStringList> texts(const parlume::Json& entry, const char* key)
{
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_array()) return std::nullopt;
    QStringList list;
    for (const auto& item : *found) {
        if (!item.is_string()) return std::nullopt;
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

// All five keys must be there. Width and height must be written as integers, so 120 reads and
// 120.0 does not; intensity may be either kind of number. The colour texts are taken as they
// stand, without a pass through colourOf().
std::optional<ChatWallpaper::Pattern> patternOf(const parlume::Json& json)
{
    if (!json.is_object()) return std::nullopt;
    const auto width = json.find("width");
    const auto height = json.find("height");
    const auto intensity = json.find("intensity");
    auto surface = texts(json, "surface");
    auto ink = texts(json, "ink");
    if (width == json.end() || !width->is_number_integer() || height == json.end() || !height->is_number_integer() ||
        intensity == json.end() || !intensity->is_number() || !surface || !ink)
        return std::nullopt;
    return ChatWallpaper::Pattern{.width = width->get<int>(),
                                  .height = height->get<int>(),
                                  .surface = std::move(*surface),
                                  .ink = std::move(*ink),
                                  .intensity = intensity->get<double>()};
}

// One catalogue entry, none when it does not read.
std::optional<ChatWallpaper> presetOf(const parlume::Json& entry)
{
    if (!entry.is_object()) return std::nullopt;
    auto id = text(entry, "id");
    auto name = text(entry, "name");
    if (!id || !name) return std::nullopt;
    ChatWallpaper wallpaper{.id = std::move(*id), .name = std::move(*name)};
    // For the three optional keys null means the same as absent. A value of the wrong kind refuses
    // the entry instead of being ignored, so a preset is not shown half read.
    if (const auto colors = entry.find("colors"); colors != entry.end() && !colors->is_null()) {
        if (!colors->is_object()) return std::nullopt;
        // The conversion reports bad colours by throwing. Caught here, it costs this one entry;
        // let through, it would abort the whole of readCatalogue().
        try {
            wallpaper.colors = colors->get<ChatBubbleColors>();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (const auto pattern = entry.find("pattern"); pattern != entry.end() && !pattern->is_null()) {
        wallpaper.pattern = patternOf(*pattern);
        if (!wallpaper.pattern) return std::nullopt;
    }
    if (const auto tile = entry.find("tile"); tile != entry.end() && !tile->is_null()) {
        if (!tile->is_boolean()) return std::nullopt;
        wallpaper.tile = tile->get<bool>();
    }
    return wallpaper;
}

// Appends to what the list already holds, so the order of the calls decides which of two equal ids
// a lookup finds first.
void readCatalogueFile(const QString& path, std::vector<ChatWallpaper>& presets)
{
    const auto catalogue = readJson(path);
    if (!catalogue.is_array()) return;
    // An entry that does not read is left out alone: emptying its whole file would take every
    // good preset of it away, and the look of each conversation that names one.
    for (const auto& entry : catalogue)
        if (auto wallpaper = presetOf(entry)) presets.push_back(std::move(*wallpaper));
}

bool isBuiltIn(const QString& id)
{
    return std::any_of(std::begin(builtInPhotos), std::end(builtInPhotos),
                       [&](const BuiltInPhoto& photo) { return id == QStringView(photo.id); });
}

} // namespace

const std::vector<ChatWallpaper>& ChatWallpaper::presets()
{
    // Initialised on the first call, once even when several threads arrive together. The vector is
    // const and lives until the program ends, so the pointers preset() gives out stay valid
    // meanwhile.
    static const std::vector<ChatWallpaper> presets =
        readCatalogue(resources, QStringLiteral(":/zelvochat/ConversationPalettes.json"));
    return presets;
}

std::vector<ChatWallpaper> ChatWallpaper::readCatalogue(const QString& folder, const QString& palettes)
{
    std::vector<ChatWallpaper> presets;
    readCatalogueFile(folder + QStringLiteral("/WallpaperPresets/catalog.json"), presets);
    readCatalogueFile(folder + QStringLiteral("/WallpaperPresets/KOR/catalog.json"), presets);
    // Read once for all the photos. When it is no object, the photos are still added, only without
    // colours of their own.
    const auto colours = readJson(palettes);
    for (const BuiltInPhoto& photo : builtInPhotos) {
        ChatWallpaper wallpaper{.id = QString::fromUtf16(photo.id), .name = QString::fromUtf16(photo.name)};
        if (colours.is_object()) {
            if (const auto entry = colours.find(wallpaper.id.toStdString());
                entry != colours.end() && entry->is_object()) {
                try {
                    wallpaper.colors = entry->get<ChatBubbleColors>();
                } catch (const std::exception&) {
                    // Colours that do not read leave the photo with the default ones.
                }
            }
        }
        // Outside the colour checks on purpose: a photo is listed whatever the palettes hold.
        // Coming last, it yields to a catalogue entry of the same id in preset().
        presets.push_back(std::move(wallpaper));
    }
    return presets;
}

std::optional<int> ChatWallpaper::colourOf(QStringView text)
{
    // The length is tested first, so front() is not called on an empty text and sliced(1) leaves
    // exactly six characters.
    if (text.size() != 7 || text.front() != u'#') return std::nullopt;
    int colour = 0;
    for (const QChar c : text.sliced(1)) {
        const int digit = c.isDigit()                ? c.unicode() - u'0'
                          : (c >= u'a' && c <= u'f') ? c.unicode() - u'a' + 10
                          : (c >= u'A' && c <= u'F') ? c.unicode() - u'A' + 10
                                                     : -1;
        if (digit < 0) return std::nullopt;
        // Each step moves the earlier digits up by four bits. "#0A10FF" goes 0, 10, 161, 2576,
        // 41231, 659711, which is 0x0A10FF.
        colour = colour * 16 + digit;
    }
    return colour;
}

// The order is kept, but the result may be shorter than the input, even empty, so its indexes need
// not match those of the texts.
QList<int> ChatWallpaper::coloursOf(const QStringList& texts)
{
    QList<int> colours;
    for (const QString& text : texts)
        if (const auto colour = colourOf(text)) colours.append(*colour);
    return colours;
}

// The path is put together without asking whether the resource exists: "coast" gives
// ":/zelvochat/wallpapers/ChatCoast.jpg", and its thumbnail "ChatCoast-thumb.jpg" in the same
// folder.
std::optional<QString> ChatWallpaper::presetAssetImage(const QString& id, bool thumbnail)
{
    for (const BuiltInPhoto& photo : builtInPhotos) {
        if (id != QStringView(photo.id)) continue;
        return QStringLiteral(":/zelvochat/wallpapers/%1%2.jpg")
            .arg(QStringView(photo.asset), thumbnail ? QStringLiteral("-thumb") : QString());
    }
    return std::nullopt;
}

std::optional<QString> ChatWallpaper::presetImage(const QString& id, bool thumbnail)
{
    // Built-in photos are presets too, but their files are named by asset rather than by id, so
    // they are turned away here and left to presetAssetImage().
    if (isBuiltIn(id) || !isPreset(id)) return std::nullopt;
    // Ids come from the shipped catalogue, and only an id of it is looked up.
    const QString file = id + (thumbnail ? QStringLiteral("-thumb.jpg") : QStringLiteral(".jpg"));
    for (const QString& folder : {QStringLiteral("/WallpaperPresets/"), QStringLiteral("/WallpaperPresets/KOR/")}) {
        const QString path = resources + folder + file;
        if (QFile::exists(path)) return path;
    }
    return std::nullopt;
}

std::optional<QString> ChatWallpaper::motifImage(const QString& id)
{
    // The dark flag matters only when no id is given, so false has no effect here.
    const ChatWallpaper* found = preset(id, false);
    if (!found || !found->pattern) return std::nullopt;
    const QString path = resources + QStringLiteral("/WallpaperPresets/") + id + QStringLiteral("-motif.png");
    if (!QFile::exists(path)) return std::nullopt;
    return path;
}

bool ChatWallpaper::isPreset(const QString& id)
{
    const auto& all = presets();
    return std::any_of(all.begin(), all.end(), [&](const ChatWallpaper& w) { return w.id == id; });
}

const ChatWallpaper* ChatWallpaper::preset(const std::optional<QString>& id, bool dark)
{
    // The scheme's default stands in only for an absent id. An unknown one, such as the UUID of a
    // custom picture, is searched for as it is and ends in nullptr, which callers must expect.
    const QString wanted = id.value_or(dark ? defaultDarkID : defaultLightID);
    for (const ChatWallpaper& wallpaper : presets())
        if (wallpaper.id == wanted) return &wallpaper;
    return nullptr;
}

// Also the test for a custom name: storeCustomWallpaper() calls it just for the exception, and
// removeReplacedWallpaper() relies on that exception to leave presets alone.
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
    // The cheap tests come first: the byte limit and the three bytes a JPEG starts with are
    // checked before a reader is made.
    if (data.isEmpty() || data.size() > customWallpaperMaximumBytes || !data.startsWith("\xFF\xD8\xFF")) return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Without this the reader could choose another format's decoder from the content, despite the
    // "jpeg" given above.
    reader.setDecideFormatFromContent(false);
    // A header that cannot be read gives an invalid size with sides of -1, which the lower bound
    // of 1 refuses.
    const QSize size = reader.size();
    const auto acceptable = [](int side) { return side >= 1 && side <= customWallpaperMaximumSide; };
    if (!acceptable(size.width()) || !acceptable(size.height())) return false;
    // At most 1800 × 1800 pixels are allocated: the header was checked first.
    const QImage image = reader.read();
    // The decoded picture must have the size its header announced. The two are comparable because
    // the reader is not asked to apply an orientation, which could swap the sides.
    return !image.isNull() && image.size() == size;
}

void storeCustomWallpaper(const QString& folder, const QByteArray& data, const QString& name)
{
    // Called for its exception alone: a bad name is refused before the costlier decoding.
    customWallpaperPath(folder, name);
    if (!isAcceptableWallpaper(data)) invalidFile();
    storeAcceptedWallpaper(folder, data, name);
}

// Checks the name but not the picture, so the caller must have passed these very bytes to
// isAcceptableWallpaper() first.
void storeAcceptedWallpaper(const QString& folder, const QByteArray& data, const QString& name)
{
    const QString path = customWallpaperPath(folder, name);
    {
        QFile existing(path);
        // Sizes are compared first, so a file of another length is not read. The enclosing block
        // closes the file before it may be replaced.
        if (existing.size() == data.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == data) return;
    }
    if (!QDir().mkpath(folder)) invalidFile();
    // The bytes go to a temporary file that takes the final name only in commit(). If any step
    // fails, the earlier picture stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) invalidFile();
}

QString importWallpaperImage(const QString& folder, const QString& path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the width and height used below are those of
    // the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) invalidFile();
    // The reader has turned it upright; the longer side is brought down to 1800 pixels.
    constexpr int most = customWallpaperMaximumSide;
    if (image.width() > most || image.height() > most) {
        // Rounded, not cut: 1801 × 10 becomes 1800 × 10.
        const double factor = double(most) / std::max(image.width(), image.height());
        // 4000 × 3000 gives a factor of 0.45 and 1800 × 1350. For 5000 × 1 the short side rounds
        // to 0 and is raised to 1, as a picture without height could not be encoded.
        const QSize target = QSize(qRound(image.width() * factor), qRound(image.height() * factor))
                                 .boundedTo(QSize(most, most))
                                 .expandedTo(QSize(1, 1));
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Each pass encodes the same scaled image afresh, so losses do not add up. Only a result that
    // is too large leads to the next quality; a failed encoding throws at once.
    for (const int quality : {85, 65, 45}) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", quality)) invalidFile();
        if (data.size() > customWallpaperMaximumBytes) continue;
        const QString name = parlume::uuidText(QUuid::createUuid());
        // The encoded bytes go through the same check as any other picture, so an import cannot
        // store what isAcceptableWallpaper() would refuse.
        storeCustomWallpaper(folder, data, name);
        return name;
    }
    invalidFile();
}

double effectiveWallpaperTransparency(std::optional<double> stored, const std::optional<QString>& wallpaper, bool dark)
{
    // A stored value wins even over a drawn preset. Without one, a custom picture finds no preset
    // and goes on to the scheme's figure below.
    if (!stored) {
        const ChatWallpaper* preset = ChatWallpaper::preset(wallpaper, dark);
        if (preset && preset->pattern) return 0;
    }
    const double value = stored.value_or(dark ? 0.25 : 0.2);
    // A transparency from a peer may be anything, NaN included.
    if (!(value > 0)) return 0;
    // A stored 0.8 gives 0.5 and 0.3 stays 0.3. NaN has to be gone by now, because std::min would
    // hand it back.
    return std::min(value, 0.5);
}

void removeReplacedWallpaper(const QString& folder, const std::optional<QString>& old,
                             const std::optional<QString>& replacement)
{
    // An absent replacement differs from any old name, so clearing the wallpaper deletes its file
    // too.
    if (!old || old == replacement) return;
    try {
        QFile::remove(customWallpaperPath(folder, *old));
    } catch (const std::exception&) {
        // A preset or a foreign name: no file of ours.
    }
}

} // namespace zelvo
