import QtQuick
import QtQuick.Controls
import ZelvoChat

// The in-call microphone switch; an orange dot in its corner while a voice effect is heard. The
// place that holds it chooses its size and whether its title shows.
Button {
    id: button

    required property MicrophoneEffectsPanelModel model

    objectName: "call.microphoneButton"
    text: button.model.microphoneTitle
    enabled: button.model.microphoneButtonEnabled
    icon.source: "qrc:/zelvochat/icons/" + button.model.microphoneSymbol.replace(/\./g, "-") + ".svg"
    Accessible.name: button.model.microphoneTitle
    Accessible.description: button.model.microphoneValue + (button.model.microphoneHint.length > 0 ? ", " + button.model.microphoneHint : "")
    ToolTip.visible: hovered
    ToolTip.text: button.model.microphoneTitle
    onClicked: button.model.toggleMicrophone()

    Rectangle {
        objectName: "call.microphoneButton.effectDot"
        visible: button.model.showsEffectDot
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.spacingTiny
        width: 7
        height: 7
        radius: 3.5
        color: Theme.alert
        Accessible.ignored: true
    }
}
