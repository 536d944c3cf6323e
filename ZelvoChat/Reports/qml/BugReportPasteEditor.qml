import QtQuick
import QtQuick.Controls
import ZelvoChat

// The report's description: plain text, where a pasted picture goes to the report as its image
// instead of turning into text.
TextArea {
    id: editor

    // Takes the clipboard's picture, if any; true when it did.
    property var pasteImage: function () { return false }

    objectName: "bugReportDescription"
    Accessible.name: "Description du problème"
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    leftPadding: Theme.spacingCompact
    rightPadding: Theme.spacingCompact
    topPadding: Theme.spacingCompact
    bottomPadding: Theme.spacingCompact
    // The Basic style draws a text area bare: without a frame of its own the field cannot be told
    // from the sheet around it.
    background: Rectangle {
        objectName: "bugReportDescriptionFrame"
        color: Theme.base
        radius: Theme.radiusSmall
        border.width: editor.activeFocus ? 2 : 1
        border.color: editor.activeFocus ? Theme.accent : Theme.alpha(Theme.windowText, 0.25)
    }

    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Paste) && editor.pasteImage())
            event.accepted = true
    }
}
