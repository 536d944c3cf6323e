#pragma once

// Conversation wallpapers: the built-in catalogue, and the custom pictures kept as
// "Wallpapers/<conversation UUID>.jpg" in the application's data folder.

#include "ZelvoChat/Account/ChatPresentation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zelvo {

struct ChatWallpaper {
    // A drawn preset: its surface gradient, and over it its ink gradient seen through its motif (an
    // alpha mask, "<id>-motif.png" beside the catalogue) in repeat.
    struct Pattern {
        // One motif tile in points; its height follows the motif's own aspect ratio when drawn.
        int width = 0;
        int height = 0;
        // Colour texts "#RRGGBB", in gradient order.
        QStringList surface;
        QStringList ink;
        // The inked motif's opacity, 0 to 1.
        double intensity = 0;

        bool operator==(const Pattern&) const = default;
    };

    QString id;
    // The French title shown in the appearance grid.
    QString name;
    // The bubble colours that suit the wallpaper.
    std::optional<ChatBubbleColors> colors;
    std::optional<Pattern> pattern;
    // The preset's picture ("<id>.jpg" beside the catalogue) repeats as a tile; else a preset
    // without a pattern is a photo that fills the view.
    bool tile = false;

    bool operator==(const ChatWallpaper&) const = default;

    // The presets a conversation without a wallpaper is drawn over, per colour scheme.
    static inline const QString defaultDarkID = QStringLiteral("dub-nocturne");
    static inline const QString defaultLightID = QStringLiteral("papier-creme");

    // The built-in catalogue, read once: the presets of readCatalogue() over the application's
    // resources.
    static const std::vector<ChatWallpaper>& presets();
    // The presets of the catalogue files under `folder` ("WallpaperPresets/catalog.json", then
    // "WallpaperPresets/KOR/catalog.json", each in its own order), then the three built-in photos
    // "mountains", "coast" and "foliage", each with the bubble colours the map in `palettes` gives
    // its id. A missing or unreadable file adds nothing, and an entry that does not read (no id or
    // name, a pattern short of a key, colours or a tile flag of the wrong kind) is left out alone:
    // its neighbours keep their presets. Entries are not merged, and a lookup takes the first of an
    // id.
    static std::vector<ChatWallpaper> readCatalogue(const QString& folder, const QString& palettes);
    // The colour of a colour text, 0xRRGGBB: a number sign and six hexadecimal digits, nothing else
    // (a text the catalogue's check would refuse reads as none rather than as another colour).
    static std::optional<int> colourOf(QStringView text);
    // The colours of a list of colour texts, those that do not read left out.
    static QList<int> coloursOf(const QStringList& texts);
    // The picture of a built-in photo (or its grid thumbnail), as a resource path; none for every
    // other id.
    static std::optional<QString> presetAssetImage(const QString& id, bool thumbnail = false);
    // The shipped picture of a catalogue preset that is no built-in photo ("<id>.jpg", or its
    // "-thumb" for the grid), from the main folder, else the second one; none when neither holds it.
    static std::optional<QString> presetImage(const QString& id, bool thumbnail = false);
    // The motif of a patterned preset, as a resource path; none for a preset without a pattern or
    // whose motif is not shipped.
    static std::optional<QString> motifImage(const QString& id);
    static bool isPreset(const QString& id);
    // The preset of an id (none: the scheme's default), compared exactly; an id no preset has
    // gives none, never the default.
    static const ChatWallpaper* preset(const std::optional<QString>& id, bool dark);
};

// The largest custom wallpaper accepted, and its largest side in pixels.
inline constexpr qsizetype customWallpaperMaximumBytes = 780'000;
inline constexpr int customWallpaperMaximumSide = 1800;

// The file of a custom wallpaper in `folder`, the name's letter case kept; MessagingError
// invalidFile unless `name` is a UUID text.
QString customWallpaperPath(const QString& folder, const QString& name);

// Whether `data` is a JPEG picture of at most 780,000 bytes and 1 to 1800 pixels a side. Only the
// JPEG reader sees it; its size is read from the header before anything is decoded.
bool isAcceptableWallpaper(const QByteArray& data);

// Keeps the picture as the custom wallpaper `name` in `folder`, written atomically; a file that
// holds the same bytes already is left alone. MessagingError invalidFile for a picture
// isAcceptableWallpaper refuses or a name that is not a UUID; file-system errors as
// MessagingError invalidFile too.
void storeCustomWallpaper(const QString& folder, const QByteArray& data, const QString& name);
// As storeCustomWallpaper, for a picture isAcceptableWallpaper has already accepted (off the main
// thread): writes without decoding it again.
void storeAcceptedWallpaper(const QString& folder, const QByteArray& data, const QString& name);

// The picture file at `path` made into a custom wallpaper in `folder` under a fresh upper-case UUID
// name, which it answers: turned upright, reduced to at most 1800 pixels a side and encoded as JPEG
// at quality 85, else 65, else 45, whichever first fits in 780,000 bytes. The reader keeps its
// allocation limit, so an oversized picture is refused before it is decoded. MessagingError
// invalidFile for a file that is no readable picture or does not fit; nothing is written then. Any
// thread.
QString importWallpaperImage(const QString& folder, const QString& path);

// The transparency a wallpaper is drawn with, 0 to 0.5: the stored one clamped (a value that is
// not a number counts as 0); without one, 0 over a drawn preset (none names the scheme's default),
// else 0.2 in light mode and 0.25 in dark mode.
double effectiveWallpaperTransparency(std::optional<double> stored, const std::optional<QString>& wallpaper, bool dark);

// Deletes the custom wallpaper `old` when it is one and `replacement` is another; never fails.
void removeReplacedWallpaper(const QString& folder, const std::optional<QString>& old,
                             const std::optional<QString>& replacement);

} // namespace zelvo
