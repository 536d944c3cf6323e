#pragma once

// How the "Transféré de …" line above a forwarded message is drawn. Inside the bubble's fill it
// takes the bubble's text colour, slightly faded; outside it (a big emoji) it stands on whatever
// lies behind the transcript: over a wallpaper, white in a dark capsule so it stays readable on
// any picture, and otherwise in the window's secondary colour.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

struct ForwardedLabelLook {
    Q_GADGET
    QML_VALUE_TYPE(forwardedLabelLook)
    // The text's colour, unless `secondary` says to take the window's secondary colour.
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(bool secondary MEMBER secondary)
    Q_PROPERTY(double opacity MEMBER opacity)
    // A capsule of black at `capsuleOpacity` lies behind the text, padded `horizontalPadding` and
    // `verticalPadding`, with a faint shadow under it.
    Q_PROPERTY(bool capsule MEMBER capsule)
    Q_PROPERTY(double capsuleOpacity MEMBER capsuleOpacity)
    Q_PROPERTY(double shadowOpacity MEMBER shadowOpacity)
    Q_PROPERTY(double horizontalPadding MEMBER horizontalPadding)
    Q_PROPERTY(double verticalPadding MEMBER verticalPadding)

public:
    QColor color;
    bool secondary = false;
    double opacity = 1;
    bool capsule = false;
    double capsuleOpacity = 0;
    double shadowOpacity = 0;
    double horizontalPadding = 0;
    double verticalPadding = 0;

    bool operator==(const ForwardedLabelLook&) const = default;

    // `inFill`: the message's content sits inside the bubble's fill; `overWallpaper`: the
    // conversation shows a wallpaper behind its transcript; `textColor`: the bubble's text colour.
    static ForwardedLabelLook of(bool inFill, bool overWallpaper, const QColor& textColor);
};

} // namespace zelvo
