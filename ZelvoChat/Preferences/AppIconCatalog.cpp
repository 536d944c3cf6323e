/*
 * Parses the JSON list of icon families, works out which icon the stored settings select, and
 * turns that icon's id into a picture. Each stored id goes through storedIconId and then choice,
 * so an id the catalogue does not hold counts as no choice at that step. applyWindowIcon runs the
 * whole chain, from effectiveChoice through iconImage and shippedIconPath, and ends at
 * defaultApplicationIcon when no picture results. The settings are only read here, never written.
 */
#include "ZelvoChat/Preferences/AppIconCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Platform/linux/DesktopEntry.h"

namespace zelvo {

namespace {

// The leading ":" makes this a Qt resource path. AppIconSettings::previewImage tests for that
// prefix when it builds a URL.
const QString alternateIconsFolder = QStringLiteral(":/zelvochat/AlternateIcons");

// A text of a family or an icon: present and a string, or the whole catalogue is refused.
std::optional<QString> catalogueText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Keeps "no text" apart from "empty text": an absent value or one of another type gives nullopt,
// while a stored empty string comes back as a present, empty id. linkedChoice depends on that
// difference.
std::optional<QString> storedIconId(const parlume::SettingsStore& store, const QString& key)
{
    const auto raw = store.rawValue(key);
    if (!raw || !raw->is_string()) return std::nullopt;
    return QString::fromStdString(raw->get<std::string>());
}

} // namespace

AppIconCatalog::AppIconCatalog(QList<AppIconFamily> families, QString folder)
    : families_(std::move(families)), folder_(std::move(folder))
{}

AppIconCatalog AppIconCatalog::fromJson(const QByteArray& json, QString folder)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Empty or malformed bytes parse to a null document, which is not an array, so they end here
    // too.
    if (!document.isArray()) return AppIconCatalog({}, folder);
    QList<AppIconFamily> families;
    for (const QJsonValue& familyValue : document.array()) {
        const QJsonObject family = familyValue.toObject();
        const auto name = catalogueText(family, QStringLiteral("name"));
        const QJsonValue icons = family.value(QStringLiteral("icons"));
        // toObject and toArray return empty values for a wrong type instead of failing, hence the
        // explicit type checks. One bad entry also discards what was already read: two good
        // families followed by one without "name" give an empty catalogue.
        if (!familyValue.isObject() || !name || !icons.isArray()) return AppIconCatalog({}, folder);
        AppIconFamily read{.name = *name};
        for (const QJsonValue& iconValue : icons.toArray()) {
            const QJsonObject icon = iconValue.toObject();
            const auto id = catalogueText(icon, QStringLiteral("id"));
            const auto label = catalogueText(icon, QStringLiteral("name"));
            if (!iconValue.isObject() || !id || !label) return AppIconCatalog({}, folder);
            read.icons.append({.id = *id, .name = *label});
        }
        families.append(std::move(read));
    }
    return AppIconCatalog(std::move(families), std::move(folder));
}

const AppIconCatalog& AppIconCatalog::shipped()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // A file that does not open gives an empty catalogue, and that result is kept too.
    static const AppIconCatalog catalogue = [] {
        QFile file(alternateIconsFolder + QStringLiteral("/catalog.json"));
        return fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), alternateIconsFolder);
    }();
    return catalogue;
}

std::optional<AppIconChoice> AppIconCatalog::choice(const QString& id) const
{
    for (const AppIconFamily& family : families_)
        for (const AppIconChoice& icon : family.icons)
            if (icon.id == id) return icon;
    return std::nullopt;
}

std::optional<AppIconChoice> AppIconCatalog::legacyChoice(const parlume::SettingsStore& store) const
{
    const auto stored = storedIconId(store, key);
    return stored ? choice(*stored) : std::nullopt;
}

std::optional<AppIconChoice> AppIconCatalog::linkedChoice(const parlume::SettingsStore& store) const
{
    // A link never decided (no text at all) follows the earlier single choice; the empty text is
    // the link turned off.
    const auto stored = storedIconId(store, linkedKey);
    // A link naming an unknown id gives none here, without trying the legacy choice;
    // effectiveChoice then moves on to choiceFor, which may still reach it.
    return stored ? choice(*stored) : legacyChoice(store);
}

AppIconChoice AppIconCatalog::choiceFor(const parlume::SettingsStore& store, bool dark) const
{
    if (const auto stored = storedIconId(store, modeKey(dark)))
        if (auto own = choice(*stored)) return *own;
    if (auto legacy = legacyChoice(store)) return *legacy;
    return defaultChoice(dark);
}

AppIconChoice AppIconCatalog::defaultChoice(bool dark) const
{
    if (auto found = choice(dark ? darkDefaultId : lightDefaultId)) return *found;
    // Needs no catalogue entry, so callers get an id and a name even when there are no families.
    return {.id = automaticId, .name = QStringLiteral("Icône par défaut")};
}

AppIconChoice AppIconCatalog::effectiveChoice(const parlume::SettingsStore& store, bool dark) const
{
    // A valid link hides the modes' own choices: with A linked and B stored for dark, both modes
    // give A.
    if (auto linked = linkedChoice(store)) return *linked;
    return choiceFor(store, dark);
}

QString AppIconCatalog::artworkName(const QString& id)
{
    return id == u"ZelvoIcon-FlatOriginal" ? QStringLiteral("Original") : id;
}

QString AppIconCatalog::shippedIconPath(const QString& id) const
{
    // An id is a name, never a path: one that leaves the folder has no picture.
    if (id.isEmpty() || id.contains(u'/') || id.contains(u'\\') || id.startsWith(u'.')) return {};
    // For "ZelvoIcon-FlatOriginal" in the shipped folder this is
    // ":/zelvochat/AlternateIcons/Original.svg". Only existence is tested here; iconImage finds
    // out whether the file draws.
    const QString path = QDir(folder_).filePath(artworkName(id) + QStringLiteral(".svg"));
    return QFileInfo::exists(path) ? path : QString();
}

QIcon AppIconCatalog::iconImage(const QString& id) const
{
    const QString path = shippedIconPath(id);
    if (path.isEmpty()) return {};
    // A QIcon made from a path can be non-null without its file having been decoded, so asking for
    // a pixmap is the real test.
    QIcon icon(path);
    // A file that does not draw (truncated, not an image) gives no sizes and no pixels.
    if (icon.pixmap(QSize(64, 64)).isNull()) return {};
    return icon;
}

void AppIconCatalog::applyWindowIcon(const parlume::SettingsStore& store, bool dark) const
{
    QIcon icon = iconImage(effectiveChoice(store, dark).id);
    QGuiApplication::setWindowIcon(icon.isNull() ? defaultApplicationIcon() : icon);
}

QIcon defaultApplicationIcon()
{
    // Joins the id to the folder without artworkName, which works because lightDefaultId is its
    // own artwork name. A default with a separate artwork name would need the mapping here.
    static const QIcon fallback(alternateIconsFolder + QStringLiteral("/") + AppIconCatalog::lightDefaultId +
                                QStringLiteral(".svg"));
    return QIcon::fromTheme(desktopEntryId, fallback);
}

} // namespace zelvo
