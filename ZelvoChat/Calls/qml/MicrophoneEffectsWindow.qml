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
    palette.window: Theme.window
    palette.windowText: Theme.windowText
    palette.base: Theme.base
    palette.text: Theme.text
    palette.button: Theme.button
    palette.buttonText: Theme.buttonText
    palette.highlight: Theme.highlight

    // The panel over the application's call model; an empty frame where the application runs
    // without one.
    Item {
        id: content

        anchors.fill: parent
        implicitWidth: panel.item ? panel.item.implicitWidth : 410
        implicitHeight: panel.item ? panel.item.implicitHeight : 240

        Loader {
            id: panel

            anchors.fill: parent
            active: effectsWindow.app.microphoneEffects !== null
            sourceComponent: CallMicrophoneEffectsPanel {
                model: effectsWindow.app.microphoneEffects
            }
        }
    }
}
