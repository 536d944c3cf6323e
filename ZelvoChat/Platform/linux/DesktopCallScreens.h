#pragma once

// The screens of the desktop for the call's satellite windows, as Qt reports them: each named by
// its maker, model and serial (its connector when it reports no serial), with its available
// geometry. Wayland lets a client neither keep a window above the others nor place it; under
// XWayland (the xcb platform) both work as on X11.

#include "ZelvoChat/Platform/CallDesktopScreens.h"

class QScreen;

namespace zelvo {

// Whether this desktop lets a client place its windows and keep them above the others.
bool desktopPlacesWindows();

class DesktopCallScreens : public CallDesktopScreens {
    Q_OBJECT

public:
    explicit DesktopCallScreens(QObject* parent = nullptr);

    std::vector<CallScreenInfo> screens() const override;
    std::optional<CallScreenInfo> activeScreen() const override;
    bool placesWindows() const override;
    std::optional<QPointF> pointerPosition() const override;

    static CallScreenInfo infoOf(const QScreen& screen);

private:
    void watch(QScreen* screen);
};

} // namespace zelvo
