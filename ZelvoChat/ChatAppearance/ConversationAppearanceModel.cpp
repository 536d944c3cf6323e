/*
 * Turns a conversation's stored presentation record into the values its appearance page binds to,
 * and writes the page's choices back into that record. The getters keep no copy: they read the
 * record through the directory again and fill in the colours it leaves out. A stored choice goes
 * through the directory's presentations and then to share(), and reaches the page when the
 * directory's change signals are forwarded as changed(). Only the import flag and the page's own
 * error live here, and they emit changed() directly. While an import runs, tiles, the return to
 * the default and a second import are refused.
 */
#include "ZelvoChat/ChatAppearance/ConversationAppearanceModel.h"

#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <exception>

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/FileChooser.h"

namespace zelvo {

namespace {

using Component = ConversationPresentations::BubbleComponent;

// The index is the row number used throughout: 0 sent, 1 received, 2 text. rowTitles,
// componentOf() and fallback() follow the same order, so moving an entry in one alone would store
// a colour under another row's title.
constexpr Component components[] = {Component::outgoing, Component::incoming, Component::text};
const QString rowTitles[] = {QStringLiteral("Bulles envoyées"), QStringLiteral("Bulles reçues"),
                             QStringLiteral("Texte des messages")};

// Empty both when there are no colours at all and when this row has none, so callers chain their
// fallback onto it. Rows other than 0 and 1 read as text; nothing here rejects a bad row.
std::optional<int> componentOf(const std::optional<ChatBubbleColors>& colors, int row)
{
    if (!colors) return std::nullopt;
    switch (row) {
    case 0:
        return colors->outgoing;
    case 1:
        return colors->incoming;
    default:
        return colors->text;
    }
}

// Tests presence, not value: black, stored as 0, still counts as a colour of its own.
bool hasOwnColor(const std::optional<ChatBubbleColors>& colors)
{
    return colors && (colors->outgoing || colors->incoming || colors->text);
}

// Drops whatever lies above the low 24 bits and forces full alpha: 0x3478F6 becomes 0xFF3478F6.
QColor colorOf(int rgb)
{
    return QColor::fromRgb(QRgb(0xFF000000u | (unsigned(rgb) & 0xFFFFFFu)));
}

// The failure of an own picture, in the words of the page.
const QString importFailure = QStringLiteral("Cette image ne peut pas servir de fond d’écran.");

} // namespace

// Every property notifies through changed(), so either directory signal makes the page read them
// all again.
ConversationAppearanceModel::ConversationAppearanceModel(ConversationDirectory& directory, std::optional<QUuid> chat,
                                                         Services services, QObject* parent)
    : QObject(parent), directory_(directory), chat_(chat), services_(std::move(services))
{
    for (auto signal :
         {&ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::appearanceErrorsChanged})
        connect(&directory_, signal, this, &ConversationAppearanceModel::changed);
}

// importNow() awaits under this source's token, so cancelling tells a pending import that the
// object is going.
ConversationAppearanceModel::~ConversationAppearanceModel()
{
    lifetime_.cancel();
}

ChatPresentation ConversationAppearanceModel::presentation() const
{
    return directory_.presentations().presentation(chat_);
}

const ChatWallpaper* ConversationAppearanceModel::matched() const
{
    const auto wallpaper = presentation().wallpaper;
    // Only a wallpaper that is set names a preset here: none is not the scheme's default.
    return wallpaper ? ChatWallpaper::preset(wallpaper, dark()) : nullptr;
}

// Without a service the scheme counts as light.
bool ConversationAppearanceModel::dark() const
{
    return services_.dark && services_.dark();
}

ChatPalettePreferences ConversationAppearanceModel::palette() const
{
    return services_.palette ? services_.palette() : ChatPalettePreferences{};
}

// The colour a row shows when the conversation has none. With a preset that gives only a sent
// colour, row 0 takes the preset's, row 1 the fixed default and row 2 the palette's ink.
int ConversationAppearanceModel::fallback(int row) const
{
    const ChatWallpaper* preset = matched();
    if (const auto own = componentOf(preset ? preset->colors : std::nullopt, row)) return *own;
    switch (row) {
    case 0:
        return palette().fillFor(dark());
    case 1:
        return defaultIncoming;
    default:
        return palette().inkFor(dark());
    }
}

// Keeps the order of presets(), which chooseTile() relies on to turn an index back into a preset.
QList<AppearanceTile> ConversationAppearanceModel::tiles() const
{
    const auto current = presentation().wallpaper;
    QList<AppearanceTile> tiles;
    for (const ChatWallpaper& preset : ChatWallpaper::presets()) {
        AppearanceTile tile{.id = preset.id, .name = preset.name, .selected = current == preset.id};
        tile.wallpaper = WallpaperLayer::ofPreset(preset.id, true);
        if (tile.wallpaper.picture.isEmpty()) {
            // Dark text over a light pattern, white over a dark one.
            double light = 0;
            // Sums to the mean luminance: two colours at 0.2 and 0.6 give 0.4, above 0.35, hence
            // black ink. An empty surface never reaches the division and leaves 0, hence white.
            for (const QColor& colour : tile.wallpaper.surface)
                light += relativeLuminance(colour.rgb() & 0xFFFFFF) / double(tile.wallpaper.surface.size());
            tile.ink = light > 0.35 ? QColor(Qt::black) : QColor(Qt::white);
        } else {
            // White outlined in black over a photo or a tile.
            tile.ink = Qt::white;
            tile.shade = QColor(0, 0, 0, 170);
        }
        // All three or no swatches; the dereferences below depend on it.
        if (const auto& colors = preset.colors; colors && colors->outgoing && colors->incoming && colors->text) {
            tile.swatches = true;
            tile.incoming = colorOf(*colors->incoming);
            tile.outgoing = colorOf(*colors->outgoing);
            tile.text = colorOf(*colors->text);
        }
        tiles.append(tile);
    }
    return tiles;
}

QList<AppearanceColorRow> ConversationAppearanceModel::colorRows() const
{
    const auto own = presentation().bubbleColors;
    QList<AppearanceColorRow> rows;
    for (int row = 0; row < 3; ++row) {
        const auto color = componentOf(own, row);
        // The colour shown may come from fallback(), but canReset looks only at the conversation's
        // own, so a preset's colour offers no reset.
        rows.append({.title = rowTitles[row],
                     .color = colorOf(color.value_or(fallback(row))),
                     .canReset = color.has_value(),
                     .resetLabel = QStringLiteral("Réinitialiser ") + rowTitles[row].toLower()});
    }
    return rows;
}

WallpaperLayer ConversationAppearanceModel::wallpaper() const
{
    const ChatPresentation record = presentation();
    return WallpaperLayer::of(record.wallpaper, record.wallpaperTransparency,
                              directory_.appearances().wallpaperFolder(), dark());
}

QColor ConversationAppearanceModel::incomingFill() const
{
    return colorOf(componentOf(presentation().resolvedBubbleColors(), 1).value_or(defaultIncoming));
}

QColor ConversationAppearanceModel::outgoingFill() const
{
    return colorOf(componentOf(presentation().resolvedBubbleColors(), 0).value_or(palette().fillFor(dark())));
}

// The blue test comes first and so overrides a stored text colour. The two bubbles can therefore
// differ: white on a blue sent one, the stored colour on a grey received one.
QColor ConversationAppearanceModel::incomingText() const
{
    const int fill = int(incomingFill().rgb() & 0xFFFFFF);
    // Blue bubbles always get white text.
    if (isBlueBubbleColor(fill)) return Qt::white;
    return colorOf(componentOf(presentation().resolvedBubbleColors(), 2).value_or(palette().inkFor(dark())));
}

QColor ConversationAppearanceModel::outgoingText() const
{
    const int fill = int(outgoingFill().rgb() & 0xFFFFFF);
    if (isBlueBubbleColor(fill)) return Qt::white;
    return colorOf(componentOf(presentation().resolvedBubbleColors(), 2).value_or(palette().inkFor(dark())));
}

QString ConversationAppearanceModel::paletteText() const
{
    return matched() ? presetPaletteText : appPaletteText;
}

bool ConversationAppearanceModel::canResetPalette() const
{
    return hasOwnColor(presentation().bubbleColors);
}

double ConversationAppearanceModel::transparency() const
{
    const ChatPresentation record = presentation();
    return effectiveWallpaperTransparency(record.wallpaperTransparency, record.wallpaper, dark());
}

QString ConversationAppearanceModel::transparencyText() const
{
    // Rounded rather than truncated, since 0.29 * 100 falls just under 29 in floating point.
    return QString::number(std::lround(transparency() * 100)) + QStringLiteral("\u00A0%");
}

bool ConversationAppearanceModel::canResetTransparency() const
{
    return presentation().wallpaperTransparency.has_value();
}

bool ConversationAppearanceModel::canUseDefault() const
{
    return !loading_ && presentation().wallpaper.has_value();
}

QString ConversationAppearanceModel::error() const
{
    if (!error_.isEmpty() || !chat_) return error_;
    const auto& errors = directory_.appearances().appearanceErrors();
    const auto found = errors.find(*chat_);
    return found == errors.end() ? QString() : found->second;
}

// importNow() sets error_ directly instead, so that its error and loading_ change under one
// signal.
void ConversationAppearanceModel::setError(QString error)
{
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void ConversationAppearanceModel::share()
{
    if (chat_) directory_.appearances().syncAppearance(*chat_);
}

void ConversationAppearanceModel::setWallpaper(const std::optional<QString>& wallpaper, bool resetColors)
{
    // Read before the write below, after which the record would already name the new wallpaper.
    const auto old = presentation().wallpaper;
    directory_.presentations().setWallpaper(wallpaper, chat_, resetColors);
    // An own picture nothing names any more goes; the preset that stays removes nothing.
    removeReplacedWallpaper(directory_.appearances().wallpaperFolder(), old, wallpaper);
    share();
}

void ConversationAppearanceModel::chooseTile(int index)
{
    const auto& presets = ChatWallpaper::presets();
    if (loading_ || index < 0 || index >= static_cast<int>(presets.size())) return;
    setError({});
    const QString id = presets[static_cast<std::size_t>(index)].id;
    // The comparison is made before the record changes. Choosing the current preset again keeps
    // the bubble colours; coming from another wallpaper, or from none, resets them.
    setWallpaper(id, presentation().wallpaper != id);
}

void ConversationAppearanceModel::pickColor(int row, const QColor& color)
{
    if (row < 0 || row > 2 || !color.isValid()) return;
    // A picker may hand over another colour model, such as HSV; alpha is left behind because only
    // three channels are packed.
    const QColor rgb = color.toRgb();
    directory_.presentations().setBubbleColor(packedRGB(rgb.redF(), rgb.greenF(), rgb.blueF()), components[row], chat_);
    share();
}

void ConversationAppearanceModel::resetColor(int row)
{
    if (row < 0 || row > 2) return;
    directory_.presentations().setBubbleColor(std::nullopt, components[row], chat_);
    share();
}

void ConversationAppearanceModel::resetPalette()
{
    directory_.presentations().setBubbleColors(std::nullopt, chat_);
    share();
}

void ConversationAppearanceModel::setTransparency(double transparency)
{
    // NaN would pass through both the rounding and the clamp. Finite values snap: 0.37 gives 7.4,
    // rounds to 7 and is stored as 0.35, while 0.8 is held to 0.5.
    if (!std::isfinite(transparency)) return;
    // The slider's steps of 5 %, never beyond half.
    const double stepped = std::clamp(std::round(transparency * 20) / 20, 0.0, 0.5);
    directory_.presentations().setWallpaperTransparency(stepped, chat_);
    share();
}

void ConversationAppearanceModel::resetTransparency()
{
    directory_.presentations().setWallpaperTransparency(std::nullopt, chat_);
    share();
}

void ConversationAppearanceModel::useDefault()
{
    if (loading_) return;
    setWallpaper(std::nullopt, false);
}

void ConversationAppearanceModel::chooseImage()
{
    FileChooser::choose(
        this, {.title = chooseImageText, .multiple = false},
        [this](const QList<QUrl>& files) {
            if (!files.isEmpty()) importImage(files.front());
        },
        [this] { Q_EMIT imageDialogWanted(); });
}

// Takes the address by value because the coroutine outlives importImage()'s reference.
QCoro::Task<void> ConversationAppearanceModel::importNow(QUrl file)
{
    if (loading_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    loading_ = true;
    error_.clear();
    Q_EMIT changed();
    // Both strings are fetched here and copied into the lambda, so the worker touches no member of
    // this object.
    const QString folder = directory_.appearances().wallpaperFolder();
    const QString path = file.toLocalFile();
    // Off the main thread: a photo of many megapixels takes a while to decode and encode.
    const std::optional<QString> name =
        co_await parlume::guarded(lifetime, QtConcurrent::run([folder, path]() -> std::optional<QString> {
                                      // A failure becomes an empty result so that the code after
                                      // the await still clears loading_; otherwise the tiles would
                                      // stay blocked.
                                      try {
                                          return importWallpaperImage(folder, path);
                                      } catch (const std::exception&) {
                                          return std::nullopt;
                                      }
                                  }));
    loading_ = false;
    if (!name) {
        error_ = importFailure;
        Q_EMIT changed();
        co_return;
    }
    Q_EMIT changed();
    // The bubble colours are kept, unlike when changing to another preset.
    setWallpaper(*name, false);
}

} // namespace zelvo
