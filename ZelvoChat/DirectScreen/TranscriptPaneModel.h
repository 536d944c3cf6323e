#pragma once

// The transcript of the open direct conversation, as its pane shows it: the index of the model's
// messages (rebuilt only for a new revision or a passed expiry), the page the history window
// cuts from it, its rows, where it ends, the quoted message to jump to, the status lines and the
// loading and empty states. The viewport adapter on the list reports what the user sees; this
// model acknowledges it as read: read receipts to the relay, then the inbox.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Bubble/MessageContextMenu.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Composer/ConversationDurationButton.h"
#include "ZelvoChat/Conversation/ExpiryWake.h"
#include "ZelvoChat/Conversation/TranscriptMessageCache.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneStatus.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/ReadAcknowledgement.h"
#include "ZelvoChat/Transcript/TranscriptEndAnchor.h"
#include "ZelvoChat/Transcript/TranscriptViewportSource.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class ConversationModel;
class ConversationWindowFocus;
class InboxNotifications;
class TranscriptRowsModel;
class MessageLifetimeChooser;
class MessageDeletionConfirmation;
class TranscriptPaneLinks;
class AppearanceEnv;
class BubbleStateStore;
class BubbleReactionStore;
class PlacedStickerStore;
class AttachmentBubbleStore;
class CalendarDay;
class MessageMenu;
class RelayEvents;
class ConversationDirectory;

