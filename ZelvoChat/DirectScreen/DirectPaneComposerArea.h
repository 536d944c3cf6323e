#pragma once

// What stands under the direct pane's transcript: the composer, or, once the relationship with the
// contact was ended or blocked, a notice in its place (the history stays, read-only); the line of
// who types and the links to the conversation's private meeting notes when the contact's id is one
// the relay names, over the line itself. The header's conversation actions follow the composer. Owned by the pane, which
// hands it the open conversation's state. GUI thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace zelvo {

class ConversationDirectory;
class ConversationTyping;
class PrivateMeetingNotesLinksModel;

class DirectPaneComposerArea : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the direct pane")
    // The relationship with the contact was ended or blocked: the history stays, read-only.
    Q_PROPERTY(bool stopped READ stopped NOTIFY changed)
    Q_PROPERTY(QString stoppedText READ stoppedText CONSTANT)
    // The composer shows for an open conversation that is not stopped.
    Q_PROPERTY(bool showsComposer READ showsComposer NOTIFY changed)
    // The header's wizz: none for a stopped contact.
    Q_PROPERTY(bool showsConversationActions READ showsComposer NOTIFY changed)
    // Who types shows above the composer when the contact's id is one the relay names typing by.
    Q_PROPERTY(bool showsTyping READ showsTyping NOTIFY changed)
    // The links to the conversation's private meeting notes, above the typing line.
    Q_PROPERTY(zelvo::PrivateMeetingNotesLinksModel* meetingNotes READ meetingNotes CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h")
    // Who types in the open conversation, under its transcript.
    Q_PROPERTY(zelvo::ConversationTyping* typing READ typing CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Inbox/ConversationTyping.h")

public:
    static inline const QString stoppedNotice = QStringLiteral("Conversation archivée. L’historique reste disponible.");

    // Takes `typing` (the line of who types) as its own.
    DirectPaneComposerArea(ConversationDirectory& directory, ConversationTyping* typing,
                           std::function<QDateTime()> currentDate, QObject* parent = nullptr);

    bool stopped() const { return stopped_; }
    QString stoppedText() const { return stoppedNotice; }
    bool showsComposer() const { return open_ && !stopped_; }
    bool showsTyping() const { return showsComposer() && contact_.has_value(); }
    PrivateMeetingNotesLinksModel* meetingNotes() const { return meetingNotes_; }
    ConversationTyping* typing() const { return typing_; }

    // The pane's state: a conversation open or not, its contact stopped or not, and the contact's
    // id when the relay names them by one.
    void show(bool open, bool stopped, std::optional<QUuid> contact);

Q_SIGNALS:
    void changed();

private:
    ConversationTyping* typing_;
    PrivateMeetingNotesLinksModel* meetingNotes_;
    bool open_ = false;
    bool stopped_ = false;
    std::optional<QUuid> contact_;
};

} // namespace zelvo
