#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

namespace parlume {
class AttachmentPrefetcher;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class ApplicationEvents;
class SoundPreview;
class AttachmentDownloads;

// The conversation a view opens: a direct conversation (the peer's device) or a group.
struct InboxSelection {
    QUuid chat;

    bool operator==(const InboxSelection&) const = default;
    bool operator<(const InboxSelection& other) const { return chat < other.chat; }
};

// What every part of the account inbox shares: the services it works with (notification centre,
// badge, sounds, settings store, continuous clock, current date and zone, downloads) and what the
// window tells it (the conversation on screen, whether the window has focus). A part works with a
// context alone, without the inbox around it. Times are whole Unix seconds in a signed 64-bit
// integer.
class InboxContext {
public:
    using Seconds = std::int64_t;

    // What the inbox works with; every seam may be left empty in tests that do not need it.
    struct Environment {
        NotificationCenter* notifications = nullptr;
        LauncherBadge* badge = nullptr;
        SoundSlots* sounds = nullptr;
        // The application's settings store when none is given.
        parlume::SettingsStore* settings = nullptr;
        // The machine's continuous clock when none is given.
        parlume::ContinuousClock* clock = nullptr;
        // The current date (UTC); the system's when none is given.
        std::function<QDateTime()> currentDate;
        // The zone quiet hours are read in; the system's when none is given.
        std::optional<QTimeZone> timeZone;
        AttachmentDownloads* downloads = nullptr;
        parlume::AttachmentPrefetcher* prefetcher = nullptr;
        // Where a played wizz is announced to the workspace; the shared one when none is given.
        ApplicationEvents* events = nullptr;
        // The one player of sounds heard on their own (the wizz); the shared one when none is given.
        SoundPreview* preview = nullptr;
    };

    explicit InboxContext(Environment environment);

    const Environment& environment() const { return environment_; }
    NotificationCenter* notifications() const { return environment_.notifications; }
    parlume::SettingsStore& settings() const { return settings_; }
    parlume::ContinuousClock& clock() const { return clock_; }

    QDateTime currentDate() const;
    Seconds now() const;
    // The date of Unix seconds from the relay, saturating at the last second of the year 9999.
    static QDateTime dateOf(Seconds seconds);

    // Whether the conversation on screen is `chat` in a window that has focus.
    bool onScreen(const QUuid& chat) const
    {
        return foreground && visibleConversation && visibleConversation->chat == chat;
    }

    // The conversation on screen and whether the window has focus, as the window last told.
    std::optional<InboxSelection> visibleConversation;
    bool foreground = false;

private:
    Environment environment_;
    parlume::SettingsStore& settings_;
    parlume::ContinuousClock& clock_;
};

} // namespace zelvo
