pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Confidentialité et sécurité": link previews, the addresses the account may be used from (with
// an account), and the days and hours of the cover traffic.
PreferencesPane {
    id: pane

    readonly property TrafficCoverPreferences cover: pane.preferences.trafficCover
    readonly property NetworkAccessPreferences access: pane.preferences.networkAccess

    Component.onCompleted: pane.access.active = true
    Component.onDestruction: pane.access.active = false

    PreferencesSection {
        footer: "Désactive les aperçus pour afficher uniquement les liens. Les sites liés sont contactés à l’ouverture du lien."
        Switch {
            objectName: "show-link-previews"
            text: "Afficher les aperçus des liens"
            checked: pane.preferences.showLinkPreviews
            onToggled: pane.preferences.showLinkPreviews = checked
        }
    }

    PreferencesSection {
        objectName: "networkAccessSection"
        visible: pane.access.offered
        title: "Adresses autorisées"
        footer: "Le compte ne sert alors que depuis ces adresses IP, une par ligne."
        Switch {
            objectName: "networkAccessRestricted"
            text: "Limiter l’accès du compte à certaines adresses"
            enabled: pane.access.loaded && !pane.access.busy
            checked: pane.access.restricted
            onToggled: pane.access.restricted = checked
        }
        TextArea {
            objectName: "networkAccessAddresses"
            visible: pane.access.restricted
            width: parent ? Math.min(parent.width, 420) : implicitWidth
            placeholderText: pane.access.currentAddress
            text: pane.access.addressesText
            onTextChanged: pane.access.addressesText = text
        }
        Label {
            objectName: "networkAccessCurrent"
            visible: pane.access.currentAddress !== ""
            text: "Adresse de cet appareil : " + pane.access.currentAddress
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Button {
            objectName: "networkAccessSave"
            text: "Enregistrer"
            enabled: pane.access.loaded && !pane.access.busy
            onClicked: pane.access.save()
        }
        Label {
            objectName: "networkAccessNotice"
            visible: text !== ""
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: pane.access.notice
            color: pane.access.failed ? Theme.error : Theme.windowText
        }
    }

    PreferencesSection {
        title: "Trafic de couverture"
        Flow {
            width: parent ? parent.width : implicitWidth
            spacing: Theme.spacingSmall
            Repeater {
                model: pane.cover.dayTitles
                delegate: CheckBox {
                    id: day
                    required property int index
                    required property string modelData
                    objectName: "trafficCoverDay-" + day.index
                    text: day.modelData
                    checked: pane.cover.days[day.index] ?? false
                    onToggled: pane.cover.setDay(day.index, day.checked)
                }
            }
        }
        Row {
            spacing: Theme.spacingMedium
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "De"
            }
            TextField {
                objectName: "trafficCoverStart"
                inputMask: "99:99"
                text: pane.cover.startText
                onEditingFinished: {
                    if (!pane.cover.setStartText(text))
                        text = pane.cover.startText
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "À"
            }
            TextField {
                objectName: "trafficCoverEnd"
                inputMask: "99:99"
                text: pane.cover.endText
                onEditingFinished: {
                    if (!pane.cover.setEndText(text))
                        text = pane.cover.endText
                }
            }
        }
    }
}
