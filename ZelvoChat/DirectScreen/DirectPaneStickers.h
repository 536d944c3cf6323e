#pragma once

// The direct pane's stickers: the drawer's sticker sent alone, a sticker of the drawer dropped on
// the composer or on a bubble, the composer's sticker draft stuck onto a message (with the choice
// of that message and the editor of its size and turn), a placed sticker moved, and the state
// that decides whether a bubble takes a drop. Owned by the pane, whose open conversation and
// composer state it reads, and which tells it each change of them. GUI thread.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

namespace zelvo {

class DirectPaneModel;
class StickerPlacementEditor;

class DirectPaneStickers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the direct pane")
    // The composer holds a sticker that may be stuck onto a message now: its « coller » button.
    Q_PROPERTY(bool stickerDraftPlaceable READ stickerDraftPlaceable NOTIFY changed)
    // The bubbles wait for the click that chooses the sticker's message.
    Q_PROPERTY(bool choosingStickerTarget READ choosingStickerTarget WRITE setChoosingStickerTarget NOTIFY changed)
    // The composer holds a sticker draft: its size and turn may be set.
    Q_PROPERTY(bool showsStickerAppearance READ showsStickerAppearance NOTIFY changed)
    // A built-in sticker from the drawer may be dropped on the composer now.
    Q_PROPERTY(bool acceptsComposerSticker READ acceptsStickerDrop NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/Stickers/StickerPlacementEditor.h")

public:
    // Hands the drawer its sticker send and the transcript's placed stickers their operations.
    explicit DirectPaneStickers(DirectPaneModel& pane);

    // The composer's sticker draft when it may be stuck onto a message now; whether a new sticker
    // may be dropped on a bubble now (the composer holds no attachment, nothing runs).
    std::optional<DraftAttachment> placeableStickerDraft() const;
    bool acceptsStickerDrop() const;
    // A sticker dropped on `target`, with the draft revision its row was built at: placed there
    // at once; a drop that is no longer allowed, or that started before the composer's draft
    // changed, does nothing. Failures go to the caller.
    QCoro::Task<void> dropSticker(QUuid target, DraftAttachment draft, parlume::StickerPosition position,
                                  std::int64_t revision);
    // One of this account's placed stickers moved: a sticker extra on its message.
    QCoro::Task<void> movePlacedSticker(QUuid sticker, parlume::StickerPosition position);
    // A built-in sticker chosen in the drawer, sent on its own; a failure shows in the pane's
    // `error`.
    QCoro::Task<void> sendCatalogSticker(QString id);
    // A built-in sticker of the drawer dropped on the composer becomes its draft attachment,
    // while the composer holds none and nothing runs; only a drag begun in this window counts.
    Q_INVOKABLE bool takeStickerDraft(const QString& id, bool startedHere);
    bool stickerDraftPlaceable() const { return placeableStickerDraft().has_value(); }
    bool choosingStickerTarget() const { return choosingStickerTarget_; }
    // Choosing starts only while the draft may be placed.
    void setChoosingStickerTarget(bool choosing);
    bool showsStickerAppearance() const;
    // The composer's sticker draft stuck onto `target` at `position`: it then goes out, as the
    // answer to that message, with the composer's send. Throws the invalid-file error, changing
    // nothing, when `sticker` is not the draft that may be placed now.
    void placeStickerDraft(QUuid sticker, parlume::StickerPosition position, QUuid target);
    // The editor of the composer sticker's size and turn, without a message; null without a
    // sticker draft. The caller owns it.
    Q_INVOKABLE zelvo::StickerPlacementEditor* editStickerDraft();
    // The drop state the bubbles read, and the drawer's inputs, from the pane's state.
    void update();

Q_SIGNALS:
    void changed();

private:
    // The address of the composer's sticker of the user's own picture; empty without one.
    QString stickerDraftPicture() const;
    // The account's recent catalogue stickers, with this one first.
    void recordRecentSticker(const DraftAttachment& draft);

    DirectPaneModel& pane_;
    // The composer asks the user to choose the message its sticker goes on.
    bool choosingStickerTarget_ = false;
};

} // namespace zelvo