class TranscriptPaneModel : public zelvo::TranscriptViewportSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")
    // The rows, their stores, the sheets and the lifetime chooser are properties of the base.
    Q_MOC_INCLUDE("ZelvoChat/Bubble/MessageContextMenu.h")
    // The loading and empty states and the status lines over the rows.
    Q_PROPERTY(zelvo::TranscriptPaneStatus* status READ status CONSTANT)
    // Earlier items wait above the page.
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY pageChanged)
    // Acknowledging is allowed: the conversation is not stopped and no file chooser is open.
    Q_PROPERTY(bool readEnabled READ readEnabled NOTIFY stateChanged)
    // The rows shown.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY stateChanged)
    // Messages the relay took as read from this viewport.
    Q_PROPERTY(int acknowledged READ acknowledged NOTIFY acknowledgedChanged)
    // The window is focused with no sheet over it: what shows is being read.
    Q_PROPERTY(bool focused READ focused NOTIFY stateChanged)
    // The height of the end marker below the last row.
    Q_PROPERTY(int endMarkerHeight READ endMarkerHeight NOTIFY stateChanged)
    // Whether links get cards under their bubbles, and what a click on one opens.
    Q_PROPERTY(zelvo::TranscriptPaneLinks* links READ links CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/TranscriptPaneLinks.h")
    // A deletion for everyone waits for the user's confirmation.
    Q_PROPERTY(zelvo::MessageDeletionConfirmation* deletion READ deletion CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/MessageDeletionConfirmation.h")

public:
    struct Environment {
        // The machine's clock and date when none is given.
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        // Whether the window is focused, and again before each batch of reads; none: never.
        ConversationWindowFocus* focus = nullptr;
        // Marks what was read in the inbox's unread state; none: only the relay hears of it.
        InboxNotifications* inbox = nullptr;
        // The bubbles' surroundings; none: a default one of the pane's own.
        AppearanceEnv* appearance = nullptr;
        // The zone of the time texts and of midnight; none: the system's.
        QTimeZone zone = parlume::localZone();
        // Hands a web address to the browser; only http and https ones ever reach it. None:
        // links open nothing.
        std::function<void(const QUrl&)> openUrl;
        // Plays a sound slot for the conversation with `peer`; none: silence.
        std::function<void(SoundSlot, std::optional<QUuid> peer)> playSound;
        // The stored settings the bubbles follow; none: their defaults.
        parlume::SettingsStore* settings = nullptr;
        // Woken after a message's new lifetime, so that the conversation shows it at once; none:
        // it shows with the next poll.
        RelayEvents* events = nullptr;
        // The contacts and groups a message is forwarded to; none: no forwarding.
        ConversationDirectory* directory = nullptr;
    };

    explicit TranscriptPaneModel(Environment environment, QObject* parent = nullptr);
    ~TranscriptPaneModel() override;

    // Shows another conversation (none: nothing), with a fresh window, no jump and no
    // acknowledgement made; names quotes of the contact's messages by `title`.
    void show(std::shared_ptr<ConversationModel> model, std::optional<QUuid> peer, QString title, QString ownName,
              bool stopped);
    void setImporting(bool importing);
    // A voice recording is open in the composer: no row offers an edit meanwhile.
    void setRecording(bool recording);
    // « Modifier le message… » of a row's own message opens the pane's editor on its current
    // text; none offers no edit.
    void setEditMessage(std::function<void(QUuid, QString)> edit) { editMessage_ = std::move(edit); }
    // « Modifier la transcription… » of a voice message whose transcript shows opens the pane's
    // editor on that transcript, with the save that corrects it; none offers no correction.
    using TranscriptSave = std::function<QCoro::Task<void>(QString)>;
    void setEditTranscript(std::function<void(QString, TranscriptSave)> edit) { editTranscript_ = std::move(edit); }

    TranscriptRowsModel* rows() const override { return rows_; }
    BubbleStateStore* bubbles() const override { return bubbles_; }
    BubbleReactionStore* reactions() const override { return reactions_; }
    PlacedStickerStore* stickers() const override { return stickers_; }
    AttachmentBubbleStore* attachments() const override { return attachments_; }
    AppearanceEnv* appearance() const override { return environment_.appearance; }
    CalendarDay* calendarDay() const { return day_; }
    MessageSheets* sheets() const override { return sheets_; }
    // The message's details on one of their pages (MessageDetailSheet::Page); the reactions page
    // scrolled to `emoji` when one is given.
    Q_INVOKABLE void openDetail(int row, int page, const QString& emoji = {});
    // The forward sheet of the row's message, or of every photo of its album.
    Q_INVOKABLE void openForward(int row);
    // The conversation's own colours and wallpaper, which its bubbles are drawn with.
    // `overWallpaper`: the wallpaper is drawn behind the transcript.
    void setPresentation(std::optional<ChatBubbleColors> colors, std::optional<QString> wallpaper,
                         bool overWallpaper = false);
    TranscriptPaneStatus* status() const { return status_; }
    bool readEnabled() const override { return model_ && !stopped_ && !importing_; }
    int endMarkerHeight() const { return !stopped_ && peer_ ? 5 : 20; }

    int rowCount() const;
    int acknowledged() const { return reads_ ? int(reads_->confirmed().size()) : 0; }

    const TranscriptMessageIndex& index() const { return cache_.index(); }
    // The unread incoming messages the inbox knows of, acknowledged once the end shows.
    std::set<std::int64_t> readAtEnd() const override;
    ReadAcknowledgement* reads() const override { return reads_.get(); }
    parlume::ContinuousClock& clock() const override { return *environment_.clock; }
    // The window is focused with no sheet over it.
    bool focused() const override;

    // Makes a row's message the one the next message answers, quoting `excerpt` when one is
    // given (a selection of its text).
    Q_INVOKABLE void reply(int row, const QString& excerpt = {});
    // The menu of a right click on a row's message with `selection` selected in its text (empty:
    // nothing); none on a row without a message. Each call makes a new menu, which the caller owns.
    Q_INVOKABLE zelvo::MessageMenu* menu(int row, const QString& selection);
    MessageContextMenu menuData(int row, const std::optional<QString>& selection) const;
    TranscriptPaneLinks* links() const { return links_; }
    // Asks to delete a row's own message (and the rest of its album) for everyone; its
    // confirmation deletes it.
    Q_INVOKABLE void requestDeletion(int row);
    MessageDeletionConfirmation* deletion() const { return deletion_; }
    // The messages a row shows, in their order (an album's photos together); none for a row
    // without messages.
    std::vector<QUuid> rowMessages(int row) const;
    // « Modifier la durée… » of a row's own message: the chooser opens for it (and the rest of
    // its album); choosing gives each message of it the lifetime, one after another; choosing the
    // lifetime it has only closes the chooser.
    void requestLifetimeChange(int row);
    // « Modifier la durée… » of an own message: the chooser of its new lifetime.
    MessageLifetimeChooser* lifetimeChooser() const override { return lifetimeChooser_; }
    // Gives each message the lifetime in turn, whatever became of the one before; failures show
    // in the model's timer error. Never throws.
    QCoro::Task<void> changeLifetime(std::vector<QUuid> ids, parlume::MessageLifetime lifetime);
    // A click on a bubble: it bounces and becomes the reply target, or stops being it; nothing on
    // a preview or an expired message. True when it acted.
    Q_INVOKABLE bool pressBubble(int row);

    // Read receipts for these messages, then the inbox's unread state. Throws what the relay
    // answered.
    QCoro::Task<void> acknowledgeRead(std::vector<std::int64_t> sequences);

Q_SIGNALS:
    void acknowledgedChanged();

protected:
    void refreshRows() override { refresh(); }

private:
    void refresh();
    void followExpiry();
    void updateBubbleContext();
    void followRows();
    const ConversationMessage* messageAt(int row) const;
    // The row showing the message, or -1.
    int rowOf(const QUuid& message) const;
    void perform(const QUuid& message, MessageContextMenu::Command command, const std::optional<QString>& selection);
    QCoro::Task<void> deleteForEveryone(std::vector<QUuid> ids, parlume::CancellationToken cancellation);
    QDateTime now() const;

    Environment environment_;
    TranscriptRowsModel* rows_;
    TranscriptPaneStatus* status_;
    TranscriptPaneLinks* links_;
    MessageTimeText times_;
    CalendarDay* day_;
    BubbleStateStore* bubbles_;
    BubbleReactionStore* reactions_;
    PlacedStickerStore* stickers_;
    AttachmentBubbleStore* attachments_;
    MessageSheets* sheets_;
    std::optional<ChatBubbleColors> colors_;
    std::optional<QString> wallpaper_;
    bool overWallpaper_ = false;
    std::shared_ptr<ConversationModel> model_;
    std::optional<QUuid> peer_;
    QString title_;
    QString ownName_;
    bool stopped_ = false;
    bool importing_ = false;
    bool recording_ = false;
    TranscriptMessageCache cache_;
    // The messages whose deletion for everyone waits for a confirmation.
    MessageDeletionConfirmation* deletion_;
    MessageLifetimeChooser* lifetimeChooser_;
    std::function<void(QUuid, QString)> editMessage_;
    std::function<void(QString, TranscriptSave)> editTranscript_;
    std::unique_ptr<ReadAcknowledgement> reads_;
    ExpiryWake expiry_;
    std::unique_ptr<parlume::CancellationSource> shown_;
    // Cancelled first when the object goes.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
