#pragma once

// The desktop's own settings, where the user grants or takes back what the application may use:
// the permissions checklist sends the user to the pane of each permission. A desktop that has no
// such pane (or whose settings program is not installed) offers none, and no button shows for it.
// Main thread.

namespace zelvo {

enum class SettingsPane {
    notifications,
    microphone,
    camera,
    speech,
    screenRecording,
    accessibility
};

// The display server the windows are drawn through, which decides what the application may see
// of other programs' windows and whether it may move them: an X11 server lets every client of the
// display do both; a Wayland compositor lets it do neither by itself (sharing the screen goes
// through the desktop's own chooser at each share). `unknown`: no display the application can
// judge (offscreen, another platform plugin).
enum class DisplaySession {
    unknown,
    x11,
    wayland,
};

// The display session of the running application, from its platform plugin.
DisplaySession currentDisplaySession();

// What opening a capture device of this computer gives: one opens, the only ones refuse this user,
// or there is none.
enum class CaptureAccess {
    opens,
    refused,
    none,
};

class SystemSettings {
public:
    virtual ~SystemSettings() = default;

    // Whether this desktop has a pane for it that can be opened.
    virtual bool offers(SettingsPane pane) const = 0;
    // Opens the pane; false when it could not be started.
    virtual bool open(SettingsPane pane) = 0;
};

} // namespace zelvo
