import QtQuick
import QtQuick.Controls

// A conversation header's « Signaler un problème… »: the report sheet with the composer's recent
// timings.
ToolButton {
    id: button
    objectName: "problemReport"
    display: AbstractButton.IconOnly
    text: "Signaler un problème…"
    icon.source: "qrc:/zelvochat/icons/ladybug.svg"
    icon.width: 18
    icon.height: 18
    icon.color: palette.buttonText
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
}
