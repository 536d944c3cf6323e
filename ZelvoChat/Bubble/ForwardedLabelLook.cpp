/*
 * Picks the look of the forwarded label from three cases, each setting just the fields that differ
 * from the defaults.
 */
#include "ZelvoChat/Bubble/ForwardedLabelLook.h"

namespace zelvo {

ForwardedLabelLook ForwardedLabelLook::of(bool inFill, bool overWallpaper, const QColor& textColor)
{
    ForwardedLabelLook look;
    // Tested first: inside the fill, a wallpaper makes no difference to the label.
    if (inFill) {
        look.color = textColor;
        look.opacity = 0.84;
    } else if (overWallpaper) {
        look.color = Qt::white;
        look.capsule = true;
        look.capsuleOpacity = 0.52;
        look.shadowOpacity = 0.2;
        look.horizontalPadding = 4;
        look.verticalPadding = 1;
    } else {
        look.secondary = true;
    }
    return look;
}

} // namespace zelvo

#include "moc_ForwardedLabelLook.cpp"
