/*
 * Maps each sidebar category to its French title and symbol name, and keeps track of the row
 * shown. Titles, symbols and clicks share one numbering: both lists are built by walking
 * allPreferencesCategories, and a clicked index is looked up in that same array. A click passes
 * through the range check, then the sound, then the stored category, and last the signal that the
 * window and PreferencesModel react to.
 */
#include "ZelvoChat/Preferences/PreferencesCategories.h"

namespace zelvo {

QString rawValue(PreferencesCategory category)
{
    switch (category) {
    case PreferencesCategory::profile:
        return QStringLiteral("Profil");
    case PreferencesCategory::account:
        return QStringLiteral("Compte et appareils");
    case PreferencesCategory::friends:
        return QStringLiteral("Gestion des amis");
    case PreferencesCategory::appearance:
        return QStringLiteral("Apparence");
    case PreferencesCategory::conversations:
        return QStringLiteral("Conversations");
    case PreferencesCategory::calls:
        return QStringLiteral("Paramètres des appels");
    case PreferencesCategory::networkPrivacy:
        return QStringLiteral("Confidentialité et sécurité");
    case PreferencesCategory::passwords:
        return QStringLiteral("Mots de passe");
    case PreferencesCategory::sounds:
        return QStringLiteral("ZelvoBeat");
    case PreferencesCategory::notifications:
        return QStringLiteral("Notifications");
    case PreferencesCategory::permissions:
        return QStringLiteral("Autorisations");
    case PreferencesCategory::about:
        // `about` leaves the switch and takes the return below it, which also gives a value
        // outside the enumeration a title. The absence of a default label lets compilers that
        // check enum switches report a category added without a title.
        break;
    }
    return QStringLiteral("À propos");
}

std::optional<PreferencesCategory> preferencesCategoryFromRawValue(const QString& text)
{
    // Comparing against rawValue keeps the titles in one place. The match is exact: "Profil" gives
    // profile, while "profil" or an empty text gives none.
    for (PreferencesCategory category : allPreferencesCategories)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

QString symbol(PreferencesCategory category)
{
    switch (category) {
    case PreferencesCategory::profile:
        return QStringLiteral("person.crop.circle");
    case PreferencesCategory::account:
        return QStringLiteral("laptopcomputer.and.iphone");
    case PreferencesCategory::friends:
        return QStringLiteral("person.2");
    case PreferencesCategory::appearance:
        return QStringLiteral("paintpalette");
    case PreferencesCategory::conversations:
        return QStringLiteral("bubble.left.and.bubble.right");
    case PreferencesCategory::calls:
        return QStringLiteral("phone");
    case PreferencesCategory::networkPrivacy:
        return QStringLiteral("shield.lefthalf.filled");
    case PreferencesCategory::passwords:
        return QStringLiteral("key");
    case PreferencesCategory::sounds:
        return QStringLiteral("speaker.wave.2");
    case PreferencesCategory::notifications:
        return QStringLiteral("bell");
    case PreferencesCategory::permissions:
        return QStringLiteral("lock.shield");
    case PreferencesCategory::about:
        break;
    }
    return QStringLiteral("info.circle");
}

PreferencesCategories::PreferencesCategories(std::function<void()> navigationSound, QObject* parent)
    : QObject(parent), navigationSound_(std::move(navigationSound))
{}

QStringList PreferencesCategories::titles() const
{
    QStringList titles;
    // currentIndex() is the enumerator's own number, so the array must keep the declaration order
    // of the enum, or the highlighted row and its title would part.
    for (PreferencesCategory category : allPreferencesCategories)
        titles << rawValue(category);
    return titles;
}

QStringList PreferencesCategories::symbols() const
{
    QStringList symbols;
    for (PreferencesCategory category : allPreferencesCategories)
        symbols << symbol(category);
    return symbols;
}

void PreferencesCategories::setProfileLine(const QString& line)
{
    if (line == profileLine_) return;
    profileLine_ = line;
    Q_EMIT profileLineChanged();
}

void PreferencesCategories::select(int index)
{
    // With twelve categories, 0 to 11 pass; -1 and 12 return before any sound is played.
    if (index < 0 || index >= int(allPreferencesCategories.size())) return;
    select(allPreferencesCategories[std::size_t(index)]);
}

void PreferencesCategories::select(PreferencesCategory category)
{
    if (navigationSound_) navigationSound_();
    // Taken before the assignment. An unset category already reads as profile, so a first click on
    // the profile row stores it without a signal.
    const bool changed = current() != category;
    category_ = category;
    if (changed) Q_EMIT currentChanged();
}

} // namespace zelvo

#include "moc_PreferencesCategories.cpp"
