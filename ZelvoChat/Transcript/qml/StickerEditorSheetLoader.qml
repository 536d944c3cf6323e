import QtQuick
import ZelvoChat

// A sticker editor sheet, made the first time one is asked for, then shown over its parent with
// each editor a model hands it.
Loader {
    id: loader
    active: false
    sourceComponent: StickerPlacementEditorSheet {}

    function show(editor: StickerPlacementEditor) {
        if (!editor) return;
        loader.active = true;
        const sheet = loader.item as StickerPlacementEditorSheet;
        sheet.editor = editor;
        sheet.open();
    }
}
