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

class GroupManagementModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group settings panel")
    // Where the chooser of the group's picture opens: the Pictures folder, else home.
    Q_PROPERTY(QUrl chooserFolder READ chooserFolder CONSTANT)
    Q_PROPERTY(bool hasGroup READ hasGroup NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY changed)
    Q_PROPERTY(zelvo::GroupAvatarPicture avatar READ avatar NOTIFY changed)
    Q_PROPERTY(bool offersImageChoice READ offersImageChoice NOTIFY changed)
    Q_PROPERTY(bool offersImageRemoval READ offersImageRemoval NOTIFY changed)
    Q_PROPERTY(zelvo::KeyedListModel* members READ members CONSTANT)
    Q_PROPERTY(bool offersAddParticipant READ offersAddParticipant NOTIFY changed)
    Q_PROPERTY(bool showingAddParticipant READ showingAddParticipant NOTIFY changed)
    Q_PROPERTY(bool addingChosen READ addingChosen NOTIFY changed)
    Q_PROPERTY(QString addingTitle READ addingTitle NOTIFY changed)
    Q_PROPERTY(bool temporary READ temporary WRITE setTemporary NOTIFY changed)
    Q_PROPERTY(bool shareHistory READ shareHistory WRITE setShareHistory NOTIFY changed)
    Q_PROPERTY(QString candidatesMessage READ candidatesMessage NOTIFY changed)
    Q_PROPERTY(zelvo::KeyedListModel* candidates READ candidates CONSTANT)
    Q_PROPERTY(bool showsRemoval READ showsRemoval NOTIFY changed)
    Q_PROPERTY(QString removalButtonText READ removalButtonText NOTIFY changed)
    Q_PROPERTY(bool showsTransfer READ showsTransfer NOTIFY changed)
    Q_PROPERTY(QString transferMessage READ transferMessage NOTIFY changed)
    Q_PROPERTY(bool leaving READ leaving WRITE setLeaving NOTIFY changed)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY changed)
    // The rename sheet's own state while it is shown; null otherwise.
    Q_PROPERTY(zelvo::ConversationRenameModel* renameSheet READ renameSheet NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/ChatPresentation/ConversationRenameModel.h")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QStringList durationChoices READ durationChoices CONSTANT)
    Q_PROPERTY(int durationIndex READ durationIndex NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool canChangeDuration READ canChangeDuration NOTIFY changed)
    Q_PROPERTY(bool showsCloseButton READ showsCloseButton CONSTANT)
    Q_PROPERTY(QString securityLevelText READ securityLevelText NOTIFY changed)
    Q_PROPERTY(QString pinText READ pinText NOTIFY changed)
    Q_PROPERTY(QString archiveText READ archiveText NOTIFY changed)
    Q_PROPERTY(QStringList muteChoices READ muteChoices CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool canChangeMute READ canChangeMute NOTIFY changed)
    Q_PROPERTY(bool securityAlert READ securityAlert NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting WRITE setDeleting NOTIFY changed)
    Q_PROPERTY(bool showingSecurity READ showingSecurity WRITE setShowingSecurity NOTIFY changed)
    Q_PROPERTY(QList<zelvo::GroupSecurityRow> securityRows READ securityRows NOTIFY changed)

public:
    QUrl chooserFolder() const;
    using Contact = parlume::ConversationSettings::Contact;
    using Member = parlume::GroupChat::Member;
    using Operation = std::function<QCoro::Task<void>(parlume::GroupClient, parlume::DeviceIdentity)>;

    static inline const QString panelTitle = QStringLiteral("Réglages de la conversation");
    static inline const QString adminText = QStringLiteral("Admin");
    static inline const QString untilText = QStringLiteral("Jusqu’au ");
    static inline const QString fullGroupText = QStringLiteral("Le groupe compte déjà huit membres.");
    static inline const QString noCandidateText = QStringLiteral("Aucun ami disponible à ajouter.");
    static inline const QString unknownDurationText = QStringLiteral("—");
    static constexpr std::size_t fullGroup = 8;
    static inline const QString participantFallbackName = QStringLiteral("Participant");
    static inline const QString verifiedText = QStringLiteral("Identités vérifiées");
    static inline const QString unverifiedText = QStringLiteral("Identités non vérifiées");
    static inline const QString memberVerifiedText = QStringLiteral("Identité vérifiée");
    static inline const QString memberUnverifiedText = QStringLiteral("Identité non vérifiée");
    static inline const QString changedText = QStringLiteral("Clé modifiée");
    static inline const QString compromisedText = QStringLiteral("Clé compromise");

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
    // The administrator first when active, then the other active ids; ids without a member left out.
    static std::vector<Member> memberList(const parlume::GroupDirectoryEntry::Details& details);
    // A contact's custom title, else the profile's display name, else the name stored in the group.
    QString displayName(const Member& member) const;
    std::vector<GroupMemberRow> memberRows() const;
    // Active contacts not in the group, by profile name.
    std::vector<Contact> candidateContacts() const;
    // The group's members but the user, as the identity checks see them: the shown name (the
    // contact's, else the profile's, else the group's record, else "Participant") and the key of
    // the group's record.
    std::vector<ConversationSecurityMember> securityMembers() const;
    // The weakest identity among them: compromised, changed, unverified, else verified.
    ConversationIdentityReview::Identity securityLevel() const;
    QString securityLevelText() const;
    bool securityAlert() const;
    // The security sheet, opened from the "Confidentialité et sécurité" row: each member but the
    // user with the state of their identity.
    bool showingSecurity() const { return showingSecurity_; }
    void setShowingSecurity(bool showing);
    QList<GroupSecurityRow> securityRows() const;
    // "Désépingler" for a pinned conversation, else "Épingler".
    QString pinText() const;
    // "Désarchiver" for an archived conversation, else "Archiver", as in the row's menu.
    QString archiveText() const;
    QStringList muteChoices() const;
    bool muted() const;
    bool canChangeMute() const;

    bool hasGroup() const { return shownGroup().has_value(); }
    QString name() const;
    QString memberCountText() const;
    GroupAvatarPicture avatar() const;
    bool offersImageChoice() const { return isAdministrator(); }
    bool offersImageRemoval() const;
    KeyedListModel* members() const { return members_; }
    bool offersAddParticipant() const;
    bool showingAddParticipant() const { return showingAddParticipant_; }
    bool addingChosen() const { return adding_.has_value(); }
    QString addingTitle() const;
    bool temporary() const { return temporary_; }
    void setTemporary(bool temporary);
    bool shareHistory() const { return shareHistory_; }
    void setShareHistory(bool share);
    QString candidatesMessage() const;
    KeyedListModel* candidates() const { return candidates_; }
    bool showsRemoval() const { return confirmation_.has_value(); }
    QString removalButtonText() const;
    bool showsTransfer() const { return successor_.has_value(); }
    QString transferMessage() const;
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
    static QStringList durationChoices();
    int durationIndex() const;
    QString durationText() const;
    bool canChangeDuration() const { return canChangeDuration_; }
    bool showsCloseButton() const { return !host_.closePanel; }

    // The settings panel's lifetime: none while unknown.
    void setDuration(std::optional<parlume::MessageLifetime> duration, bool canChange);

    // ----- Actions ---------------------------------------------------------------------------

    Q_INVOKABLE void close();
    Q_INVOKABLE void openAppearance();
    // Pinning is this device's presentation only: it goes straight to the directory.
    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void archive();
    // The confirmed deletion, behind the busy flag.
    Q_INVOKABLE void deleteHistory();
    Q_INVOKABLE void chooseDuration(int index);
    Q_INVOKABLE void mute(int choice);
    Q_INVOKABLE void unmute();
    Q_INVOKABLE void proposeAdmin(const QString& member);
    Q_INVOKABLE void cancelTransfer();
    Q_INVOKABLE void confirmTransfer();
    Q_INVOKABLE void askRemoval(const QString& member);
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void confirmLeave();
    Q_INVOKABLE void removeImage();
    // The file the picker chose, as its URL.
    Q_INVOKABLE void chooseImage(const QUrl& file);
    Q_INVOKABLE void openAddParticipant();
    Q_INVOKABLE void closeAddParticipant();
    Q_INVOKABLE void pickCandidate(const QString& contact);
    Q_INVOKABLE void backToCandidates();
    Q_INVOKABLE void addParticipant();

    // The awaitable forms, for the tests.
    QCoro::Task<void> perform(Operation operation);
    QCoro::Task<void> chooseImageNow(QString path);
    // Clears the dialogs' state and runs the operation; none when nothing is presented.
    QCoro::Task<void> confirmTransferNow();
    QCoro::Task<void> confirmRemovalNow();
    QCoro::Task<void> confirmLeaveNow();
    QCoro::Task<void> addParticipantNow();
    QCoro::Task<void> removeImageNow();
    QCoro::Task<void> deleteHistoryNow();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    std::optional<Member> memberWith(const QString& id) const;
    ConversationIdentityReview::Identity identityOf(const ConversationSecurityMember& member) const;
    // The group's level names the identities together, a member's row names one.
    static QString identityText(ConversationIdentityReview::Identity identity, bool ofOneMember);
    QString failureText(std::exception_ptr failure) const;
    // Runs the work behind the busy flag; its failure becomes the panel's error.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> work);

    ConversationDirectory& directory_;
    QUuid group_;
    Host host_;
    bool hadGroup_ = false;
    bool showingAddParticipant_ = false;
    std::optional<Contact> adding_;
    bool temporary_ = false;
    bool shareHistory_ = false;
    std::optional<Member> confirmation_;
    std::optional<Member> successor_;
    bool leaving_ = false;
    bool renaming_ = false;
    bool showingSecurity_ = false;
    bool deleting_ = false;
    ConversationRenameModel* renameSheet_ = nullptr;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<parlume::MessageLifetime> duration_;
    bool canChangeDuration_ = false;
    KeyedListModel* members_;
    KeyedListModel* candidates_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

// A group member's profile as the group views show it: the own profile for this account, none for
// a stopped contact, else the group's, else the contact's.
std::optional<parlume::DeviceProfile> groupMemberProfile(const QUuid& member, const ConversationDirectory& directory);

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::GroupMemberRow)
Q_DECLARE_METATYPE(zelvo::GroupSecurityRow)
