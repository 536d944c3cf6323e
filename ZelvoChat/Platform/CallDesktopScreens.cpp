/*
 * Builds the names of screens and finds a screen by its name or by the part of a frame it shows.
 * screenOf() asks screens() afresh on each call, so it keeps no list.
 */
#include "ZelvoChat/Platform/CallDesktopScreens.h"

#include <QStringList>

#include <algorithm>

namespace zelvo {

QString callScreenIdentifier(const QString& manufacturer, const QString& model, const QString& serial,
                             const QString& connector)
{
    QStringList parts{manufacturer, model};
    parts << (serial.isEmpty() ? connector : serial);
    return parts.join(QLatin1Char('/'));
}

const CallScreenInfo* findCallScreen(const std::vector<CallScreenInfo>& screens, const QString& identifier)
{
    const auto found = std::find_if(screens.begin(), screens.end(),
                                    [&](const CallScreenInfo& screen) { return screen.identifier == identifier; });
    // Points into the caller's vector: valid only while that vector lives and is not changed.
    return found == screens.end() ? nullptr : &*found;
}

std::optional<CallScreenInfo> CallDesktopScreens::screenOf(const QRectF& frame) const
{
    std::optional<CallScreenInfo> best;
    double bestArea = 0;
    for (const CallScreenInfo& screen : screens()) {
        const QRectF common = screen.visible.intersected(frame);
        const double area = common.width() * common.height();
        // A screen apart from the frame has area 0 and cannot win. On a tie, such as a window
        // split evenly over two screens, the earlier one stays.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best : activeScreen();
}

} // namespace zelvo

#include "moc_CallDesktopScreens.cpp"
