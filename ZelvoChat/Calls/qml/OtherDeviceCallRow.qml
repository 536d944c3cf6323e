import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The red row at the top of the sidebar for a call of the account running on another device: its
// conversation and running time; a click opens the ways to join it here or move it here.
Button {
    id: callRow

    required property OtherDeviceCallRowModel model

    objectName: "otherDeviceCall"
    visible: callRow.model.shown
    implicitHeight: visible ? Math.max(60, implicitContentHeight + 24) : 0
    padding: Theme.spacingLarge
    Accessible.name: callRow.model.title
    onClicked: callRow.model.toggle()

    background: Rectangle {
        radius: Theme.radius
        color: Qt.rgba(0.72, 0.08, 0.16, 1)
    }

    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: Theme.spacingLarge

        Image {
            Layout.alignment: Qt.AlignVCenter
            source: "qrc:/zelvochat/icons/phone-arrow-right.svg"
            sourceSize.width: 22
            sourceSize.height: 22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall

            Label {
                Layout.fillWidth: true
                text: callRow.model.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.onFill
                font.weight: Font.DemiBold
            }
            RowLayout {
                spacing: 5

                Label {
                    text: callRow.model.placeText
                    color: Theme.onFill
                    font.pixelSize: Theme.fontCaption
                }
                Label {
                    objectName: "otherDeviceCallDuration"
                    visible: callRow.model.showsDuration
                    text: "· " + callRow.model.duration
                    color: Theme.onFill
                    font.pixelSize: Theme.fontCaption
                    font.family: "monospace"
                }
            }
        }
        // The capsule: « Rejoindre » and the sign of the choices under it.
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: joinLabel.implicitWidth + 20
            implicitHeight: joinLabel.implicitHeight + 14
            radius: height / 2
            color: Theme.alpha(Theme.onFill, 0.18)
            Row {
                id: joinLabel
                anchors.centerIn: parent
                spacing: Theme.spacingSmall
                Label {
                    text: "Rejoindre"
                    color: Theme.onFill
                    font.weight: Font.DemiBold
                }
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/zelvochat/icons/chevron-down.svg"
                    sourceSize.width: 10
                    sourceSize.height: 10
                }
            }
        }
    }

    Popup {
        objectName: "otherDeviceCallChoices"
        y: callRow.height + 4
        width: 300
        padding: Theme.spacingWide
        visible: callRow.model.showing
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: {
            if (callRow.model.showing)
                callRow.model.toggle();
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacingLarge

            Label {
                text: "Rejoindre cet appel"
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontLarge
            }
            Button {
                flat: true
                enabled: callRow.model.joinEnabled
                text: "Avec vidéo · micro coupé"
                icon.source: "qrc:/zelvochat/icons/video-fill.svg"
                Accessible.name: text
                onClicked: callRow.model.join(true, false)
            }
            Button {
                flat: true
                enabled: callRow.model.joinEnabled
                text: "Sans vidéo · micro coupé"
                icon.source: "qrc:/zelvochat/icons/headphones.svg"
                Accessible.name: text
                onClicked: callRow.model.join(false, false)
            }
            MenuSeparator {
                Layout.fillWidth: true
            }
            Button {
                objectName: "takeOverCall"
                flat: true
                enabled: callRow.model.joinEnabled
                text: "Basculer l’appel sur cet appareil"
                icon.source: "qrc:/zelvochat/icons/arrow-right-arrow-left.svg"
                Accessible.name: text
                onClicked: callRow.model.join(true, true)
            }
            Label {
                Layout.fillWidth: true
                text: "Basculer active le micro et la caméra et déconnecte les autres appareils de ton compte."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
        }
    }
}
