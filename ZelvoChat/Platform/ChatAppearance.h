#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelvo {

class DesktopSetting;

struct ChatAppearance {
    // The appearance the user chose, stored under "appearance.theme".
    enum class Theme {
        system,
        light,
        dark,
    };
    static inline const QString themeKey = QStringLiteral("appearance.theme");

    static QString rawValue(Theme theme);
    // A missing or unknown text reads as system.
    static Theme themeFromRawValue(const QString& text);
    // Whether the windows are dark: the choice, or for system the desktop's preference when it
    // states one (light otherwise).
    static bool isDark(Theme theme, std::optional<bool> desktopPrefersDark);
};

// The desktop's colour preference as the settings portal states it ("org.freedesktop.appearance",
// "color-scheme"): dark, light, or none when there is no portal or no preference. Read once at
// start and followed while the application runs.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    explicit DesktopColorScheme(QObject* parent = nullptr);

    const std::optional<bool>& prefersDark() const { return prefersDark_; }

Q_SIGNALS:
    void changed();

private:
    void apply(const QVariant& value);

    DesktopSetting* setting_;
    std::optional<bool> prefersDark_;
};

} // namespace zelvo
