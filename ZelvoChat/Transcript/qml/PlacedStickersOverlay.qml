import QtQuick
import QtQuick.Controls
import ZelvoChat

// Over one bubble's fill: the stickers placed on the message, each centred at its thousandths of
// the fill, at its size and turn; a built-in sticker dragged from the drawer lands where it is
// dropped, and the bubble shows a teal border while one hovers. A click on one of this account's
// own stickers opens its editor. Like the stickers hanging beside bubbles, they lean as the
// transcript scrolls, unless motion is reduced.
Item {
    id: overlay

    required property PlacedStickers stickers
    // The message's text, for the editor's miniature.
    property string targetText
    // Where the pictures of stickers that are no built-in ones are downloaded and decoded.
    property AttachmentBubbleStore attachmentStore: null
    // The transcript's scroll view ("message-viewport"), whose scrolling leans the stickers.
    property Flickable viewport: null
    property bool reduceMotion: false

    DropArea {
        id: drop
        objectName: "stickerDrop"
        anchors.fill: parent
        keys: ["application/x-fr.parlume.catalog-sticker"]
        property bool targeted: false
        // Only a drag of this window's drawer has a source item; another program's has none.
        onEntered: drag => {
            targeted = overlay.stickers.acceptsDrag(drag.source ? drag.source.stickerId : "", drag.source !== null);
            if (!targeted) drag.accepted = false;
        }
        onExited: targeted = false
        onDropped: drop => {
            targeted = false;
            const here = drop.source !== null;
            const id = here ? drop.source.stickerId : drop.getDataAsString("application/x-fr.parlume.catalog-sticker");
            if (overlay.stickers.dropCatalogSticker(id, here, drop.x, drop.y, overlay.width, overlay.height))
                drop.accept(Qt.CopyAction);
            else
                drop.accepted = false;
        }
    }

    // The border, the draft and the target choice are made only while they show: most bubbles
    // never need them.
    Loader {
        anchors.fill: parent
        active: drop.targeted
        sourceComponent: Rectangle {
            objectName: "stickerDropHighlight"
            radius: Theme.radiusCard
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }

    // The composer's sticker, translucent, where it will sit once sent; the row's model may go
    // before the overlay does.
    Loader {
        active: overlay.stickers !== null && overlay.stickers.showsDraft
        sourceComponent: Image {
            objectName: "draftStickerPreview"
            visible: status === Image.Ready
            x: overlay.stickers.draftCentreX * overlay.width - width / 2 // qmllint disable unqualified
            y: overlay.stickers.draftCentreY * overlay.height - height / 2 // qmllint disable unqualified
            width: overlay.stickers.draftSize // qmllint disable unqualified
            height: width
            rotation: overlay.stickers.draftTurn // qmllint disable unqualified
            opacity: 0.8
            source: overlay.stickers.draftSource // qmllint disable unqualified
            sourceSize.width: 512
            sourceSize.height: 512
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            Accessible.ignored: true
        }
    }

    Repeater {
        model: overlay.stickers
        delegate: AbstractButton {
            id: placed
            required property int index
            required property string stickerKey
            required property real centreX
            required property real centreY
            required property int stickerSize
            required property int turn
            required property string source
            required property bool editable

            // A picture of the sender's own: the attachment store's, decoded under its guards.
            readonly property AttachmentBubbleModel picture: source.length === 0 && overlay.attachmentStore !== null // qmllint disable unqualified
                                                             ? overlay.attachmentStore.bubble(stickerKey) : null // qmllint disable unqualified

            // The lean from where the sticker's centre sits in the viewport, measured before the
            // lean moves it, so the lean never feeds back into itself; `contentY` only tells the
            // binding to follow the scrolling.
            readonly property Flickable viewport: overlay.viewport // qmllint disable unqualified
            readonly property real displacement: overlay.reduceMotion || viewport === null || !visible ? 0 // qmllint disable unqualified
                : StickerMotionEffect.displacement(overlay.mapToItem(viewport, 0, centreY * overlay.height).y // qmllint disable unqualified
                                                   + 0 * viewport.contentY, viewport.height)

            objectName: "placedSticker"
            // Qt 6.4's linter reads the overlay's id as unknown inside the delegate; it resolves at run time.
            x: centreX * overlay.width - width / 2 // qmllint disable unqualified
            y: centreY * overlay.height - height / 2 // qmllint disable unqualified
            width: stickerSize
            height: stickerSize
            // Turned about its centre, then moved: a click still lands on the sticker as drawn.
            rotation: turn + displacement * StickerMotionEffect.degrees
            transform: Translate {
                x: placed.displacement * StickerMotionEffect.across
                y: placed.displacement * StickerMotionEffect.up
            }
            enabled: editable
            focusPolicy: Qt.NoFocus
            text: editable ? "Modifier l’autocollant" : "Autocollant sur le message"
            Accessible.name: text
            background: null
            Binding {
                target: placed.picture
                property: "visible"
                value: placed.visible
                when: placed.picture !== null
            }
            contentItem: Image {
                source: placed.source.length > 0 ? placed.source : placed.picture ? placed.picture.preview : ""
                // Decoded at one of three sizes, twice the size shown or more, at most 512 pixels:
                // a scrolled frame draws no picture much larger than its square, and the picture
                // cache hands every bubble showing this sticker at a like size the same copy.
                readonly property int side: placed.stickerSize <= 64 ? 128 : placed.stickerSize <= 128 ? 256 : 512
                sourceSize.width: side
                sourceSize.height: side
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            // The editor shows the picture the bubble shows; none while it loads or when it did not decode.
            onClicked: {
                const picture = contentItem as Image;
                const shown = picture !== null && picture.status === Image.Ready ? String(picture.source) : "";
                overlay.openEditor(index, shown); // qmllint disable unqualified
            }
        }
    }

    // While the composer's sticker waits for its message, a click on the bubble sticks it there.
    Loader {
        anchors.fill: parent
        active: overlay.stickers !== null && overlay.stickers.choosingTarget
        sourceComponent: MouseArea {
            objectName: "stickerTargetChoice"
            cursorShape: Qt.CrossCursor
            onClicked: mouse => overlay.stickers.placeDraft(mouse.x, mouse.y, overlay.width, overlay.height)
        }
    }
    // The same choice from the keyboard: Shift+Tab from the composer reaches each bubble that may
    // take the sticker, and Return or Space opens the sticker's editor over it, where it is placed
    // and saved. Every such bubble is outlined in teal; the one with the focus is tinted too.
    Loader {
        anchors.fill: parent
        active: overlay.stickers !== null && overlay.stickers.choosingTarget
        sourceComponent: FocusScope {
            objectName: "stickerTargetKey"
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Coller sur ce message"
            Keys.onReturnPressed: overlay.openDraftEditor() // qmllint disable unqualified
            Keys.onEnterPressed: overlay.openDraftEditor() // qmllint disable unqualified
            Keys.onSpacePressed: overlay.openDraftEditor() // qmllint disable unqualified
            Rectangle {
                objectName: "stickerTargetOutline"
                anchors.fill: parent
                radius: Theme.radiusCard
                color: parent.activeFocus ? Qt.alpha(Theme.accent, 0.15) : "transparent"
                border.width: 2
                border.color: Theme.accent
            }
        }
    }
    // « Poser l’autocollant ici… » of the message's menu.
    Connections {
        // Qt 6.4's linter does not see a list model of the library as a QObject; it is one.
        target: overlay.stickers // qmllint disable
        function onDraftEditRequested() {
            overlay.openDraftEditor();
        }
    }

    function openEditor(index: int, picture: string) {
        showEditor(stickers.edit(index, targetText, picture));
    }
    function openDraftEditor() {
        showEditor(stickers.editDraft(targetText));
    }
    function showEditor(editor: StickerPlacementEditor) {
        editorLoader.show(editor);
    }

    StickerEditorSheetLoader {
        id: editorLoader
    }
}
