#pragma once

// The stickers placed on the transcript's messages, kept by row like the reactions: each message
// row's bubble draws its stickers (centred at thousandths of the bubble, at their size and turn),
// takes a built-in sticker dropped on it, and opens the editor of one of this account's own. The
// position in force is the sticker author's last move, else where it was placed.

#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Transcript/MessageRow.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class PlacedStickerStore;
class StickerPlacementEditor;
struct AttachmentBubbleInput;
struct TranscriptMessageIndex;

struct PlacedSticker {
    // The sticker's own message.
    QUuid message;
    parlume::MessageFile file;
    parlume::StickerPosition position;
    // Sent by this account: its author may move it.
    bool outgoing = false;

    bool operator==(const PlacedSticker&) const = default;

    // The stickers placed on one message, as the transcript's index keeps them, at the positions
    // their authors last chose; those without a readable position are left out.
    static std::vector<PlacedSticker> of(const std::vector<ConversationMessage>& placements,
                                         const std::map<QUuid, MessageDecorations>& decorations);
    // The built-in sticker's picture for a catalogue sticker; empty for a picture of the sender's
    // own, which the transcript's attachment store downloads and decodes under `pictureKey`.
    QString source() const;
    static QString pictureKey(const QUuid& message) { return message.toString(QUuid::WithoutBraces); }
};

// When the composer's sticker may be stuck onto a message, and when a bubble takes a new drop,
// from the pane's state.
struct StickerDropRules {
    bool open = false;
    bool enabled = true;
    bool stopped = false;
    bool recording = false;
    bool pending = false;
    bool sending = false;
    bool draftTextEmpty = true;
    bool hasDraft = false;
    bool draftIsSticker = false;
    // The send sheet's files are on their way.
    bool sheetSending = false;

    bool operator==(const StickerDropRules&) const = default;

    // The draft is a sticker and nothing else is under way or typed.
    bool placeable() const
    {
        return open && !stopped && !recording && !pending && !sending && draftTextEmpty && hasDraft && draftIsSticker;
    }
    // Only while the composer holds no attachment and nothing runs.
    bool acceptsDrop() const
    {
        return open && enabled && !stopped && !recording && !sending && !pending && !hasDraft && !sheetSending;
    }
};

// The composer's sticker draft as the bubbles see it: while the user chooses its message every
// bubble takes the click that sticks it there; once stuck, the message it answers shows it,
// translucent, where it will sit.
struct StickerDraftState {
    // It may be stuck onto a message now.
    bool placeable = false;
    bool choosing = false;
    QUuid sticker;
    // Its picture's address.
    QString source;
    parlume::StickerPosition layout;
    // The message it is stuck on, with its place there.
    std::optional<QUuid> placedOn;
    std::optional<parlume::StickerPosition> position;

    bool operator==(const StickerDraftState&) const = default;

    // The state of the composer's draft (none, or no sticker: nothing to show), with the message
    // it answers; `ownPicture` is the address of a sticker of the user's own picture.
    static StickerDraftState of(const std::optional<DraftAttachment>& draft, bool placeable, bool choosing,
                                const std::optional<QUuid>& replyTo, const QString& ownPicture = {});
};

// The editor of the composer's sticker draft on no message: its size and turn. Saving keeps them
// while the composer still holds that draft (`current`), else fails with invalidFile; `store`
// takes the draft with its new layout (and position, when it is already stuck somewhere).
StickerPlacementEditor* stickerDraftEditor(const DraftAttachment& draft, QString picture,
                                           std::function<std::optional<DraftAttachment>()> current,
                                           std::function<void(DraftAttachment)> store);

// The draft of a built-in sticker, placed nowhere yet: its shipped picture, its catalogue id.
DraftAttachment catalogStickerDraft(const QString& id);

// A catalogue sticker just sent goes first in the account's recent stickers, which the drawer
// lists first; a sticker of the user's own picture records nothing.
void recordRecentSticker(parlume::SettingsStore& settings, const QUuid& account, const DraftAttachment& draft);

// The thousandths of a drop at (x, y) on a bubble of width by height, truncated toward zero, the
// default sticker moved there; none on a bubble not measured yet.
std::optional<parlume::StickerPosition> stickerDropPosition(double x, double y, double width, double height);

