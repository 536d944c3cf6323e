#pragma once

// How a group's conversation is kept on this device, from its settings panel: pinned or not,
// archived or not (as in the row's menu), and its notifications silenced for one of the lengths
// the host offers, or speaking again. Owned by the panel's model, with the host's actions; it
// tells its changes with the model's. GUI thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/GroupViews/GroupManagementModel.h"

namespace zelvo {

class ConversationDirectory;

class GroupOrganisation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the group settings panel")
    Q_PROPERTY(QString pinText READ pinText NOTIFY changed)
    Q_PROPERTY(QString archiveText READ archiveText NOTIFY changed)
    Q_PROPERTY(QStringList muteChoices READ muteChoices CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool canChangeMute READ canChangeMute NOTIFY changed)

public:
    // `host` is the panel model's, which outlives this part.
    GroupOrganisation(ConversationDirectory& directory, QUuid group, const GroupManagementModel::Host& host,
                      QObject* parent = nullptr);

    // "Désépingler" for a pinned conversation, else "Épingler".
    QString pinText() const;
    // "Désarchiver" for an archived conversation, else "Archiver", as in the row's menu.
    QString archiveText() const;
    QStringList muteChoices() const;
    bool muted() const;
    bool canChangeMute() const;

    // Pinning is this device's presentation only: it goes straight to the directory.
    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void archive();
    Q_INVOKABLE void mute(int choice);
    Q_INVOKABLE void unmute();

Q_SIGNALS:
    void changed();

private:
    ConversationDirectory& directory_;
    QUuid group_;
    const GroupManagementModel::Host& host_;
};

} // namespace zelvo
