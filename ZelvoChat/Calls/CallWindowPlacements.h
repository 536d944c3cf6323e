#pragma once

// Where the call's satellite windows stood when the user asked to remember them: the camera wall,
// a shared screen in its own window and the floating video. Each names its screen by a stable
// identifier and keeps its frame as fractions of that screen's visible frame (from its top left),
// so that it comes back on the same display, scaled to the display's current size. Stored as JSON
// data in two settings; a value that does not decode counts as nothing remembered.

#include <QByteArray>
#include <QJsonValue>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// An ordinary call window's place.
struct CallWindowPlacement {
    QString display;
    QRectF frame;
    bool fullscreen = false;

    // The place of a window at `frame` on `screen`; none when the screen's visible frame is empty.
    static std::optional<CallWindowPlacement> of(const QRectF& frame, const CallScreenInfo& screen, bool fullscreen);
    // Where the window goes: the remembered screen, else `current`, else the first screen; no
    // smaller than `minimum` and wholly inside the visible frame. `onRemembered` tells whether the
    // remembered screen was found (only then does a full-screen window go back to full screen).
    std::optional<QRectF> frameAmong(const std::vector<CallScreenInfo>& screens, const CallScreenInfo* current,
                                     const QSizeF& minimum, bool* onRemembered = nullptr) const;

    QJsonValue toJson() const;
    static std::optional<CallWindowPlacement> fromJson(const QJsonValue& value);
    bool operator==(const CallWindowPlacement&) const = default;
};

// The camera wall's and the detached shared screen's places.
struct RememberedCallWindows {
    static inline const QString settingsKey = QStringLiteral("call.rememberedDetachedWindows");
    std::optional<CallWindowPlacement> cameras;
    std::optional<CallWindowPlacement> share;

    QByteArray toJson() const;
    static std::optional<RememberedCallWindows> fromJson(const QByteArray& data);
    static std::optional<RememberedCallWindows> load(const parlume::SettingsStore& settings);
    void save(parlume::SettingsStore& settings) const;
    bool operator==(const RememberedCallWindows&) const = default;
};

// The floating video's place and size.
struct FloatingVideoPlacement {
    QString display;
    QRectF frame;

    static std::optional<FloatingVideoPlacement> of(const QRectF& frame, const CallScreenInfo& screen);
    // The frame on the remembered screen, at least the panel's minimum size and inside its visible
    // frame; none when that screen is not connected.
    std::optional<QRectF> frameOnScreen(const std::vector<CallScreenInfo>& screens) const;
    bool operator==(const FloatingVideoPlacement&) const = default;
};

struct FloatingVideoArrangement {
    static inline const QString settingsKey = QStringLiteral("call.rememberedWindowPlacement");
    FloatingVideoPlacement video;
    // Absent: read from the frame's size.
    std::optional<bool> expanded;

    QByteArray toJson() const;
    static std::optional<FloatingVideoArrangement> fromJson(const QByteArray& data);
    static std::optional<FloatingVideoArrangement> load(const parlume::SettingsStore& settings);
    void save(parlume::SettingsStore& settings) const;
    bool operator==(const FloatingVideoArrangement&) const = default;
};

// Something of the call windows is remembered (either setting holds data).
bool hasRememberedCallWindows(const parlume::SettingsStore& settings);
// « Oublier la disposition mémorisée »: both settings hold empty data.
void forgetRememberedCallWindows(parlume::SettingsStore& settings);

} // namespace zelvo
