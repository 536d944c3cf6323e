#pragma once

// The composer bar under the transcript, as a view-model: the draft, the reply strip, the mention
// suggestions of the "@" word at the caret, the send button and its menu (silent send, the next
// message's lifetime, scheduling), the lifetime row and the field's placeholder and opacity. It
// owns no relay traffic: its caller gives it inputs and the operations it hands actions to, and a
// control shows only when its operation is given. Lives on the GUI thread.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Composer/ComposerText.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

namespace zelvo {

class ComposerAttachmentModel;
class ComposerFieldLook;
class ComposerLifetimeRowModel;
class ComposerReplyStripModel;
class ComposerSendOptionsModel;
class ComposerSpelling;
class ConversationDurationButton;
class ScheduleSendSheetModel;
class ScheduledSendsModel;
class QuotedPhotoPreviewModel;

// The strip over the field while the next message answers another one (or a sticker goes on it).
// Its texts are plain text.
struct ComposerReplyPreview {
    std::optional<QString> author;
    QString excerpt;
    bool stylesExcerpt = false;
    bool detachingSticker = false;
    bool locked = false;

    bool operator==(const ComposerReplyPreview&) const = default;

    // "Autocollant sur le message", the author, else "Réponse".
    QString title() const;
    // The excerpt as shown: in alternating case when styled.
    QString shownExcerpt() const;
    QString cancelName() const;
    QString symbol() const;
};

// One entry of the "Durée du prochain envoi" submenu.
struct ComposerLifetimeChoice {
    Q_GADGET
    QML_VALUE_TYPE(composerLifetimeChoice)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QUrl icon MEMBER icon CONSTANT)
    Q_PROPERTY(bool checked MEMBER checked CONSTANT)

public:
    QString name;
    QUrl icon;
    bool checked = false;

    bool operator==(const ComposerLifetimeChoice&) const = default;
};

// One member offered under the field.
struct ComposerMentionSuggestion {
    Q_GADGET
    QML_VALUE_TYPE(composerMentionSuggestion)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    // "@" and the handle; empty without one.
    Q_PROPERTY(QString handle MEMBER handle CONSTANT)

public:
    QString name;
    QString handle;

    bool operator==(const ComposerMentionSuggestion&) const = default;
};

class ChatComposerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its pane")
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY inputsChanged)
    // The field's placeholder, text opacity and background for the lifetime in force.
    Q_PROPERTY(zelvo::ComposerFieldLook* look READ look CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerFieldLook.h")
    Q_PROPERTY(QList<zelvo::ComposerMentionSuggestion> suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(zelvo::ConversationDurationButton* duration READ duration CONSTANT)
    // The row of the next message's own lifetime, and the conversation's lifetime button.
    Q_PROPERTY(zelvo::ComposerLifetimeRowModel* lifetimeRow READ lifetimeRow CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerLifetimeRowModel.h")
    // The attachment that goes with the next message, and the paperclip.
    Q_PROPERTY(zelvo::ComposerAttachmentModel* attachment READ attachment CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerAttachmentModel.h")
    // The message the next one answers.
    Q_PROPERTY(zelvo::ComposerReplyStripModel* reply READ reply CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerReplyStripModel.h")
    // The send button and its menu of options.
    Q_PROPERTY(zelvo::ComposerSendOptionsModel* sendOptions READ sendOptions CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerSendOptionsModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Composer/ConversationDurationButton.h")
    // Every change asks the field for the keyboard focus.
    Q_PROPERTY(int focusRevision READ focusRevision NOTIFY focusRevisionChanged)
    // The spell checking and the user's spelling choices, the same in every composer and kept
    // across launches.
    Q_PROPERTY(zelvo::ComposerSpelling* spelling READ spelling CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ComposerSpelling.h")
    Q_PROPERTY(zelvo::ScheduleSendSheetModel* scheduleSheet READ scheduleSheet CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ScheduleSendSheetModel.h")
    Q_PROPERTY(zelvo::ScheduledSendsModel* scheduledSends READ scheduledSends CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ScheduledSendsModel.h")

public:
    // What the caller shows the bar.
    struct Inputs {
        // A failed message waits to be retried, or a send runs: the field is read-only and the
        // send button retries.
        bool locked = false;
        bool recording = false;
        bool canSend = false;
        bool textLocked = false;
        bool hasAttachment = false;
        // The attachment's row while it waits: "Autocollant", "Message vocal" or its file name,
        // its size, the symbol of its kind, and its picture (at `attachmentPixels`) for an image.
        QString attachmentName;
        QString attachmentSize;
        QUrl attachmentIcon;
        QUrl attachmentImage;
        int attachmentPixels = 0;
        bool isSending = false;
        bool editingMessage = false;
        std::optional<ComposerReplyPreview> replyPreview;
        std::vector<ComposerMention> mentionMembers;
        // The next message's own lifetime, when the caller offers the choice (`setLifetime`).
        std::optional<parlume::MessageLifetime> lifetime;
        std::optional<parlume::MessageLifetime> defaultLifetime;
        bool reduceTransparency = false;
        // The conversation's own timer (none until it is known) and whether a change of it runs.
        std::optional<parlume::ConversationTimer> conversationTimer;
        bool updatingTimer = false;

        bool operator==(const Inputs&) const = default;
    };

    // The caller's operations; a missing one hides its control.
    struct Operations {
        std::function<void()> send;
        std::function<void()> sendSilently;
        std::function<void(QDateTime)> schedule;
        std::function<void(std::optional<parlume::MessageLifetime>)> setLifetime;
        std::function<void()> cancelReply;
        std::function<void()> removeAttachment;
        std::function<void(DraftAttachment)> attachPhoto;
        std::function<bool(QList<QUrl>)> dropFiles;
        std::function<void(ComposerMention)> mention;
        // Changes the conversation's timer.
        std::function<void(parlume::ConversationTimer)> applyTimer;
        // The paperclip's file chooser opened (true) or closed (false).
        std::function<void(bool)> choosingFiles;
    };

    static constexpr int maximumSuggestions = 6;

    // `scheduled` lists and cancels the conversation's scheduled sends; `currentDate` is the wall
    // clock of the sheet and the list.
    ChatComposerBarModel(ScheduledSendsModel* scheduled, std::function<QDateTime()> currentDate,
                         QObject* parent = nullptr);
    ~ChatComposerBarModel() override;

    const QString& draft() const { return draft_; }
    void setDraft(const QString& draft);
    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs);
    void setOperations(Operations operations);
    // The spell checking of the field: its underlines, the last word's correction and the
    // user's choices.
    ComposerSpelling* spelling() const { return spelling_; }
    const Operations& operations() const { return operations_; }
    // The field's selection; none while an input method composes. Tracked only with members to
    // mention.
    void setCaret(std::optional<ComposerTextRange> caret);

    bool editable() const { return !inputs_.locked && !inputs_.textLocked; }
    int focusRevision() const { return focusRevision_; }
    // Asks the field for the keyboard focus (a conversation opened, a new attachment).
    void requestFocus()
    {
        ++focusRevision_;
        Q_EMIT focusRevisionChanged();
    }
    // The next message's lifetime: its own, else the conversation's.
    std::optional<parlume::MessageLifetime> lifetimeInForce() const;
    ComposerFieldLook* look() const { return look_; }
    ComposerLifetimeRowModel* lifetimeRow() const { return lifetimeRow_; }
    ComposerAttachmentModel* attachment() const { return attachment_; }
    ComposerReplyStripModel* reply() const { return reply_; }
    const QList<ComposerMentionSuggestion>& suggestions() const { return suggestions_; }
    ComposerSendOptionsModel* sendOptions() const { return sendOptions_; }
    // The timer in force: the conversation's, a week until it is known.
    parlume::ConversationTimer durationCurrent() const;
    // The lifetime button in its composer face, over the timers offered.
    ConversationDurationButton* duration() const { return duration_; }
    ScheduleSendSheetModel* scheduleSheet() const { return scheduleSheet_; }
    ScheduledSendsModel* scheduledSends() const { return scheduledSends_; }

    // The send button (Return in the field too); nothing while it is disabled.
    Q_INVOKABLE void send();
    Q_INVOKABLE void sendSilently();
    // The submenu: -1 is the conversation's lifetime, else an index of the offered choices.
    Q_INVOKABLE void chooseLifetime(int index);
    // The lifetime row's button.
    Q_INVOKABLE void clearLifetime();
    // Opens the scheduling sheet for the draft.
    Q_INVOKABLE void openSchedule();
    Q_INVOKABLE void cancelReply();
    Q_INVOKABLE void removeAttachment();
    // Inserts "@", the member's token and a space over the "@" word.
    Q_INVOKABLE void pickMention(int index);
    void attachPhoto(DraftAttachment draft);
    bool dropFiles(const QList<QUrl>& urls);
    // The files chosen with the paperclip; false when the composer cannot take them now.
    Q_INVOKABLE bool attachFiles(const QList<QUrl>& urls);
    // The paperclip's file chooser shows or no longer does: the conversation below stops taking
    // its messages as read while it covers them.
    Q_INVOKABLE void setChoosingFiles(bool choosing);
    // The paperclip: the desktop's chooser, several files at once, else the view's own dialog
    // (fileDialogWanted), whose answer is attachFiles.
    Q_INVOKABLE void chooseFiles();
    bool acceptsPastedImages() const { return editable() && static_cast<bool>(operations_.attachPhoto); }
    bool acceptsDrops() const { return editable() && static_cast<bool>(operations_.dropFiles); }

Q_SIGNALS:
    void draftChanged();
    void inputsChanged();
    void suggestionsChanged();
    void focusRevisionChanged();
    // The field applies it once.
    void insertionRequested(const zelvo::ComposerInsertion& insertion);
    void fileDialogWanted();

private:
    void updateSuggestions();
    void updateDuration();

    ScheduledSendsModel* scheduledSends_;
    ScheduleSendSheetModel* scheduleSheet_;
    ConversationDurationButton* duration_;
    ComposerLifetimeRowModel* lifetimeRow_;
    ComposerAttachmentModel* attachment_;
    ComposerReplyStripModel* reply_;
    ComposerSendOptionsModel* sendOptions_;
    ComposerFieldLook* look_;
    ComposerSpelling* spelling_;
    int focusRevision_ = 0;
    QString draft_;
    Inputs inputs_;
    Operations operations_;
    std::optional<ComposerTextRange> caret_;
    std::optional<MentionQuery> query_;
    std::vector<ComposerMention> matches_;
    QList<ComposerMentionSuggestion> suggestions_;
};

// The short name of a lifetime in the field's placeholder: "1min" for one minute.
QString lifetimeShortName(parlume::MessageLifetime lifetime);

} // namespace zelvo
