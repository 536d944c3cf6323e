import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The popover's content after a tile's test button: the wait, then the times measured or why
// there are none, empty again once the probe clears it.
ColumnLayout {
    id: tooltip

    required property CallMediaProbe probe

    spacing: Theme.spacingCompact

    Label {
        text: "Test audio et vidéo"
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        font.pixelSize: Theme.fontLarge
    }
    RowLayout {
        visible: tooltip.probe.waiting
        spacing: Theme.spacing

        BusyIndicator {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            running: tooltip.probe.waiting
        }
        Label {
            objectName: "probeWaiting"
            text: "En attente du bip de retour et de l’image…"
            textFormat: Text.PlainText
        }
    }
    Repeater {
        model: [tooltip.probe.message, tooltip.probe.audioLine, tooltip.probe.imageLine]

        Label {
            required property string modelData

            objectName: "probeLine"
            visible: modelData !== ""
            text: modelData
            textFormat: Text.PlainText
        }
    }
    Label {
        objectName: "probeSync"
        visible: tooltip.probe.syncLine !== ""
        text: tooltip.probe.syncLine
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
    }
    Label {
        objectName: "probeFoot"
        visible: tooltip.probe.footLine !== ""
        text: tooltip.probe.footLine
        textFormat: Text.PlainText
        opacity: 0.7
        font.pixelSize: Theme.fontCaption
    }
}
