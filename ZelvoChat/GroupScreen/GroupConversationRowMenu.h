#pragma once

// The rows' menus of the group screen: a row's reply, its details and forward sheets, the edit of
// this account's own text, the correction of a voice message's transcript, a new lifetime for a
// row's messages and their deletion for the whole group after its confirmation. It reads the
// screen's rows and state and opens the screen's sheets and editors; made with the screen and gone
// with it, and handed to the view as the screen's `rowMenu`.

#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace zelvo {

class GroupConversationViewModel;

class GroupConversationRowMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group screen")
    // The confirmation of a deletion for the whole group, while messages wait for it.
    Q_PROPERTY(bool showsDeletion READ showsDeletion NOTIFY changed)
    Q_PROPERTY(QString deletionTitle READ deletionTitle CONSTANT)
    Q_PROPERTY(QString deletionAction READ deletionAction CONSTANT)

public:
    explicit GroupConversationRowMenu(GroupConversationViewModel& screen) : screen_(screen) {}

    // A row's reply action: the next message answers the row's message.
    Q_INVOKABLE void replyToRow(int row);
    // The forward sheet of a row's message, or of every photo of its album.
    Q_INVOKABLE void forwardRow(int row);
    // The details of a row's message on one of their pages; the reactions page scrolled to
    // `emoji` when one is given.
    Q_INVOKABLE void openRowDetail(int row, int page, const QString& emoji = {});
    // The details of the message with this id, on its reactions page at `emoji`.
    void openMessageDetail(const QUuid& message, const QString& emoji);
    // Whether the row's message shows another text than the one it was sent with.
    Q_INVOKABLE bool rowEdited(int row) const;
    // Whether a row's messages were sent from this account, so the group may lose them.
    Q_INVOKABLE bool rowDeletable(int row) const;
    // Whether a row's text may be edited now: this account's own message on the relay, no voice
    // message, nothing waiting to be sent and no recording.
    Q_INVOKABLE bool rowEditable(int row) const;
    // Opens the editor on a row's current text; the save goes to the group as an edit extra.
    Q_INVOKABLE void editRow(int row);
    // A voice message whose transcript shows: « Modifier la transcription… » opens the editor on it.
    Q_INVOKABLE bool rowTranscriptCorrectable(int row) const;
    Q_INVOKABLE void correctRowTranscript(int row);
    // Opens the lifetime chooser for the messages of a row sent from this account (an album's
    // photos in album order); the choice goes to each of them in turn, and a failure shows.
    Q_INVOKABLE void changeRowLifetime(int row);
    void markForDeletion(std::vector<QUuid> messages);
    // Asks the confirmation for the messages of a row sent from this account.
    Q_INVOKABLE void askRowDeletion(int row);
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void cancelDeletion();
    bool showsDeletion() const;
    QString deletionTitle() const;
    QString deletionAction() const;

Q_SIGNALS:
    void changed();

private:
    // The messages of a row (an album's photos in row order).
    std::vector<QUuid> rowMessages(int row) const;
    // A new lifetime for each message of a row, none deleting them, one after the other; the
    // description of the last failure, none when all went through.
    QCoro::Task<std::optional<QString>> changeLifetime(std::optional<parlume::MessageLifetime> lifetime,
                                                       std::vector<QUuid> messages);

    GroupConversationViewModel& screen_;
};

} // namespace zelvo
