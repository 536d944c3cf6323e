#pragma once

// The appearance pane: the theme the windows take ("appearance.theme"), and for the palette being
// edited (light or dark, first the window's own) the colour of one's bubbles and of their text.
// A pick writes the override of the edited palette only; the reset writes the default colours
// there, leaving the other palette alone.

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Platform/ChatAppearance.h"
#include "ZelvoChat/Preferences/AppIconSettings.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class AppearancePreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    // "Mode d’apparence": the labels in the order of ChatAppearance::Theme, and the stored one.
    Q_PROPERTY(QStringList themeTitles READ themeTitles CONSTANT)
    Q_PROPERTY(int themeIndex READ themeIndex WRITE setThemeIndex NOTIFY changed)
    // "Palette à personnaliser": 0 "Clair", 1 "Sombre".
    Q_PROPERTY(QStringList paletteTitles READ paletteTitles CONSTANT)
    Q_PROPERTY(int paletteIndex READ paletteIndex WRITE setPaletteIndex NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    // « Icône de l’application », for the palette mode being edited.
    Q_PROPERTY(zelvo::AppIconSettings* appIcon READ appIcon CONSTANT)

public:
    // `windowIsDark` says whether the windows show dark now; the edited palette starts there.
    AppearancePreferences(parlume::SettingsStore& store, std::function<bool()> windowIsDark, QObject* parent = nullptr);

    QStringList themeTitles() const;
    int themeIndex() const;
    void setThemeIndex(int index);

    QStringList paletteTitles() const;
    bool editingDark() const;
    int paletteIndex() const { return editingDark() ? 1 : 0; }
    void setPaletteIndex(int index);

    QColor fill() const;
    QColor ink() const;
    bool canReset() const;
    AppIconSettings* appIcon() const { return appIcon_; }

    // A colour picked in the colour dialog: its opacity is dropped.
    Q_INVOKABLE void pickFill(const QColor& color);
    Q_INVOKABLE void pickInk(const QColor& color);
    // "Rétablir les couleurs par défaut".
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

private:
    ChatPalettePreferences palette() const { return ChatPalettePreferences::read(store_); }

    parlume::SettingsStore& store_;
    std::function<bool()> windowIsDark_;
    // The palette being edited: none until the pane is first read, then the user's choice.
    mutable std::optional<bool> editingDark_;
    AppIconSettings* appIcon_;
};

// 0xRRGGBB as an opaque colour.
QColor unpackedColor(int rgb);

} // namespace zelvo
