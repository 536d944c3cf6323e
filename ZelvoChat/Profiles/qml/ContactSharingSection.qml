import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Ce que je partage »: the three switches of what the account shows this contact. A switch
// shows what the relay reported; a flip waits, disabled, for the relay's answer read back.
ColumnLayout {
    id: section

    required property ContactSharingModel model

    spacing: Theme.spacingWide

    Label {
        text: "Ce que je partage"
        font.bold: true
        font.pixelSize: Theme.fontSubtitle
    }
    Repeater {
        model: section.model.switches
        delegate: ColumnLayout {
            id: entry
            required property sharingSwitch modelData
            required property int index
            Layout.fillWidth: true
            spacing: Theme.spacingCompact
            Switch {
                objectName: entry.modelData.identifier !== "" ? entry.modelData.identifier : "sharingSwitch"
                Layout.fillWidth: true
                text: entry.modelData.title
                checked: entry.modelData.on
                enabled: entry.modelData.enabled
                // Not optimistic: the position stays the relay's until it is read back.
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => entry.modelData.on)
                    section.model.change(entry.index, wanted)
                }
            }
            Label {
                Layout.fillWidth: true
                text: entry.modelData.explanation
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                opacity: 0.65
            }
            Label {
                visible: entry.modelData.note !== ""
                Layout.fillWidth: true
                text: entry.modelData.note
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                opacity: 0.65
            }
            Label {
                objectName: "sharingFailure"
                visible: entry.modelData.failure !== ""
                Layout.fillWidth: true
                text: entry.modelData.failure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.error
            }
        }
    }
}
