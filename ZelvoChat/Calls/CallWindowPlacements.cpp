#include "ZelvoChat/Calls/CallWindowPlacements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallFloatingGeometry.h"

namespace zelvo {

namespace {

// [[x, y], [width, height]], the fractions of the visible frame.
QJsonValue rectJson(const QRectF& rect)
{
    return QJsonArray{QJsonArray{rect.x(), rect.y()}, QJsonArray{rect.width(), rect.height()}};
}

std::optional<QRectF> rectFromJson(const QJsonValue& value)
{
    const QJsonArray pairs = value.toArray();
    if (pairs.size() != 2) return std::nullopt;
    const QJsonArray origin = pairs.at(0).toArray();
    const QJsonArray size = pairs.at(1).toArray();
    if (origin.size() != 2 || size.size() != 2) return std::nullopt;
    double numbers[4];
    const QJsonValue values[4] = {origin.at(0), origin.at(1), size.at(0), size.at(1)};
    // Every fraction lies within the visible frame: a file anyone may edit could otherwise put a
    // window at no place at all (NaN passes min and max) or far off every screen.
    for (int i = 0; i < 4; ++i) {
        const double number = values[i].toDouble();
        if (!values[i].isDouble() || !std::isfinite(number) || number < 0 || number > 1) return std::nullopt;
        numbers[i] = number;
    }
    // A window of no size was never on a screen.
    if (numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

// A window partly off its screen, or larger than it, is recorded as the part that comes back
// inside: what is stored always reads back.
std::optional<QRectF> fractionsOf(const QRectF& frame, const QRectF& visible)
{
    if (visible.width() <= 0 || visible.height() <= 0) return std::nullopt;
    const auto fraction = [](double value) { return std::clamp(value, 0.0, 1.0); };
    return QRectF(fraction((frame.x() - visible.x()) / visible.width()),
                  fraction((frame.y() - visible.y()) / visible.height()), fraction(frame.width() / visible.width()),
                  fraction(frame.height() / visible.height()));
}

// The fractions on `visible`, no smaller than `minimum` and wholly inside it.
QRectF placedOn(const QRectF& fractions, const QRectF& visible, const QSizeF& minimum)
{
    const double w = std::min(visible.width(), std::max(fractions.width() * visible.width(), minimum.width()));
    const double h = std::min(visible.height(), std::max(fractions.height() * visible.height(), minimum.height()));
    return callfloating::keptInside(
        {visible.x() + fractions.x() * visible.width(), visible.y() + fractions.y() * visible.height(), w, h}, visible);
}

std::optional<QJsonObject> objectFrom(const QByteArray& data)
{
    if (data.isEmpty()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QByteArray storedData(const parlume::SettingsStore& settings, const QString& key)
{
    return settings.value(key, QByteArray());
}

} // namespace

std::optional<CallWindowPlacement> CallWindowPlacement::of(const QRectF& frame, const CallScreenInfo& screen,
                                                           bool fullscreen)
{
    const std::optional<QRectF> fractions = fractionsOf(frame, screen.visible);
    if (!fractions) return std::nullopt;
    if (fullscreen) return CallWindowPlacement{screen.identifier, QRectF(0, 0, 1, 1), true};
    return CallWindowPlacement{screen.identifier, *fractions, false};
}

std::optional<QRectF> CallWindowPlacement::frameAmong(const std::vector<CallScreenInfo>& screens,
                                                      const CallScreenInfo* current, const QSizeF& minimum,
                                                      bool* onRemembered) const
{
    const CallScreenInfo* target = findCallScreen(screens, display);
    if (onRemembered) *onRemembered = target != nullptr;
    if (!target) target = current;
    if (!target && !screens.empty()) target = &screens.front();
    if (!target) return std::nullopt;
    return placedOn(frame, target->visible, minimum);
}

QJsonValue CallWindowPlacement::toJson() const
{
    return QJsonObject{{"display", display}, {"frame", rectJson(frame)}, {"fullscreen", fullscreen}};
}

std::optional<CallWindowPlacement> CallWindowPlacement::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const std::optional<QRectF> frame = rectFromJson(object.value("frame"));
    if (!object.value("display").isString() || !frame || !object.value("fullscreen").isBool()) return std::nullopt;
    return CallWindowPlacement{object.value("display").toString(), *frame, object.value("fullscreen").toBool()};
}

QByteArray RememberedCallWindows::toJson() const
{
    QJsonObject object;
    if (cameras) object.insert("cameras", cameras->toJson());
    if (share) object.insert("share", share->toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RememberedCallWindows> RememberedCallWindows::fromJson(const QByteArray& data)
{
    const std::optional<QJsonObject> object = objectFrom(data);
    if (!object) return std::nullopt;
    RememberedCallWindows windows;
    // An absent key or null is no placement; a placement that does not decode spoils the record.
    for (auto [key, into] : {std::pair{"cameras", &windows.cameras}, std::pair{"share", &windows.share}}) {
        const QJsonValue value = object->value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) continue;
        *into = CallWindowPlacement::fromJson(value);
        if (!*into) return std::nullopt;
    }
    return windows;
}

std::optional<RememberedCallWindows> RememberedCallWindows::load(const parlume::SettingsStore& settings)
{
    return fromJson(storedData(settings, settingsKey));
}

void RememberedCallWindows::save(parlume::SettingsStore& settings) const
{
    settings.setValue(settingsKey, toJson());
}

std::optional<FloatingVideoPlacement> FloatingVideoPlacement::of(const QRectF& frame, const CallScreenInfo& screen)
{
    const std::optional<QRectF> fractions = fractionsOf(frame, screen.visible);
    if (!fractions) return std::nullopt;
    return FloatingVideoPlacement{screen.identifier, *fractions};
}

std::optional<QRectF> FloatingVideoPlacement::frameOnScreen(const std::vector<CallScreenInfo>& screens) const
{
    const CallScreenInfo* screen = findCallScreen(screens, display);
    if (!screen || screen->visible.isEmpty()) return std::nullopt;
    return placedOn(frame, screen->visible, {callfloating::minimumPanelWidth, callfloating::minimumPanelHeight});
}

QByteArray FloatingVideoArrangement::toJson() const
{
    QJsonObject object{{"video", QJsonObject{{"display", video.display}, {"frame", rectJson(video.frame)}}}};
    if (expanded) object.insert("expanded", *expanded);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FloatingVideoArrangement> FloatingVideoArrangement::fromJson(const QByteArray& data)
{
    const std::optional<QJsonObject> object = objectFrom(data);
    if (!object) return std::nullopt;
    const QJsonObject video = object->value("video").toObject();
    const std::optional<QRectF> frame = rectFromJson(video.value("frame"));
    if (!video.value("display").isString() || !frame) return std::nullopt;
    FloatingVideoArrangement arrangement{{video.value("display").toString(), *frame}, std::nullopt};
    const QJsonValue expanded = object->value("expanded");
    if (expanded.isBool()) {
        arrangement.expanded = expanded.toBool();
    } else if (!expanded.isUndefined() && !expanded.isNull()) {
        return std::nullopt;
    }
    return arrangement;
}

std::optional<FloatingVideoArrangement> FloatingVideoArrangement::load(const parlume::SettingsStore& settings)
{
    return fromJson(storedData(settings, settingsKey));
}

void FloatingVideoArrangement::save(parlume::SettingsStore& settings) const
{
    settings.setValue(settingsKey, toJson());
}

bool hasRememberedCallWindows(const parlume::SettingsStore& settings)
{
    return !storedData(settings, RememberedCallWindows::settingsKey).isEmpty() ||
           !storedData(settings, FloatingVideoArrangement::settingsKey).isEmpty();
}

void forgetRememberedCallWindows(parlume::SettingsStore& settings)
{
    settings.setValue(FloatingVideoArrangement::settingsKey, QByteArray());
    settings.setValue(RememberedCallWindows::settingsKey, QByteArray());
}

} // namespace zelvo
