import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The permissions checklist of the introduction sheet: a header with « Terminer » over the
// checklist's rows.
ColumnLayout {
    id: sheet

    required property ApplicationPermissionsView model

    spacing: 0
    Component.onCompleted: sheet.model.show()

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: Theme.spacing
        Label {
            Layout.fillWidth: true
            text: "Autorisations"
            font.pixelSize: Theme.fontTitle
            font.bold: true
        }
        Button {
            objectName: "permissionsFinish"
            text: "Terminer"
            highlighted: true
            onClicked: sheet.model.finish()
        }
    }
    Shortcut {
        sequence: "Esc"
        onActivated: sheet.model.finish()
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Qt.alpha(Theme.text, 0.15)
    }

    ScrollView {
        id: scroller
        objectName: "permissionsScroller"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth

        ApplicationPermissionsChecklist {
            width: scroller.availableWidth
            model: sheet.model
        }
    }
}
