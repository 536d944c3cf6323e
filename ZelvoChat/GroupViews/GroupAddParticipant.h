#pragma once

// The add-participant popover of a group's settings panel: the friends who may join (active
// contacts not in the group, by name; none once the group holds eight members), the one chosen,
// whether for good or for one day and whether they see the history, and the addition, which runs
// through the panel's group operations behind its busy flag. Offered to a lasting member only.
// Owned by the panel's model, whose shown group it reads; the model refreshes its list of friends
// and it tells its changes with the model's. GUI thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/GroupViews/KeyedListModel.h"

namespace zelvo {

class ConversationDirectory;

class GroupAddParticipant : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the group settings panel")
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(bool chosen READ chosen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool temporary READ temporary WRITE setTemporary NOTIFY changed)
    Q_PROPERTY(bool shareHistory READ shareHistory WRITE setShareHistory NOTIFY changed)
    Q_PROPERTY(QString candidatesMessage READ candidatesMessage NOTIFY changed)
    Q_PROPERTY(zelvo::KeyedListModel* candidates READ candidates CONSTANT)

public:
    using Contact = GroupManagementModel::Contact;

    static inline const QString fullGroupText = QStringLiteral("Le groupe compte déjà huit membres.");
    static inline const QString noCandidateText = QStringLiteral("Aucun ami disponible à ajouter.");
    static constexpr std::size_t fullGroup = 8;

    GroupAddParticipant(GroupManagementModel& group, ConversationDirectory& directory);

    // A lasting member of the group may add one.
    bool offered() const;
    bool showing() const { return showing_; }
    bool chosen() const { return adding_.has_value(); }
    // "Ajouter <name> au groupe" once a friend is chosen.
    QString title() const;
    bool temporary() const { return temporary_; }
    void setTemporary(bool temporary);
    bool shareHistory() const { return shareHistory_; }
    void setShareHistory(bool share);
    // Why no friend is offered: the group is full, or none is left; empty otherwise.
    QString candidatesMessage() const;
    KeyedListModel* candidates() const { return candidates_; }
    // Active contacts not in the group, by profile name.
    std::vector<Contact> candidateContacts() const;
    // The rows of the friends offered, from the shown group.
    void refresh();

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void pick(const QString& contact);
    Q_INVOKABLE void backToCandidates();
    Q_INVOKABLE void add();
    // The addition of the chosen friend; none when nobody is chosen.
    QCoro::Task<void> addNow();

Q_SIGNALS:
    void changed();

private:
    GroupManagementModel& group_;
    ConversationDirectory& directory_;
    bool showing_ = false;
    std::optional<Contact> adding_;
    bool temporary_ = false;
    bool shareHistory_ = false;
    KeyedListModel* candidates_;
};

} // namespace zelvo
