#pragma once

// The alternate application icons: a catalogue shipped with the application (families of icons,
// each with its id and name), the stored choice (one icon for both modes, or one per mode) and the
// windows' icon, which follows the choice of the colour scheme in effect. The desktop entry keeps
// the application's own icon: the launcher of a Wayland desktop draws that one whatever a window
// asks, and the launcher's unread count is kept apart (UnityLauncherBadge), untouched by a change.
// Main thread.

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

struct AppIconChoice {
    QString id;
    QString name;

    bool operator==(const AppIconChoice&) const = default;
};

struct AppIconFamily {
    QString name;
    QList<AppIconChoice> icons;

    bool operator==(const AppIconFamily&) const = default;
};

class AppIconCatalog {
public:
    // The application's own icon.
    static inline const QString automaticId = QStringLiteral("Automatic");
    static inline const QString lightDefaultId = QStringLiteral("ZelvoIcon-Feuille1");
    static inline const QString darkDefaultId = QStringLiteral("ZelvoIcon-HorizonSombre1");
    // The choice of an earlier single-choice version, read only; with ".linked", ".light", ".dark".
    static inline const QString key = QStringLiteral("appearance.alternateAppIcon");
    static inline const QString linkedKey = key + QStringLiteral(".linked");
    static QString modeKey(bool dark) { return key + (dark ? QStringLiteral(".dark") : QStringLiteral(".light")); }

    // The catalogue of the JSON array of families; empty when any part of it is missing or of the
    // wrong type. `folder` holds the pictures, named by artwork name with ".svg".
    static AppIconCatalog fromJson(const QByteArray& json, QString folder);
    // The catalogue shipped with the application, read once.
    static const AppIconCatalog& shipped();

    const QList<AppIconFamily>& families() const { return families_; }
    bool isEmpty() const { return families_.isEmpty(); }

    // The first icon of that id, families and their icons in order.
    std::optional<AppIconChoice> choice(const QString& id) const;
    std::optional<AppIconChoice> legacyChoice(const parlume::SettingsStore& store) const;
    // ".linked" absent: the legacy choice; otherwise the icon it names (the empty text: none).
    std::optional<AppIconChoice> linkedChoice(const parlume::SettingsStore& store) const;
    // The mode's own choice, else the legacy one, else the mode's default.
    AppIconChoice choiceFor(const parlume::SettingsStore& store, bool dark) const;
    // The mode's default icon when the catalogue has it, else the application's own.
    AppIconChoice defaultChoice(bool dark) const;
    AppIconChoice effectiveChoice(const parlume::SettingsStore& store, bool dark) const;

    // "Original" for "ZelvoIcon-FlatOriginal", the id itself for any other.
    static QString artworkName(const QString& id);
    // The shipped picture of the id; empty when there is none.
    QString shippedIconPath(const QString& id) const;
    // The picture of the id when it draws; a null icon otherwise.
    QIcon iconImage(const QString& id) const;

    // Sets the windows' icon to the effective choice of that scheme, or back to the application's
    // own when the choice has no picture.
    void applyWindowIcon(const parlume::SettingsStore& store, bool dark) const;

private:
    AppIconCatalog(QList<AppIconFamily> families, QString folder);

    QList<AppIconFamily> families_;
    QString folder_;
};

// The application's own icon, by the desktop entry's name in the icon theme, with the default
// light icon's picture where the theme has none.
QIcon defaultApplicationIcon();

} // namespace zelvo