// One row's placed stickers.
class PlacedStickers : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the transcript's sticker store")
    Q_PROPERTY(bool acceptsDrop READ acceptsDrop NOTIFY acceptsDropChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The composer's sticker waits for the user to click the message it goes on.
    Q_PROPERTY(bool choosingTarget READ choosingTarget NOTIFY draftChanged)
    // The composer's sticker is stuck on this message: its preview, where it will sit.
    Q_PROPERTY(bool showsDraft READ showsDraft NOTIFY draftChanged)
    Q_PROPERTY(double draftCentreX READ draftCentreX NOTIFY draftChanged)
    Q_PROPERTY(double draftCentreY READ draftCentreY NOTIFY draftChanged)
    Q_PROPERTY(int draftSize READ draftSize NOTIFY draftChanged)
    Q_PROPERTY(int draftTurn READ draftTurn NOTIFY draftChanged)
    Q_PROPERTY(QString draftSource READ draftSource NOTIFY draftChanged)
    // The composer's sticker may be stuck here from the menu or the keyboard: « Poser
    // l’autocollant ici… » opens its editor over this message.
    Q_PROPERTY(bool offersDraft READ offersDraft NOTIFY draftChanged)
    // Whether the row needs its overlay: a sticker sits on the message, or the composer's sticker
    // is shown on it or may go on it. A sticker carried from the drawer needs it too (StickerDrag).
    Q_PROPERTY(bool overlaid READ overlaid NOTIFY overlaidChanged)

public:
    enum Role {
        StickerKeyRole = Qt::UserRole + 1,
        CentreXRole,
        CentreYRole,
        SizeRole,
        RotationRole,
        SourceRole,
        EditableRole,
    };

    PlacedStickers(PlacedStickerStore& store, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(stickers_.size()); }
    const std::vector<PlacedSticker>& stickers() const { return stickers_; }
    bool acceptsDrop() const;
    void update(QUuid target, std::vector<PlacedSticker> stickers, std::int64_t revision);
    bool choosingTarget() const;
    bool showsDraft() const;
    double draftCentreX() const;
    double draftCentreY() const;
    int draftSize() const;
    int draftTurn() const;
    QString draftSource() const;

    // The click at (x, y) on the bubble of width by height while choosing: the composer's sticker
    // is stuck there, at the size and turn chosen for it; its failure goes to the composer's
    // error. False when nothing was stuck.
    Q_INVOKABLE bool placeDraft(double x, double y, double width, double height);
    bool offersDraft() const;
    bool overlaid() const { return !stickers_.empty() || showsDraft() || choosingTarget() || offersDraft(); }
    // Asks the row's overlay to open the draft's editor over this message (the menu's entry).
    Q_INVOKABLE void requestDraftEdit();
    // The editor of the composer's sticker over a miniature of this message: saved, the draft is
    // stuck here at the chosen place, size and turn; null when none may be stuck here. The caller
    // owns it.
    Q_INVOKABLE zelvo::StickerPlacementEditor* editDraft(const QString& targetText);

    // Whether a drag of this kind may land here: the highlight while it hovers.
    Q_INVOKABLE bool acceptsDrag(const QString& id, bool startedHere) const;
    // A built-in sticker dropped at (x, y) on the bubble of width by height: placed there at once
    // (its failure goes to the composer's error). False when the drop is refused.
    Q_INVOKABLE bool dropCatalogSticker(const QString& id, bool startedHere, double x, double y, double width,
                                        double height);
    // The editor of this account's own sticker, over a miniature of the message's text, showing
    // the picture the bubble shows (empty: it did not decode); null for another's. The caller
    // owns it.
    Q_INVOKABLE zelvo::StickerPlacementEditor* edit(int index, const QString& targetText, const QString& picture);

Q_SIGNALS:
    void acceptsDropChanged();
    void countChanged();
    void draftChanged();
    void draftEditRequested();
    void overlaidChanged();

private:
    friend class PlacedStickerStore;
    PlacedStickerStore& store_;
    QUuid target_;
    std::int64_t revision_ = 0;
    std::vector<PlacedSticker> stickers_;
};

class PlacedStickerStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transcript pane")

public:
    struct Operations {
        // A new sticker onto `target`, with the draft revision its row was built at.
        std::function<QCoro::Task<void>(QUuid target, DraftAttachment draft, parlume::StickerPosition position,
                                        std::int64_t revision)>
            drop;
        // A placed sticker moved.
        std::function<QCoro::Task<void>(QUuid sticker, parlume::StickerPosition position)> move;
        // A failed drop, for the composer's error line.
        std::function<void(QString)> report;
        // The composer's sticker draft `sticker` stuck onto `target`; throws when that draft
        // cannot be placed any more.
        std::function<void(QUuid sticker, parlume::StickerPosition position, QUuid target)> place;
    };

    using QObject::QObject;
    ~PlacedStickerStore() override;

    void setOperations(Operations operations) { operations_ = std::move(operations); }
    const Operations& operations() const { return operations_; }
    // Whether a drop on a bubble is allowed now, and the composer's draft revision.
    void setDropState(bool accepts, std::int64_t revision);
    bool acceptsDrop() const { return acceptsDrop_; }
    std::int64_t revision() const { return revision_; }
    void setDraftState(StickerDraftState state);
    const StickerDraftState& draftState() const { return draft_; }

    Q_INVOKABLE zelvo::PlacedStickers* stickers(const QString& key);
    void update(const QString& key, QUuid target, std::vector<PlacedSticker> stickers);
    void keepOnly(const std::set<QString>& keys);
    // Every message row of the transcript given the stickers placed on its message, the other rows
    // dropped; a preview of a send and a placed sticker itself take none. Answers the pictures of
    // the user's own stickers to download and decode, keyed as `PlacedSticker::pictureKey`.
    std::vector<std::pair<QString, AttachmentBubbleInput>>
    follow(const std::vector<MessageRow>& rows, const TranscriptMessageIndex& index,
           const std::map<QUuid, MessageDecorations>& decorations);
    // Every coroutine of a row takes this token; the store cancels it first when it goes.
    parlume::CancellationToken token() const { return lifetime_.token(); }

private:
    Operations operations_;
    bool acceptsDrop_ = false;
    std::int64_t revision_ = 0;
    StickerDraftState draft_;
    QHash<QString, PlacedStickers*> rows_;
    parlume::CancellationSource lifetime_;
    // The parent of the rows, outside the views' reach: the script engine's collections would walk
    // them all under the store (see BubbleStateStore). Last, so the rows go first.
    QObject held_;
};

} // namespace zelvo
