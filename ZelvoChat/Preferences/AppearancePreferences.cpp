/*
 * Presents the stored theme and chat colours to the appearance pane, one palette mode at a time,
 * and writes edits back. The theme and colour setters only write to the store; its changed signal,
 * filtered by key, is what makes this object emit its own. The mode being edited lives in memory
 * alone, and the icon chooser reads it through a callback, so both edit the same mode.
 */
#include "ZelvoChat/Preferences/AppearancePreferences.h"

#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

// Red is bits 16 to 23, green 8 to 15, blue 0 to 7, and higher bits are ignored: 0x3366CC gives
// 51, 102, 204.
QColor unpackedColor(int rgb)
{
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// appIcon_ is built from store_ and windowIsDark_, so both must be declared before it. Its
// targetIsDark callback captures an object still under construction, which holds because the
// AppIconSettings constructor does not call it.
AppearancePreferences::AppearancePreferences(parlume::SettingsStore& store, std::function<bool()> windowIsDark,
                                             QObject* parent)
    : QObject(parent), store_(store), windowIsDark_(std::move(windowIsDark)),
      appIcon_(new AppIconSettings({.store = store_,
                                    .catalogue = AppIconCatalog::shipped(),
                                    .targetIsDark = [this] { return editingDark(); },
                                    .schemeIsDark = windowIsDark_},
                                   this))
{
    connect(&store_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == ChatAppearance::themeKey || ChatPalettePreferences::isPaletteKey(key)) Q_EMIT changed();
    });
}

QStringList AppearancePreferences::themeTitles() const
{
    return {QStringLiteral("Réglage de l’appareil"), QStringLiteral("Clair"), QStringLiteral("Sombre")};
}

int AppearancePreferences::themeIndex() const
{
    return int(ChatAppearance::themeFromRawValue(store_.value(ChatAppearance::themeKey, QString())));
}

void AppearancePreferences::setThemeIndex(int index)
{
    // The index is cast straight to the enum, so themeTitles must keep the enum's order, and a
    // theme placed after dark would be refused here.
    if (index < 0 || index > int(ChatAppearance::Theme::dark)) return;
    store_.setValue(ChatAppearance::themeKey, ChatAppearance::rawValue(ChatAppearance::Theme(index)));
}

QStringList AppearancePreferences::paletteTitles() const
{
    return {QStringLiteral("Clair"), QStringLiteral("Sombre")};
}

bool AppearancePreferences::editingDark() const
{
    // The first call takes the window's mode, or light without a callback; later calls keep it
    // even if the window's scheme changes.
    if (!editingDark_) editingDark_ = windowIsDark_ && windowIsDark_();
    return *editingDark_;
}

void AppearancePreferences::setPaletteIndex(int index)
{
    if (index != 0 && index != 1) return;
    // While no mode is set, the empty optional equals neither value, so a first pick goes through
    // even when it matches the window.
    if (editingDark_ == (index == 1)) return;
    // Set before retarget(), whose signal makes listeners read the mode back through targetIsDark.
    editingDark_ = index == 1;
    appIcon_->retarget();
    Q_EMIT changed();
}

QColor AppearancePreferences::fill() const
{
    return unpackedColor(palette().fillFor(editingDark()));
}

QColor AppearancePreferences::ink() const
{
    return unpackedColor(palette().inkFor(editingDark()));
}

bool AppearancePreferences::canReset() const
{
    // Compares values, so colours stored equal to the defaults, as reset() writes them, leave
    // nothing to reset.
    const ChatPalettePreferences stored = palette();
    return stored.fillFor(editingDark()) != ChatPalettePreferences::defaultFill ||
           stored.inkFor(editingDark()) != ChatPalettePreferences::defaultInk;
}

void AppearancePreferences::pickFill(const QColor& color)
{
    // Alpha is not passed on: a half-transparent pick is stored as its plain colour.
    const QColor rgb = color.toRgb();
    ChatPalettePreferences::setFill(store_, packedRGB(rgb.redF(), rgb.greenF(), rgb.blueF()), editingDark());
}

void AppearancePreferences::pickInk(const QColor& color)
{
    const QColor rgb = color.toRgb();
    ChatPalettePreferences::setInk(store_, packedRGB(rgb.redF(), rgb.greenF(), rgb.blueF()), editingDark());
}

void AppearancePreferences::reset()
{
    // Writes the defaults for the edited mode only.
    ChatPalettePreferences::setFill(store_, ChatPalettePreferences::defaultFill, editingDark());
    ChatPalettePreferences::setInk(store_, ChatPalettePreferences::defaultInk, editingDark());
}

} // namespace zelvo

#include "moc_AppearancePreferences.cpp"
