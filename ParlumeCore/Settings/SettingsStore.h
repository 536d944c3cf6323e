#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

// The user's preferences on this device: one JSON object in a file, keys to values of a few
// plain types (Boolean, integer, number, text, bytes as base64, or any JSON). Keys are taken
// whole: "/" and ":" in a key (relay addresses) are never treated as separators.
//
// Every write is saved at once, atomically, into a file only the user can read. A value that is
// absent or of another type reads as the caller's default, so a preference stored by a newer or
// older version never breaks a read. A file that cannot be read as a JSON object reads as empty;
// it is left in place until the next write, and a copy is kept beside it as
// "<file>.corrupt" so that nothing the user set is lost without trace.
//
// One instance per file: instances do not see each other's writes. Main thread only.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    // The application's own file: settings.json in the application's configuration folder.
    explicit SettingsStore(QObject* parent = nullptr);
    // A store over `filePath` (tests, tools).
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
    ~SettingsStore() override;

    // The application's shared store over defaultFilePath(); created on first use, which must
    // come after the application object has its name.
    static SettingsStore& standard();
    static QString defaultFilePath();

    QString filePath() const { return filePath_; }

    // The stored value when it has type T, otherwise `defaultValue`. T is one of bool,
    // std::int64_t, qint64, int (range-checked), double (any stored number), QString,
    // QByteArray (stored as base64 text) or Json (any stored value).
    template <typename T>
    T value(const QString& key, const T& defaultValue) const;

    // The raw stored value, or none.
    std::optional<Json> rawValue(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    // Stores `value` under `key`, saves and signals `changed` when the stored value differs from
    // before (same type and same value). Accepts the types of value(), string literals as text
    // and any integer type that fits 64 bits. A null Json removes the key; a number that is not
    // finite has no JSON form and is not stored.
    template <typename T>
    void setValue(const QString& key, const T& value);
    // A document made for storing is moved in rather than copied: large maps are written often.
    void setValue(const QString& key, Json&& value) { store(key, std::move(value)); }

    void remove(const QString& key);

    // Why the last save failed, or empty after a successful one. The values stay in memory and
    // are saved again with the next write.
    QString lastSaveError() const { return lastSaveError_; }

Q_SIGNALS:
    // Only when the stored value of `key` really changed (set to a different value, or removed).
    void changed(const QString& key);

private:
    void load();
    void store(const QString& key, Json value);
    bool save();
    const Json* find(const QString& key) const;

    QString filePath_;
    Json values_ = Json::object();
    QString lastSaveError_;
};

template <typename T>
T SettingsStore::value(const QString& key, const T& defaultValue) const
{
    const Json* stored = find(key);
    if (!stored) return defaultValue;
    if constexpr (std::is_same_v<T, Json>) {
        return *stored;
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, QString> ||
                         std::is_same_v<T, QByteArray> || (std::is_integral_v<T> && std::is_signed_v<T>)) {
        try {
            return Codec<T>::decode(*stored);
        } catch (const DecodingError&) {
            return defaultValue;
        }
    } else {
        static_assert(std::is_same_v<T, Json>,
                      "SettingsStore reads bool, signed integers, double, QString, QByteArray or Json");
    }
}

template <typename T>
void SettingsStore::setValue(const QString& key, const T& value)
{
    if constexpr (std::is_same_v<T, Json>) {
        store(key, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        store(key, Json(value));
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        store(key, Codec<QByteArray>::encode(value));
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) return;
        }
        store(key, Json(static_cast<std::int64_t>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(static_cast<double>(value))) return;
        store(key, Json(static_cast<double>(value)));
    } else if constexpr (std::is_convertible_v<const T&, QString>) {
        store(key, Codec<QString>::encode(QString(value)));
    } else {
        static_assert(std::is_same_v<T, Json>, "SettingsStore stores bool, integers, double, text, QByteArray or Json");
    }
}

} // namespace parlume
