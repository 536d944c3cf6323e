import QtQuick
import ZelvoChat

// A conversation's wallpaper as its layer describes it: a preset's gradient, or its own picture
// filling the area, at the opacity its transparency leaves.
Rectangle {
    id: view

    property wallpaperLayer wallpaper

    visible: view.wallpaper.shown
    opacity: view.wallpaper.opacity
    gradient: Gradient {
        GradientStop { position: 0; color: view.wallpaper.top }
        GradientStop { position: 1; color: view.wallpaper.bottom }
    }
    Image {
        anchors.fill: parent
        visible: status === Image.Ready
        source: view.wallpaper.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
}
