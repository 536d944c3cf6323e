#pragma once

// The own profile card at the bottom of the sidebar: the account's avatar letters, its name, its
// availability and status message; a click opens the own profile.

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ZelvoChat/Inbox/StatusMessageText.h"
#include "ZelvoChat/ProfileStatus/ProfileStatusEditor.h"

namespace zelvo {

class ConversationDirectory;

class InboxProfileCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY changed)
    // "Aucun statut", "En congé", ...
    Q_PROPERTY(QString availability READ availability NOTIFY changed)
    // The status message as plain text; empty without one.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The same with its style runs, as every status is drawn.
    Q_PROPERTY(zelvo::StatusMessage styledMessage READ styledMessage NOTIFY changed)
    // The form that writes it.
    Q_PROPERTY(zelvo::ProfileStatusEditor* statusEditor READ statusEditor CONSTANT)

public:
    InboxProfileCardModel(ConversationDirectory& directory, std::function<QDateTime()> currentDate,
                          std::function<void()> openProfile, QObject* parent = nullptr);

    // Only with an account.
    bool shown() const;
    // The published display name, else the pseudonym, else "Moi".
    QString name() const;
    QString initials() const;
    QColor avatarColor() const;
    QString availability() const;
    QString message() const;
    StatusMessage styledMessage() const;
    ProfileStatusEditor* statusEditor() { return &statusEditor_; }
    Q_INVOKABLE void openProfile();

Q_SIGNALS:
    void changed();

private:
    ConversationDirectory& directory_;
    std::function<QDateTime()> currentDate_;
    std::function<void()> openProfile_;
    ProfileStatusEditor statusEditor_;
};

} // namespace zelvo
