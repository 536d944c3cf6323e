import QtQuick
import QtQuick.Controls
import ZelvoChat

// The web-vault approval sheet over the window, shown while its model is opened for an origin
// (by the account pane's « Déverrouiller le coffre web… »).
Item {
    id: entry

    property WebVaultApprovalView model: null

    Connections {
        target: entry.model
        function onChanged() {
            if (entry.model.showing && !sheet.visible)
                sheet.open()
            else if (!entry.model.showing && sheet.visible)
                sheet.close()
        }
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
        padding: Theme.spacingPage
        closePolicy: Popup.CloseOnEscape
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
