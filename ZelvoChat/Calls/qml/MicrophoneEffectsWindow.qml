import QtQuick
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
    // without one (the call model never changes).
    Item {
        id: content

        anchors.fill: parent
        // The loader takes the panel's own size.
        implicitWidth: panel.item ? panel.implicitWidth : 410
        implicitHeight: panel.item ? panel.implicitHeight : 240

        Loader {
            id: panel

            anchors.fill: parent
            Component.onCompleted: {
                if (effectsWindow.app.microphoneEffects !== null)
                    panel.setSource("qrc:/ZelvoChat/CallMicrophoneEffectsPanel.qml", {
                        "model": effectsWindow.app.microphoneEffects
                    });
            }
        }
    }
}
