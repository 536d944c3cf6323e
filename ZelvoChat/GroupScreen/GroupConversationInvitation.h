#pragma once

// The invitation of a group the user has not accepted yet: its screen shows only the relay-update
// notice, with the invitation's two answers under it, and asks the relay nothing until the answer.
// A part of the group screen, handed to the view as the screen's `invitation`; made with the
// screen and gone with it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class GroupConversationViewModel;

class GroupConversationInvitation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group screen")
    Q_PROPERTY(QString noticeTitle READ noticeTitle CONSTANT)
    Q_PROPERTY(QUrl noticeIcon READ noticeIcon CONSTANT)
    Q_PROPERTY(QString noticeDescription READ noticeDescription CONSTANT)
    Q_PROPERTY(QString invitationText READ invitationText NOTIFY changed)
    // An answer to the invitation is on its way: both answers wait for it.
    Q_PROPERTY(bool answeringInvitation READ answeringInvitation NOTIFY changed)

public:
    explicit GroupConversationInvitation(GroupConversationViewModel& screen) : screen_(screen) {}

    QString noticeTitle() const;
    QUrl noticeIcon() const;
    QString noticeDescription() const;
    QString invitationText() const;
    bool answeringInvitation() const { return answering_; }
    // The invitation's answer, through the directory: an acceptance makes the group open (a new
    // screen follows it), a refusal takes it out of the list. A failure shows in the screen's alert.
    Q_INVOKABLE void answerInvitation(bool accept);
    QCoro::Task<void> respondToInvitation(bool accept);

Q_SIGNALS:
    void changed();

private:
    GroupConversationViewModel& screen_;
    bool answering_ = false;
};

} // namespace zelvo
