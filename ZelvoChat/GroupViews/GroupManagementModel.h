#pragma once

// The settings panel of one group, "Réglages de la conversation": its picture, name and member
// count with the edit menu (rename; for the administrator, choose or remove the group image), the
// participants (rows, administrator proposal, removal, adding a friend for good or for one day),
// the message lifetime, the organisation actions and leaving. Every group change runs through the
// directory's group client behind one busy flag; the lists are never edited here afterwards: the
// directory refreshes its groups and the panel redraws from them.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"
#include "ZelvoChat/GroupViews/KeyedListModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

namespace zelvo {

class ConversationRenameModel;
class GroupAddParticipant;
class GroupMembersSecurity;
class GroupOrganisation;
class GroupParticipants;

class ConversationDirectory;

// One row of "Participants", or one friend the add-participant popover offers.
struct GroupMemberRow {
    Q_GADGET
    QML_VALUE_TYPE(groupMemberRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString pseudoLabel MEMBER pseudoLabel)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)
    Q_PROPERTY(QString roleText MEMBER roleText)
    Q_PROPERTY(bool roleIsAdmin MEMBER roleIsAdmin)
    Q_PROPERTY(bool offersAdmin MEMBER offersAdmin)
    Q_PROPERTY(bool offersRemoval MEMBER offersRemoval)
    Q_PROPERTY(QString adminLabel MEMBER adminLabel)
    Q_PROPERTY(QString removeLabel MEMBER removeLabel)
    Q_PROPERTY(QString addLabel MEMBER addLabel)

public:
    QString id;
    QString name;
    QString pseudoLabel;
    AvatarPicture avatar;
    // "Admin", "Jusqu’au " and the end, or "".
    QString roleText;
    bool roleIsAdmin = false;
    bool offersAdmin = false;
    bool offersRemoval = false;
    QString adminLabel;
    QString removeLabel;
    // A candidate of the add-participant popover: "Ajouter " and the name.
    QString addLabel;

    bool operator==(const GroupMemberRow&) const = default;
};

// One member of the security sheet: who, and how far their identity is checked.
struct GroupSecurityRow {
    Q_GADGET
    QML_VALUE_TYPE(groupSecurityRow)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString identityText MEMBER identityText)
    Q_PROPERTY(bool alert MEMBER alert)

public:
    QString name;
    QString identityText;
    // A changed or compromised key.
    bool alert = false;

    bool operator==(const GroupSecurityRow&) const = default;
};

class GroupLifetimeChoice;

class GroupManagementModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group settings panel")
    // Where the chooser of the group's picture opens: the Pictures folder, else home.
    Q_PROPERTY(QUrl chooserFolder READ chooserFolder CONSTANT)
    Q_PROPERTY(bool hasGroup READ hasGroup NOTIFY changed)
    // The participants' rows, the administrator's proposal and the removal of a member.
    Q_PROPERTY(zelvo::GroupParticipants* participants READ participants CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/GroupViews/GroupParticipants.h")
    // The popover that adds a friend to the group.
    Q_PROPERTY(zelvo::GroupAddParticipant* adding READ adding CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/GroupViews/GroupAddParticipant.h")
    // The members' identities and the security sheet.
    Q_PROPERTY(zelvo::GroupMembersSecurity* security READ security CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/GroupViews/GroupMembersSecurity.h")
    // Pinning, archiving and silencing the conversation.
    Q_PROPERTY(zelvo::GroupOrganisation* organisation READ organisation CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/GroupViews/GroupOrganisation.h")
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY changed)
    Q_PROPERTY(zelvo::GroupAvatarPicture avatar READ avatar NOTIFY changed)
    Q_PROPERTY(bool offersImageChoice READ offersImageChoice NOTIFY changed)
    Q_PROPERTY(bool offersImageRemoval READ offersImageRemoval NOTIFY changed)
    Q_PROPERTY(bool leaving READ leaving WRITE setLeaving NOTIFY changed)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY changed)
    // The rename sheet's own state while it is shown; null otherwise.
    Q_PROPERTY(zelvo::ConversationRenameModel* renameSheet READ renameSheet NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/ChatPresentation/ConversationRenameModel.h")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The lifetime of the group's messages, and its choice.
    Q_PROPERTY(zelvo::GroupLifetimeChoice* duration READ duration CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/GroupViews/GroupLifetimeChoice.h")
    Q_PROPERTY(bool showsCloseButton READ showsCloseButton CONSTANT)
    Q_PROPERTY(bool deleting READ deleting WRITE setDeleting NOTIFY changed)

public:
    QUrl chooserFolder() const;
    using Contact = parlume::ConversationSettings::Contact;
    using Member = parlume::GroupChat::Member;
    using Operation = std::function<QCoro::Task<void>(parlume::GroupClient, parlume::DeviceIdentity)>;

    static inline const QString panelTitle = QStringLiteral("Réglages de la conversation");
    static inline const QString participantFallbackName = QStringLiteral("Participant");

    // What the host gives.
    struct Host {
        std::function<void()> closePanel;
        std::function<void()> dismiss;
        std::function<void()> openAppearance;
        std::function<void()> archive;
        std::function<QCoro::Task<void>()> deleteHistory;
        // Applies a chosen lifetime; the settings panel's.
        std::function<void(parlume::MessageLifetime)> changeDuration;
        // The notifications of the conversation: the lengths offered (text and seconds, 0 for
        // good), silencing it for one of them, letting it speak again, and the current date.
        std::vector<std::pair<QString, std::int64_t>> muteDurations;
        std::function<void(std::int64_t)> mute;
        std::function<void()> unmute;
        std::function<QDateTime()> currentDate;
    };

    GroupManagementModel(ConversationDirectory& directory, QUuid group, Host host, QObject* parent = nullptr);
    ~GroupManagementModel() override;

    // ----- The shown group -------------------------------------------------------------------

    // The accepted group of that id, if any.
    std::optional<VerifiedGroup> shownGroup() const;
    std::optional<QUuid> ownID() const;
    bool isAdministrator() const;
    // The own profile for the user; none for a stopped contact; else the group's, else the contact's.
    std::optional<parlume::DeviceProfile> profile(const QUuid& member) const;
    // A contact's custom title, else the profile's display name, else the name stored in the group.
    QString displayName(const Member& member) const;
    GroupParticipants* participants() const { return participants_; }
    GroupAddParticipant* adding() const { return adding_; }
    GroupMembersSecurity* security() const { return security_; }
    GroupOrganisation* organisation() const { return organisation_; }
    bool hasGroup() const { return shownGroup().has_value(); }
    QString name() const;
    QString memberCountText() const;
    GroupAvatarPicture avatar() const;
    bool offersImageChoice() const { return isAdministrator(); }
    bool offersImageRemoval() const;
    bool leaving() const { return leaving_; }
    void setLeaving(bool leaving);
    bool renaming() const { return renaming_; }
    void setRenaming(bool renaming);
    // The deletion's confirmation is shown.
    bool deleting() const { return deleting_; }
    void setDeleting(bool deleting);
    ConversationRenameModel* renameSheet() const { return renameSheet_; }
    bool busy() const { return busy_; }
    QString error() const { return error_.value_or(QString()); }
    GroupLifetimeChoice* duration() const { return duration_; }
    bool showsCloseButton() const { return !host_.closePanel; }

    // ----- Actions ---------------------------------------------------------------------------

    Q_INVOKABLE void close();
    Q_INVOKABLE void openAppearance();
    // The confirmed deletion, behind the busy flag.
    Q_INVOKABLE void deleteHistory();
    Q_INVOKABLE void confirmLeave();
    Q_INVOKABLE void removeImage();
    // The file the picker chose, as its URL.
    Q_INVOKABLE void chooseImage(const QUrl& file);

    // The awaitable forms, for the tests.
    QCoro::Task<void> perform(Operation operation);
    QCoro::Task<void> chooseImageNow(QString path);
    // Clears the dialogs' state and runs the operation; none when nothing is presented.
    QCoro::Task<void> confirmLeaveNow();
    QCoro::Task<void> removeImageNow();
    QCoro::Task<void> deleteHistoryNow();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    QString failureText(std::exception_ptr failure) const;
    // Runs the work behind the busy flag; its failure becomes the panel's error.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> work);

    ConversationDirectory& directory_;
    QUuid group_;
    Host host_;
    bool hadGroup_ = false;
    bool leaving_ = false;
    bool renaming_ = false;
    bool deleting_ = false;
    ConversationRenameModel* renameSheet_ = nullptr;
    bool busy_ = false;
    std::optional<QString> error_;
    GroupParticipants* participants_;
    GroupAddParticipant* adding_;
    GroupMembersSecurity* security_;
    GroupOrganisation* organisation_;
    GroupLifetimeChoice* duration_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

// A group member's profile as the group views show it: the own profile for this account, none for
// a stopped contact, else the group's, else the contact's.
std::optional<parlume::DeviceProfile> groupMemberProfile(const QUuid& member, const ConversationDirectory& directory);

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::GroupMemberRow)
Q_DECLARE_METATYPE(zelvo::GroupSecurityRow)
