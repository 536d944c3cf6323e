import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Gérer les participants »: each click opens or closes the participants panel in a popover
// above the button; a click beside it, « Fermer » and Escape close it too. Every opening starts
// the panel afresh.
Button {
    id: button

    required property CallGuestsViewModel guests
    // Whether the popover is open: the button's own state, not the panel's.
    property bool showing: false

    objectName: "callGuestsButton"
    visible: button.guests.available
    checkable: true
    checked: button.showing
    text: "Gérer les participants"
    icon.source: "qrc:/zelvochat/icons/person-2-fill.svg"
    display: AbstractButton.IconOnly
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    onClicked: {
        checked = Qt.binding(() => button.showing);
        button.showing = !button.showing;
    }
    // Opened and closed from here, not bound: its opening changes the panel it shows.
    onShowingChanged: button.showing ? popover.open() : popover.close()
    onVisibleChanged: {
        if (!button.visible)
            button.showing = false;
    }

    Popup {
        id: popover

        objectName: "callParticipantsButtonPopover"
        // Above the button, its bottom edge toward it, at the panel's fixed size.
        x: (button.width - width) / 2
        y: -height - 6
        // Kept inside the window, however low the button stands.
        margins: Theme.spacing
        padding: 0
        // The panel draws its own plate.
        background: null
        closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape
        onOpened: button.guests.show()
        onClosed: {
            button.guests.close();
            button.showing = false;
        }

        CallGuestsView {
            model: button.guests
            onCloseRequested: button.showing = false
        }
    }
}
