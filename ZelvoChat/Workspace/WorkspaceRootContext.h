#pragma once

// What the workspace root works with, fixed when it is made: the models it drives, the inbox the
// sidebar and the rail show, the settings store, the clock every countdown of the window runs on
// and the current date.

#include <QDateTime>

#include <functional>

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class ConversationDirectory;
class InboxNotifications;
class VideoCallModel;

struct WorkspaceRootContext {
    ConversationDirectory& directory;
    VideoCallModel& video;
    // None when the application runs without one.
    InboxNotifications* inbox = nullptr;
    parlume::SettingsStore& settings;
    parlume::ContinuousClock& clock;
    // The current date (UTC).
    std::function<QDateTime()> currentDate;
};

} // namespace zelvo
