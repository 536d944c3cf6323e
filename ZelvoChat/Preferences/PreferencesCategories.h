#pragma once

// The preferences window's sidebar: its twelve categories in their order, each with its French
// title and symbol, the one shown (the profile until the user picks another) and the navigation
// sound a click plays, even on the row already shown.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>

namespace zelvo {

enum class PreferencesCategory {
    profile,
    account,
    friends,
    appearance,
    conversations,
    calls,
    networkPrivacy,
    passwords,
    sounds,
    notifications,
    permissions,
    about,
};

inline constexpr std::array allPreferencesCategories{
    PreferencesCategory::profile,        PreferencesCategory::account,       PreferencesCategory::friends,
    PreferencesCategory::appearance,     PreferencesCategory::conversations, PreferencesCategory::calls,
    PreferencesCategory::networkPrivacy, PreferencesCategory::passwords,     PreferencesCategory::sounds,
    PreferencesCategory::notifications,  PreferencesCategory::permissions,   PreferencesCategory::about,
};

// The title is the category's raw value.
QString rawValue(PreferencesCategory category);
// Exactly the twelve titles; any other text gives none.
std::optional<PreferencesCategory> preferencesCategoryFromRawValue(const QString& text);
// The name of the category's drawing among the application's symbols.
QString symbol(PreferencesCategory category);

class PreferencesCategories : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(QStringList titles READ titles CONSTANT)
    Q_PROPERTY(QStringList symbols READ symbols CONSTANT)
    // The row shown, as an index into the titles, and its title for the detail column's header.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentChanged)
    // The profile row's second line: the own display name, else the pseudonym; empty hides it.
    Q_PROPERTY(QString profileLine READ profileLine NOTIFY profileLineChanged)

public:
    // `navigationSound` plays the settings navigation slot (silent slots play nothing).
    explicit PreferencesCategories(std::function<void()> navigationSound, QObject* parent = nullptr);

    QStringList titles() const;
    QStringList symbols() const;
    PreferencesCategory current() const { return category_.value_or(PreferencesCategory::profile); }
    int currentIndex() const { return int(current()); }
    QString currentTitle() const { return rawValue(current()); }
    QString profileLine() const { return profileLine_; }
    void setProfileLine(const QString& line);

    // A click on a row: the sound first, then the category; an index out of range does nothing.
    Q_INVOKABLE void select(int index);
    void select(PreferencesCategory category);

Q_SIGNALS:
    void currentChanged();
    void profileLineChanged();

private:
    std::function<void()> navigationSound_;
    std::optional<PreferencesCategory> category_;
    QString profileLine_;
};

} // namespace zelvo
