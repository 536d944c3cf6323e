import QtQuick
import ZelvoChat

// A conversation's wallpaper as its layer describes it: a preset's gradient under its motif in
// repeat, or its own picture filling the area, at the opacity its transparency leaves.
Rectangle {
    id: view

    property wallpaperLayer wallpaper

    visible: view.wallpaper.shown
    opacity: view.wallpaper.opacity
    // A patterned preset is drawn once into a texture of the view's size and shown from it: a
    // scroll above it then blends one picture instead of the gradient and every repeat of the motif.
    layer.enabled: view.wallpaper.tile > 0
    gradient: Gradient {
        GradientStop { position: 0; color: view.wallpaper.top }
        GradientStop { position: 1; color: view.wallpaper.bottom }
    }
    // A preset's motif, in repeat over its gradient; drawn once at the tile's size.
    Image {
        objectName: "wallpaperMotif"
        anchors.fill: parent
        visible: view.wallpaper.tile > 0 && status === Image.Ready
        source: view.wallpaper.motif
        sourceSize.width: view.wallpaper.tile
        sourceSize.height: view.wallpaper.tile
        fillMode: Image.Tile
        smooth: true
    }
    Image {
        objectName: "wallpaperPicture"
        anchors.fill: parent
        visible: status === Image.Ready
        source: view.wallpaper.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
}
