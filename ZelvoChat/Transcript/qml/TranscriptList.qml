import QtQuick
import QtQuick.Controls
import ZelvoChat

// The transcript list of a conversation, whichever screen owns its rows (the direct pane or a
// group screen): the rows the owner gives as model and delegate, the end marker under the last
// one, the scroll bar, and the viewport adapter that follows the end until the reader scrolls,
// keeps the reader's row as earlier rows come in, brings a quote's row into view and reports the
// rows on screen as read.
ListView {
    id: list

    required property TranscriptViewportSource source
    // The height the header covers at the top of the rows.
    property real topInset: 0
    // The height of the end marker below the last row.
    property int endMarkerHeight: 5
    readonly property MessageViewport viewport: adapter

    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    footer: Item {
        objectName: "transcriptEnd"
        width: ListView.view ? ListView.view.width : 0
        // Qt 6.4's linter reads the list's id as unknown inside its footer; it resolves at run time.
        height: list.endMarkerHeight // qmllint disable unqualified
    }
    ScrollBar.vertical: ScrollBar {
        objectName: "transcriptScrollBar"
        onPressedChanged: if (pressed) adapter.userScrolled()
    }
    TapHandler {
        onTapped: list.forceActiveFocus()
    }

    MessageViewport {
        id: adapter
        view: list
        pane: list.source
        topInset: list.topInset
    }
}
