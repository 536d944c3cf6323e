pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Confidentialité et sécurité": link previews, the addresses the account may be used from (with
// an account), and the days and hours of the cover traffic, which are only kept for now.
PreferencesPane {
    id: pane

    readonly property TrafficCoverSettings cover: pane.preferences.trafficCover
    readonly property AccountNetworkAccessSettings access: pane.preferences.networkAccess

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
        title: "Accès par adresse IP"
        enabled: !pane.access.busy
        Switch {
            objectName: "networkAccessRestricted"
            visible: pane.access.loaded
            text: "Limiter l’accès du compte à certaines IP"
            checked: pane.access.restricted
            onToggled: pane.access.restricted = checked
        }
        TextArea {
            objectName: "networkAccessAddresses"
            visible: pane.access.loaded && pane.access.restricted
            width: parent ? Math.min(parent.width, 420) : implicitWidth
            placeholderText: "Adresses IPv4 ou IPv6, une par ligne"
            font.family: "monospace"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: pane.access.addressesText
            onTextChanged: pane.access.addressesText = text
        }
        Row {
            visible: pane.access.loaded && pane.access.restricted && pane.access.currentAddress !== ""
            spacing: Theme.spacingMedium
            Label {
                objectName: "networkAccessCurrent"
                anchors.verticalCenter: parent.verticalCenter
                text: "Ton adresse IP actuelle : " + pane.access.currentAddress
            }
            Button {
                objectName: "networkAccessAddCurrent"
                text: "Ajouter mon IP actuelle"
                enabled: pane.access.canAddCurrentAddress
                onClicked: pane.access.addCurrentAddress()
            }
        }
        Label {
            visible: pane.access.loaded && pane.access.restricted
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: "Garde au moins un réseau dont l’adresse est stable. Si tes IP changent toutes, tu perdras l’accès au compte sur le relais."
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Button {
            objectName: "networkAccessSave"
            visible: pane.access.loaded
            text: "Enregistrer l’accès par IP"
            enabled: pane.access.canSave
            onClicked: pane.access.save()
        }
        Button {
            objectName: "networkAccessLoad"
            visible: !pane.access.loaded && !pane.access.busy
            text: "Charger les réglages d’accès"
            onClicked: pane.access.reload()
        }
        BusyIndicator {
            visible: pane.access.busy
            running: visible
        }
        Label {
            objectName: "networkAccessNotice"
            visible: text !== ""
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: pane.access.notice
            font.pixelSize: Theme.fontCaption
            color: pane.access.failed ? Theme.error : Theme.windowText
            opacity: pane.access.failed ? 1 : 0.7
        }
    }

    // The cover traffic: its state, then when it would run, then what it would cost.
    PreferencesSection {
        objectName: "trafficCoverStatus"
        Label {
            text: "État du flux continu : Indisponible pour les appels ZelvoChat"
        }
        Label {
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: "Les plages sont enregistrées sur cet ordinateur. Les appels utilisent actuellement la connexion ZelvoChat habituelle."
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
    }

    PreferencesSection {
        title: "Plage horaire"
        Row {
            spacing: Theme.spacingMedium
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Début"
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
                text: "Fin"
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
        Label {
            objectName: "trafficCoverRangeNote"
            visible: text !== ""
            text: pane.cover.rangeNote
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
    }

    PreferencesSection {
        title: "Jours"
        Repeater {
            model: pane.cover.dayTitles
            delegate: Switch {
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

    PreferencesSection {
        title: "Budget du prototype à deux"
        Label {
            text: "Envoi : 2,2 Mbit/s"
        }
        Label {
            text: "Réception : 2,2 Mbit/s"
        }
        Label {
            text: "Volume par heure programmée : Environ 2 Go"
        }
    }
}
