#pragma once

// What the viewport adapter on a transcript list reads of the screen that owns the rows: where the
// transcript ends and which quoted row it jumps to, the first row of a page while earlier ones
// wait, the messages acknowledged once the end shows, the read acknowledgement and the clock its
// waits run on. The direct pane and the group screen both give it, so both lists keep the same
// end anchor, restore the reader's row after an earlier page and report the rows read alike.
//
// It also keeps what both screens do alike with their page: the window of rows shown and its
// growth by an earlier page, the jump to a quoted message, and the end and first row of the page
// shown with the signals they give when they move.

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/TranscriptItem.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Transcript/TranscriptEndAnchor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AppearanceEnv;
class AttachmentBubbleStore;
class BubbleReactionStore;
class BubbleStateStore;
class MessageLifetimeChooser;
class MessageSheets;
class PlacedStickerStore;
class ReadAcknowledgement;
class TranscriptRowsModel;

class TranscriptViewportSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the screen that shows a transcript")
    // Whether the list follows its end (the viewport reports it).
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    // What every transcript's rows draw from, as each screen makes it: the rows, the bubbles' view
    // states, reactions, placed stickers and attachments kept by message, the bubbles'
    // surroundings, and the sheets and lifetime chooser its messages open.
    Q_PROPERTY(zelvo::TranscriptRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(zelvo::BubbleStateStore* bubbles READ bubbles CONSTANT)
    Q_PROPERTY(zelvo::BubbleReactionStore* reactions READ reactions CONSTANT)
    Q_PROPERTY(zelvo::PlacedStickerStore* stickers READ stickers CONSTANT)
    Q_PROPERTY(zelvo::AttachmentBubbleStore* attachments READ attachments CONSTANT)
    Q_PROPERTY(zelvo::AppearanceEnv* appearance READ appearance CONSTANT)
    Q_PROPERTY(zelvo::MessageSheets* sheets READ sheets CONSTANT)
    Q_PROPERTY(zelvo::MessageLifetimeChooser* lifetimeChooser READ lifetimeChooser CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentBubbleModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Bubble/AppearanceEnv.h")
    Q_MOC_INCLUDE("ZelvoChat/Bubble/BubbleReactions.h")
    Q_MOC_INCLUDE("ZelvoChat/Bubble/BubbleStateStore.h")
    Q_MOC_INCLUDE("ZelvoChat/Transcript/MessageLifetimeChooser.h")
    Q_MOC_INCLUDE("ZelvoChat/Transcript/MessageSheets.h")
    Q_MOC_INCLUDE("ZelvoChat/Transcript/PlacedStickerStore.h")
    Q_MOC_INCLUDE("ZelvoChat/Transcript/TranscriptRowsModel.h")

public:
    // The newest rows shown at first, and how many more each earlier page brings.
    static constexpr std::size_t firstWindow = 24;
    static constexpr std::size_t pageGrowth = 60;

    using QObject::QObject;

    virtual TranscriptRowsModel* rows() const = 0;
    virtual BubbleStateStore* bubbles() const = 0;
    virtual BubbleReactionStore* reactions() const = 0;
    virtual PlacedStickerStore* stickers() const = 0;
    virtual AttachmentBubbleStore* attachments() const = 0;
    virtual AppearanceEnv* appearance() const = 0;
    virtual MessageSheets* sheets() const = 0;
    virtual MessageLifetimeChooser* lifetimeChooser() const = 0;
    const TranscriptEnd& end() const { return end_; }
    const std::optional<TranscriptJump>& jump() const { return jump_; }
    // The first item of the page while earlier ones wait: a new value means a page came in.
    const std::optional<TranscriptItem::ID>& earlierPage() const { return earlierPage_; }
    bool hasEarlier() const { return hasEarlier_; }
    // How many of the newest rows the page holds at most.
    std::size_t window() const { return window_; }
    // Shows a page more above the rows shown.
    Q_INVOKABLE void loadEarlier();
    // Brings the message a row quotes into view, reaching back as far as it lies.
    Q_INVOKABLE void openQuote(int row);
    // The unread incoming messages the inbox knows of, acknowledged once the end shows.
    virtual std::set<std::int64_t> readAtEnd() const = 0;
    // None while nothing is shown.
    virtual ReadAcknowledgement* reads() const = 0;
    // Acknowledging is allowed now; and the window is focused with no sheet over it.
    virtual bool readEnabled() const = 0;
    virtual bool focused() const = 0;
    virtual parlume::ContinuousClock& clock() const = 0;

    bool following() const { return following_; }
    void setFollowing(bool following);

Q_SIGNALS:
    // What the rows show, whether acknowledging is allowed, or the focus changed.
    void stateChanged();
    void pageChanged();
    // The end or the jump changed: the viewport tells its anchor.
    void endChanged();
    // Another conversation (or none) shows: the viewport starts afresh, at the end.
    void conversationChanged();
    void followingChanged();

protected:
    // The rows drawn afresh from the screen's state.
    virtual void refreshRows() = 0;
    // The quoted message a jump asked for, once the rows were drawn for it.
    virtual void quoteShown(const TranscriptItem::ID& /*target*/) {}
    // The end of a page: its last row, the newest preview (else the newest message) and the last
    // message sent from here.
    static TranscriptEnd pageEnd(const TranscriptPage& page, const std::vector<OutgoingTextPreview>& previews,
                                 const std::optional<QUuid>& newestMessage, const std::optional<QUuid>& localSend);
    // Takes the page drawn and its end; tells the viewport what moved. True when the page moved
    // (earlier rows came or went).
    bool showPage(const TranscriptPage& page, const TranscriptEnd& end);
    // Nothing shown: no page and no end, told to the viewport.
    void clearPage();
    // The window the next page is cut with. Once the messages of `conversation` were read up to the
    // relay's end, what arrives lengthens the page shown, up to `pageGrowth` rows past the window,
    // instead of pushing its first row out; while earlier messages still come in, the page is the
    // window.
    std::size_t pageWindow(const TranscriptPage::Source& source, const std::vector<TranscriptItem>& pending,
                           const ConversationModel& conversation) const;

    std::size_t window_ = firstWindow;
    std::optional<TranscriptJump> jump_;

private:
    bool following_ = true;
    TranscriptEnd end_;
    bool hasEarlier_ = false;
    std::optional<TranscriptItem::ID> earlierPage_;
    // The first item of the page shown, earlier items or not.
    std::optional<TranscriptItem::ID> shownFirst_;
};

} // namespace zelvo
