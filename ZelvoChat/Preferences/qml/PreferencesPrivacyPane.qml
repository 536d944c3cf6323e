pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Confidentialité et sécurité": link previews, and the days and hours of the cover traffic.
PreferencesPane {
    id: pane

    readonly property TrafficCoverPreferences cover: pane.preferences.trafficCover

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
