import QtQuick
import QtQuick.Controls
import ZelvoChat

// The small microphone-effects window: as large as its content and no larger, without menus.
// It stays hidden until its menu command opens it.
Window {
    id: effectsWindow

    required property ParlumeApp app

    title: "Effets du micro"
    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    visible: false

    // The appearance the user chose ("appearance.theme"), the desktop's own for "system"; the tint
    // is teal on dark and a deep blue-green on light.
    palette.window: app.darkAppearance ? "#202124" : "#ffffff"
    palette.windowText: app.darkAppearance ? "#e8eaed" : "#202124"
    palette.base: app.darkAppearance ? "#2b2c2f" : "#ffffff"
    palette.text: app.darkAppearance ? "#e8eaed" : "#202124"
    palette.button: app.darkAppearance ? "#3c4043" : "#e0e0e0"
    palette.buttonText: app.darkAppearance ? "#e8eaed" : "#202124"
    palette.highlight: app.darkAppearance ? "#30b0c7" : Qt.rgba(0, 91 / 255, 107 / 255, 1)

    Pane {
        id: content
        anchors.fill: parent
        // Room for the effects panel until it brings its own size.
        implicitWidth: 360
        implicitHeight: 240
    }
}
