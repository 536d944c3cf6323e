#pragma once

// "Heures silencieuses" of the notifications pane: the switch "Ne pas déranger" and the two times
// "De" and "À", each a minute of the day in the user's time zone. Only minutes 0 to 1439 are
// written; a stored minute out of range shows as midnight until the user picks a time.

#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// The moment a time picker shows for a stored minute: on 15 January 2024 in `zone`; a minute that
// makes no time of day shows that day's midnight.
QDateTime quietHoursDate(std::int64_t minutes, const QTimeZone& zone);
// The minute of the day a picked moment stands for, in `zone`.
std::int64_t quietHoursMinutes(const QDateTime& date, const QTimeZone& zone);

class QuietHoursPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    // "HH:mm", as the pickers show them.
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)

public:
    QuietHoursPreferences(parlume::SettingsStore& store, QTimeZone zone, QObject* parent = nullptr);

    bool enabled() const;
    void setEnabled(bool on);
    QString startText() const;
    QString endText() const;
    QString footer() const;

    // A time typed or picked as "HH:mm"; anything else is refused (false) and nothing is stored.
    Q_INVOKABLE bool setStartText(const QString& text);
    Q_INVOKABLE bool setEndText(const QString& text);

Q_SIGNALS:
    void changed();

private:
    std::int64_t stored(const QString& key, std::int64_t fallback) const;
    QString shown(const QString& key, std::int64_t fallback) const;
    bool store(const QString& key, const QString& text);

    parlume::SettingsStore& store_;
    QTimeZone zone_;
};

} // namespace zelvo
