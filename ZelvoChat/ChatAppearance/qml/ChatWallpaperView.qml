import QtQuick
import ZelvoChat

// A conversation's wallpaper as its layer describes it: a preset's gradient under its motif in
// repeat, or its own picture filling the area, at the opacity its transparency leaves. Drawn from
// one texture, made once for the wallpaper and the view's size.
ChatWallpaperBackground {
    id: view

    visible: view.wallpaper.shown
    opacity: view.wallpaper.opacity
}
