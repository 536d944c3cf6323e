import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Déverrouiller le coffre web… » in the preferences, offered while there is an origin to
// approve, and the sheet it opens over the window.
Column {
    id: entry

    property WebVaultApprovalView model: null

    Component.onCompleted: {
        if (entry.model)
            entry.model.refreshOrigin()
    }

    Button {
        objectName: "webVaultButton"
        visible: entry.model !== null && entry.model.offered
        text: "Déverrouiller le coffre web…"
        onClicked: sheet.open()
    }

    Dialog {
        id: sheet
        objectName: "webVaultSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 440
        modal: true
        title: "Déverrouiller le coffre web"
        // The sheet draws its own header with its close button.
        header: null
        padding: 24
        closePolicy: Popup.CloseOnEscape
        onOpened: {
            if (entry.model)
                entry.model.open()
        }
        onClosed: {
            if (entry.model)
                entry.model.close()
        }
        Loader {
            width: parent.width
            active: entry.model !== null
            sourceComponent: WebVaultApprovalSheet {
                model: entry.model // qmllint disable unqualified
                onCloseRequested: sheet.close() // qmllint disable unqualified
            }
        }
    }
}
