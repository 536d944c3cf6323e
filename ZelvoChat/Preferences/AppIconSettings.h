#pragma once

// « Icône de l’application » in the appearance pane: a row with the current icon that opens a
// gallery of the catalogue's icons, for the palette mode being edited (light or dark), or for both
// when « Même icône dans les deux modes » is on. A choice is stored only once its picture draws,
// and the windows' icon follows at once; a picture that does not draw leaves every setting as it
// was and shows « Impossible de changer l’icône ». Main thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ZelvoChat/Preferences/AppIconCatalog.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// One icon of the gallery: its catalogue id and name, the picture it shows, whether it is the
// current one.
struct AppIconTile {
    Q_GADGET
    QML_VALUE_TYPE(appIconTile)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString preview MEMBER preview)
    Q_PROPERTY(bool selected MEMBER selected)

public:
    QString id;
    QString name;
    QString preview;
    bool selected = false;

    bool operator==(const AppIconTile&) const = default;
};

// One family of the gallery: its name and its icons in order.
struct AppIconRow {
    Q_GADGET
    QML_VALUE_TYPE(appIconRow)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QList<zelvo::AppIconTile> icons MEMBER icons)

public:
    QString name;
    QList<AppIconTile> icons;

    bool operator==(const AppIconRow&) const = default;
};

class AppIconSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the appearance pane")
    // False with an empty catalogue: the row does not show at all.
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString currentId READ currentId NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(QString currentPreview READ currentPreview NOTIFY changed)
    // The families in order, each with its icons.
    Q_PROPERTY(QList<zelvo::AppIconRow> families READ families NOTIFY changed)
    Q_PROPERTY(bool linked READ linked NOTIFY changed)
    // « Choisir pour les deux modes », « … le mode sombre » or « … le mode clair ».
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(bool galleryShown READ galleryShown NOTIFY changed)
    Q_PROPERTY(bool applying READ applying NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)

public:
    struct Environment {
        parlume::SettingsStore& store;
        const AppIconCatalog& catalogue;
        // Whether the chooser edits the dark mode's icon: the palette mode of the pane.
        std::function<bool()> targetIsDark;
        // Whether the windows show dark now: the scheme whose icon they take.
        std::function<bool()> schemeIsDark;
        // Sets the windows' icon; the catalogue's own application when empty.
        std::function<void(bool dark)> applyWindowIcon;
    };
    explicit AppIconSettings(Environment environment, QObject* parent = nullptr);

    bool available() const { return !environment_.catalogue.isEmpty(); }
    QString currentId() const { return current().id; }
    QString currentName() const { return current().name; }
    QString currentPreview() const { return previewImage(current().id); }
    QList<AppIconRow> families() const;
    bool linked() const { return linked_; }
    QString heading() const;
    bool galleryShown() const { return galleryShown_; }
    bool applying() const { return applying_; }
    bool showError() const { return showError_; }

    // The picture shown for an id: its shipped picture as a URL ("Automatic": the target mode's
    // default icon's), else the generic application symbol.
    QString previewImage(const QString& id) const;

    Q_INVOKABLE void openGallery();
    // « Terminé ».
    Q_INVOKABLE void closeGallery();
    // « Même icône dans les deux modes ».
    Q_INVOKABLE void setLinked(bool linked);
    // A tile.
    Q_INVOKABLE void select(const QString& id);
    // « OK » of the alert.
    Q_INVOKABLE void dismissError();
    // The pane's palette mode changed: the chooser now edits the other mode.
    void retarget();

Q_SIGNALS:
    void changed();

private:
    AppIconChoice current() const;
    bool targetIsDark() const { return environment_.targetIsDark && environment_.targetIsDark(); }
    // The current choice and the link as the settings now hold them.
    void readBack();
    // Stores the id under the key, sets the windows' icon for the scheme they show, reads back.
    void store(const QString& key, const QString& id);

    Environment environment_;
    std::optional<AppIconChoice> savedChoice_;
    bool linked_ = false;
    bool galleryShown_ = false;
    bool applying_ = false;
    bool showError_ = false;
};

} // namespace zelvo
