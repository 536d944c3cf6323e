import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The banner of the contacts on leave: the pin, the heading and one line per contact with the
// days that remain. Names come from peers: plain text only.
Rectangle {
    id: banner

    required property ZarazeriVacationsModel model

    objectName: "vacationBanner"
    visible: banner.model.shown
    implicitWidth: Math.min(385, content.implicitWidth + 28)
    implicitHeight: content.implicitHeight + 28
    radius: Theme.radiusCard
    color: Theme.alpha(banner.palette.windowText, 0.055)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.spacingRoomy
        spacing: Theme.spacingLarge

        Image {
            Layout.alignment: Qt.AlignTop
            source: "qrc:/zelvochat/icons/mappin-circle-fill.svg"
            sourceSize.width: 29
            sourceSize.height: 29
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            Label {
                text: "Actuellement à Zarazeri"
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: banner.model.rows
                delegate: RowLayout {
                    id: vacation
                    required property vacationRow modelData
                    Layout.fillWidth: true
                    spacing: Theme.spacingLarge
                    Label {
                        text: vacation.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: 200
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }
                    Label {
                        visible: vacation.modelData.remaining !== ""
                        text: vacation.modelData.remaining
                        font.pixelSize: Theme.fontCaption
                        opacity: 0.6
                    }
                }
            }
        }
    }
}
