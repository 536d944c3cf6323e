/*
 * Runs the composer's emoji and sticker drawer: which tab shows, whether it is open, and what a
 * chosen cell does. Opening, a change of account and newly arrived artwork all lead to reorder(),
 * which rebuilds the sticker list and signals only a real difference. Choosing an emoji edits the
 * given text area through its properties and methods, while choosing a sticker calls the send
 * callback. Both choices close the drawer first.
 */
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/ComposerEmojiPalette.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include <QVariant>

#include <algorithm>

namespace zelvo {

ComposerMediaDrawer::ComposerMediaDrawer(QObject* parent) : QObject(parent)
{
    // Drawings that arrive show at once: the pictures' addresses change with the revision.
    if (OptionalArtwork* artwork = OptionalArtwork::shared())
        connect(artwork, &OptionalArtwork::stickerRevisionChanged, this, &ComposerMediaDrawer::reorder);
    // Fills the list before an account or settings are set; setAccount() orders it again.
    reorder();
}

const QStringList& ComposerMediaDrawer::emojiList()
{
    return composerEmojiPalette();
}

void ComposerMediaDrawer::setTab(Tab tab)
{
    if (tab == tab_) return;
    tab_ = tab;
    Q_EMIT tabChanged();
    prepareStickers();
}

// Does nothing unless the sticker tab is selected and the drawer is open. Both setTab() and
// setOpen() call it, so the fetch starts whichever of the two conditions comes true last.
void ComposerMediaDrawer::prepareStickers()
{
    // The sticker tab on show has the catalogue's missing stickers fetched.
    if (tab_ == Tab::stickers && open_)
        if (OptionalArtwork* artwork = OptionalArtwork::shared()) parlume::detach(artwork->prepareStickers());
}

bool ComposerMediaDrawer::stickersEnabled() const
{
    return inputs_.canSendSticker && sendSticker_ && !inputs_.hasAttachment && !inputs_.sending && !inputs_.recording;
}

int ComposerMediaDrawer::gridHeight() const
{
    // Integer division rounded up: 63 emoji give (63 + 8) / 9 = 7 rows, then 7 × 46 − 4 = 318,
    // under the cap of 330.
    const int rows = int((emojiList().size() + columns - 1) / columns);
    return std::min(rows * cell - 4, 330);
}

QString ComposerMediaDrawer::dragType() const
{
    return CatalogStickerDrag::mimeType;
}

void ComposerMediaDrawer::setInputs(Inputs inputs)
{
    if (inputs == inputs_) return;
    inputs_ = inputs;
    Q_EMIT inputsChanged();
}

void ComposerMediaDrawer::setAccount(std::optional<QUuid> account, parlume::SettingsStore* settings)
{
    account_ = account;
    // The pointer is kept, not owned, and read again at each reorder, so the store must stay valid
    // until another one or null replaces it.
    settings_ = settings;
    reorder();
}

void ComposerMediaDrawer::reorder()
{
    const parlume::Json recency =
        settings_ ? settings_->value(BuiltInSticker::recencyKey, parlume::Json()) : parlume::Json();
    QList<DrawerSticker> next;
    for (const BuiltInSticker::Row* row : BuiltInSticker::ordered(account_, recency)) {
        const QString id = BuiltInSticker::id(*row);
        next.append({id, BuiltInSticker::libraryTitle(*row), StickerImageProvider::source(id)});
    }
    if (next == stickers_) return;
    stickers_ = std::move(next);
    Q_EMIT stickersChanged();
}

void ComposerMediaDrawer::setOpen(bool open)
{
    if (open == open_) return;
    open_ = open;
    // The recent stickers as they are now, each time the drawer opens.
    if (open_) reorder();
    // Emitted after the reorder, so listeners that react to the opening already read the fresh
    // sticker list.
    Q_EMIT openChanged();
    prepareStickers();
}

void ComposerMediaDrawer::toggle()
{
    setOpen(!open_);
}

void ComposerMediaDrawer::close()
{
    setOpen(false);
}

void ComposerMediaDrawer::chooseEmoji(int index, QObject* textArea)
{
    if (index < 0 || index >= emojiList().size()) return;
    setOpen(false);
    // A missing or read-only text area receives nothing, though the drawer has closed by now.
    if (!textArea || textArea->property("readOnly").toBool()) return;
    const int start = textArea->property("selectionStart").toInt();
    const int end = textArea->property("selectionEnd").toInt();
    if (end > start) QMetaObject::invokeMethod(textArea, "remove", Q_ARG(int, start), Q_ARG(int, end));
    // Read only after the removal, which moves the caret: with characters 2 to 5 selected, the
    // emoji goes in at 2.
    const int caret = textArea->property("cursorPosition").toInt();
    QMetaObject::invokeMethod(textArea, "insert", Q_ARG(int, caret), Q_ARG(QString, emojiList()[index]));
    // The user goes on typing after the emoji.
    QMetaObject::invokeMethod(textArea, "forceActiveFocus");
}

void ComposerMediaDrawer::chooseSticker(int index)
{
    if (index < 0 || index >= stickers_.size()) return;
    // Closing does not reorder the stickers, so the index still points at the chosen cell below.
    setOpen(false);
    // This also covers an unset callback, since stickersEnabled() requires sendSticker_ to hold a
    // function.
    if (!stickersEnabled()) return;
    sendSticker_(stickers_[index].stickerId);
}

} // namespace zelvo

#include "moc_ComposerMediaDrawer.cpp"
