/*
 * Keeps the state of the icon chooser and turns its actions into stored settings. A change goes
 * through store(), which saves the id, sets the windows' icon and calls readBack() to refresh the
 * cached choice and the link; the caller then emits changed(). While savedChoice_ is empty,
 * current() resolves the choice from the settings at each call, and retarget() empties it again.
 * Two modes stay separate throughout: targetIsDark picks the setting being edited, schemeIsDark
 * the icon the windows take.
 */
#include "ZelvoChat/Preferences/AppIconSettings.h"

#include <QUrl>
#include <QVariantMap>

#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

// linked_ is computed from environment_, which must stay declared before it. The store and the
// catalogue are held by reference and have to outlive this object.
AppIconSettings::AppIconSettings(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      linked_(environment_.catalogue.linkedChoice(environment_.store).has_value())
{}

AppIconChoice AppIconSettings::current() const
{
    if (savedChoice_) return *savedChoice_;
    return environment_.catalogue.effectiveChoice(environment_.store, targetIsDark());
}

QString AppIconSettings::previewImage(const QString& id) const
{
    const AppIconCatalog& catalogue = environment_.catalogue;
    const QString shown = id == AppIconCatalog::automaticId ? catalogue.defaultChoice(targetIsDark()).id : id;
    if (!catalogue.iconImage(shown).isNull()) {
        const QString path = catalogue.shippedIconPath(shown);
        // ":/a.svg" becomes "qrc:/a.svg", the form QML loads; a catalogue whose folder is on disk
        // gives a file URL instead.
        return path.startsWith(u':') ? QStringLiteral("qrc") + path : QUrl::fromLocalFile(path).toString();
    }
    return QStringLiteral("qrc:/zelvochat/icons/rectangle-3-group.svg");
}

QList<AppIconRow> AppIconSettings::families() const
{
    // Resolved once, so the tiles are all compared with the same id. An id listed in two families
    // is marked selected in both.
    const QString selected = current().id;
    QList<AppIconRow> families;
    for (const AppIconFamily& family : environment_.catalogue.families()) {
        AppIconRow row{family.name, {}};
        for (const AppIconChoice& icon : family.icons)
            row.icons.append({icon.id, icon.name, previewImage(icon.id), icon.id == selected});
        families.append(std::move(row));
    }
    return families;
}

QString AppIconSettings::heading() const
{
    if (linked_) return QStringLiteral("Choisir pour les deux modes");
    return targetIsDark() ? QStringLiteral("Choisir pour le mode sombre")
                          : QStringLiteral("Choisir pour le mode clair");
}

void AppIconSettings::readBack()
{
    savedChoice_ = environment_.catalogue.effectiveChoice(environment_.store, targetIsDark());
    // The application's own icon is no catalogue entry: stored as the link, it still reads as off.
    linked_ = environment_.catalogue.linkedChoice(environment_.store).has_value();
}

void AppIconSettings::openGallery()
{
    readBack();
    galleryShown_ = true;
    Q_EMIT changed();
}

void AppIconSettings::closeGallery()
{
    if (!galleryShown_) return;
    galleryShown_ = false;
    Q_EMIT changed();
}

void AppIconSettings::store(const QString& key, const QString& id)
{
    // Saved first, because the catalogue's applyWindowIcon reads the choice back from the store.
    // With separate icons, picking a dark one while the windows show light leaves their icon as it
    // is.
    environment_.store.setValue(key, id);
    const bool dark = environment_.schemeIsDark && environment_.schemeIsDark();
    if (environment_.applyWindowIcon)
        environment_.applyWindowIcon(dark);
    else
        environment_.catalogue.applyWindowIcon(environment_.store, dark);
    readBack();
}

// Turning the link off writes the empty text instead of removing the key: with the key absent,
// linkedChoice would return the legacy icon and the link could read as on again.
void AppIconSettings::setLinked(bool linked)
{
    const AppIconCatalog& catalogue = environment_.catalogue;
    const bool dark = targetIsDark();
    const auto now = catalogue.linkedChoice(environment_.store);
    // The icon in effect for the edited mode becomes the shared one: with B chosen for dark and
    // dark being edited, turning the link on stores B for both.
    const AppIconChoice shown = now ? *now : catalogue.choiceFor(environment_.store, dark);
    // Turning the link off keeps the modes' own choices: each comes back as it was.
    store(AppIconCatalog::linkedKey, linked ? shown.id : QString());
    Q_EMIT changed();
}

void AppIconSettings::select(const QString& id)
{
    if (applying_ || id == current().id) return;
    // Set before the first signal, so a select() made from a handler of changed() returns at once.
    applying_ = true;
    Q_EMIT changed();
    const AppIconCatalog& catalogue = environment_.catalogue;
    // Only a picture that draws is stored: the application's own icon always does.
    if (id != AppIconCatalog::automaticId && catalogue.iconImage(id).isNull()) {
        applying_ = false;
        showError_ = true;
        Q_EMIT changed();
        return;
    }
    const bool dark = targetIsDark();
    // Without a link, an icon picked while dark is edited goes under
    // "appearance.alternateAppIcon.dark" and light keeps its own.
    const QString key =
        catalogue.linkedChoice(environment_.store) ? AppIconCatalog::linkedKey : AppIconCatalog::modeKey(dark);
    store(key, id);
    applying_ = false;
    Q_EMIT changed();
}

void AppIconSettings::dismissError()
{
    if (!showError_) return;
    showError_ = false;
    Q_EMIT changed();
}

void AppIconSettings::retarget()
{
    // Only the cached choice depends on the mode; linked_ is the same for both and stays.
    savedChoice_.reset();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_AppIconSettings.cpp"
