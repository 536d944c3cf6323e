#pragma once

#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace parlume::testing {

// The desktop's screens as a test lists them: two side by side at first, the first the active one.
class TableScreens : public zelvo::CallDesktopScreens {
public:
    std::vector<zelvo::CallScreenInfo> list{{"Acme/W27/1234", {0, 0, 1440, 875}},
                                            {"Acme/W27/HDMI-2", {1440, 0, 1000, 800}}};
    bool places = true;
    std::optional<QPointF> pointer;

    std::vector<zelvo::CallScreenInfo> screens() const override { return list; }
    std::optional<zelvo::CallScreenInfo> activeScreen() const override
    {
        if (list.empty()) return std::nullopt;
        return list.front();
    }
    bool placesWindows() const override { return places; }
    std::optional<QPointF> pointerPosition() const override { return pointer; }
};

} // namespace parlume::testing
