import QtQuick
import QtQuick.Controls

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
    leftPadding: 6
    rightPadding: 6
    topPadding: 6
    bottomPadding: 6

    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Paste) && editor.pasteImage())
            event.accepted = true
    }
}
