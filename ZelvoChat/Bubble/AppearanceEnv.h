#pragma once

// What the bubbles read of their surroundings: the colour scheme, the user's palette, whether
// the window is active, and the two accessibility wishes. Linux gives Qt no reduce-transparency
// flag (it stays off unless set, as tests do); reduce motion follows the desktop's portal through
// the application object.

#include "ZelvoChat/Bubble/BubbleColors.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class AppearanceEnv : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    Q_PROPERTY(bool windowActive READ windowActive NOTIFY changed)

public:
    using QObject::QObject;

    bool dark() const { return dark_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool reduceTransparency() const { return reduceTransparency_; }
    bool windowActive() const { return windowActive_; }
    const ChatPalettePreferences& palette() const { return palette_; }

    void setDark(bool dark) { set(dark_, dark); }
    void setReduceMotion(bool reduce) { set(reduceMotion_, reduce); }
    void setReduceTransparency(bool reduce) { set(reduceTransparency_, reduce); }
    void setWindowActive(bool active);
    void setPalette(const ChatPalettePreferences& palette) { set(palette_, palette); }

Q_SIGNALS:
    void changed();
    // The window became active again: what shows "today" is checked anew.
    void activated();

private:
    template <typename T>
    void set(T& field, const T& value)
    {
        if (field == value) return;
        field = value;
        Q_EMIT changed();
    }

    bool dark_ = false;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    bool windowActive_ = true;
    ChatPalettePreferences palette_;
};

} // namespace zelvo
