#pragma once

// The desktop's own settings, where the user grants or takes back what the application may use:
// the permissions checklist sends the user to the pane of each permission. A desktop that has no
// such pane (or whose settings program is not installed) offers none, and no button shows for it.
// Main thread.

namespace zelvo {

enum class SettingsPane {
    notifications,
    microphone,
    camera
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
