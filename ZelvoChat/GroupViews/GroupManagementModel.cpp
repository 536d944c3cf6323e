#include "ZelvoChat/GroupViews/GroupManagementModel.h"

#include "ZelvoChat/ChatPresentation/ConversationRenameModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/Directory/NameCollation.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/GroupViews/GroupIconThumbnail.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace zelvo {

using parlume::DeviceIdentity;
using parlume::GroupClient;
using parlume::MessageLifetime;

GroupManagementModel::GroupManagementModel(ConversationDirectory& directory, QUuid group, Host host, QObject* parent)
    : QObject(parent), directory_(directory), group_(group), host_(std::move(host)), members_(new KeyedListModel(this)),
      candidates_(new KeyedListModel(this))
{
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::groupsChanged,
          &ConversationDirectory::friendStatusChanged, &ConversationDirectory::chatPresentationsChanged,
          &ConversationDirectory::contactProfilesChanged, &ConversationDirectory::groupProfilesChanged,
          &ConversationDirectory::ownProfileChanged, &ConversationDirectory::conversationMutesChanged,
          &ConversationDirectory::changingMuteChanged})
        connect(&directory_, signal, this, &GroupManagementModel::refresh);
    // A review of a member's key changes the security level shown.
    connect(&directory_.settingsStore(), &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == ConversationIdentityReview::storageKey) Q_EMIT changed();
    });
    hadGroup_ = hasGroup();
    refresh();
}

GroupManagementModel::~GroupManagementModel()
{
    lifetime_.cancel();
}

// ----- The shown group ------------------------------------------------------------------------

std::optional<VerifiedGroup> GroupManagementModel::shownGroup() const
{
    for (const auto& group : directory_.groups()) {
        if (group.id() == group_ && group.accepted) return group;
    }
    return std::nullopt;
}

std::optional<QUuid> GroupManagementModel::ownID() const
{
    return GroupAvatarLayout::ownID(directory_);
}

bool GroupManagementModel::isAdministrator() const
{
    const auto group = shownGroup();
    const auto own = ownID();
    return group && own && group->details.admin == *own;
}

std::optional<parlume::DeviceProfile> GroupManagementModel::profile(const QUuid& member) const
{
    return groupMemberProfile(member, directory_);
}

std::optional<parlume::DeviceProfile> groupMemberProfile(const QUuid& member, const ConversationDirectory& directory)
{
    if (const auto own = GroupAvatarLayout::ownID(directory); own && *own == member) return directory.ownProfile();
    if (directory.stoppedStatus(member)) return std::nullopt;
    if (const auto found = directory.groupProfiles().find(member); found != directory.groupProfiles().end())
        return found->second;
    if (const auto found = directory.contactProfiles().find(member); found != directory.contactProfiles().end())
        return found->second;
    return std::nullopt;
}

std::vector<GroupManagementModel::Member>
GroupManagementModel::memberList(const parlume::GroupDirectoryEntry::Details& details)
{
    std::vector<QUuid> ids;
    if (std::find(details.active.begin(), details.active.end(), details.admin) != details.active.end())
        ids.push_back(details.admin);
    for (const QUuid& id : details.active) {
        if (id != details.admin) ids.push_back(id);
    }
    std::vector<Member> members;
    for (const QUuid& id : ids) {
        if (const auto* member = details.group.findMember(id)) members.push_back(*member);
    }
    return members;
}

QString GroupManagementModel::displayName(const Member& member) const
{
    if (const auto title = directory_.presentation(member.id).customTitle) return *title;
    if (const auto found = profile(member.id); found && found->displayName) return *found->displayName;
    return member.name;
}

std::vector<GroupMemberRow> GroupManagementModel::memberRows() const
{
    std::vector<GroupMemberRow> rows;
    const auto group = shownGroup();
    if (!group) return rows;
    const auto& details = group->details;
    const bool administrator = isAdministrator();
    const QLocale french(QLocale::French, QLocale::France);
    for (const Member& member : memberList(details)) {
        GroupMemberRow row;
        row.id = parlume::uuidText(member.id);
        row.name = displayName(member);
        if (const auto found = profile(member.id); found && found->pseudo && !found->pseudo->isEmpty())
            row.pseudoLabel = QStringLiteral("@") + *found->pseudo;
        row.avatar = AvatarPicture::of(directory_.avatar(member.id), row.name);
        const auto temporary = details.temporaryMembers.find(member.id);
        if (member.id == details.admin) {
            row.roleText = adminText;
            row.roleIsAdmin = true;
        } else if (temporary != details.temporaryMembers.end()) {
            // The abbreviated date and the short time of the French locale.
            row.roleText = untilText + french.toString(parlume::inLocalZone(temporary->second),
                                                       QStringLiteral("d MMM yyyy 'à' HH:mm"));
        }
        if (administrator && member.id != details.admin) {
            row.offersAdmin = temporary == details.temporaryMembers.end();
            row.offersRemoval = true;
            row.adminLabel = QStringLiteral("Nommer ") + row.name + QStringLiteral(" administrateur");
            row.removeLabel = QStringLiteral("Retirer ") + row.name;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<GroupManagementModel::Contact> GroupManagementModel::candidateContacts() const
{
    std::vector<Contact> candidates;
    const auto group = shownGroup();
    if (!group) return candidates;
    const auto& active = group->details.active;
    for (const Contact& contact : directory_.activeContacts()) {
        if (std::find(active.begin(), active.end(), contact.id) == active.end()) candidates.push_back(contact);
    }
    std::vector<QString> names;
    names.reserve(candidates.size());
    for (const Contact& contact : candidates)
        names.push_back(directory_.profileName(contact));
    std::vector<Contact> sorted;
    sorted.reserve(candidates.size());
    for (const std::size_t position : NameCollation::order(names))
        sorted.push_back(std::move(candidates[position]));
    return sorted;
}

std::vector<ConversationSecurityMember> GroupManagementModel::securityMembers() const
{
    const auto group = shownGroup();
    if (!group) return {};
    return groupSecurityMembers(group->details, directory_);
}

ConversationIdentityReview::Identity GroupManagementModel::identityOf(const ConversationSecurityMember& member) const
{
    const auto own = directory_.identity() ? std::optional(directory_.identity()->publicKeyText()) : std::nullopt;
    std::optional<QString> invitationKey;
    if (const auto contact = directory_.activeContact(member.id);
        contact && contact->verifiedByInvitation.value_or(false))
        invitationKey = contact->publicKey;
    return ConversationIdentityReview::identity(member, own, invitationKey, directory_.settingsStore());
}

ConversationIdentityReview::Identity GroupManagementModel::securityLevel() const
{
    using Identity = ConversationIdentityReview::Identity;
    bool changed = false;
    bool unverified = false;
    for (const auto& member : securityMembers()) {
        switch (identityOf(member)) {
        case Identity::compromised:
            return Identity::compromised;
        case Identity::changed:
            changed = true;
            break;
        case Identity::unverified:
            unverified = true;
            break;
        case Identity::verified:
            break;
        }
    }
    if (changed) return Identity::changed;
    return unverified ? Identity::unverified : Identity::verified;
}

QString GroupManagementModel::identityText(ConversationIdentityReview::Identity identity, bool ofOneMember)
{
    using Identity = ConversationIdentityReview::Identity;
    switch (identity) {
    case Identity::compromised:
        return compromisedText;
    case Identity::changed:
        return changedText;
    case Identity::unverified:
        return ofOneMember ? memberUnverifiedText : unverifiedText;
    case Identity::verified:
        return ofOneMember ? memberVerifiedText : verifiedText;
    }
    return ofOneMember ? memberUnverifiedText : unverifiedText;
}

QString GroupManagementModel::securityLevelText() const
{
    return identityText(securityLevel(), false);
}

QList<GroupSecurityRow> GroupManagementModel::securityRows() const
{
    using Identity = ConversationIdentityReview::Identity;
    QList<GroupSecurityRow> rows;
    for (const auto& member : securityMembers()) {
        const Identity identity = identityOf(member);
        rows.push_back({member.name, identityText(identity, true),
                        identity == Identity::changed || identity == Identity::compromised});
    }
    return rows;
}

void GroupManagementModel::setShowingSecurity(bool showing)
{
    if (showing == showingSecurity_) return;
    showingSecurity_ = showing;
    Q_EMIT changed();
}

bool GroupManagementModel::securityAlert() const
{
    const auto level = securityLevel();
    return level == ConversationIdentityReview::Identity::changed ||
           level == ConversationIdentityReview::Identity::compromised;
}

QString GroupManagementModel::pinText() const
{
    return directory_.presentation(group_).pinned ? QStringLiteral("Désépingler") : QStringLiteral("Épingler");
}

QString GroupManagementModel::archiveText() const
{
    return directory_.presentation(group_).archived.value_or(false) ? QStringLiteral("Désarchiver")
                                                                    : QStringLiteral("Archiver");
}

QStringList GroupManagementModel::muteChoices() const
{
    QStringList texts;
    for (const auto& [text, seconds] : host_.muteDurations)
        texts.push_back(text);
    return texts;
}

bool GroupManagementModel::muted() const
{
    const QDateTime now = host_.currentDate ? host_.currentDate() : QDateTime::currentDateTimeUtc();
    return directory_.mutedUntil(group_, now).has_value();
}

bool GroupManagementModel::canChangeMute() const
{
    return !directory_.changingMute() && host_.mute && host_.unmute;
}

void GroupManagementModel::mute(int choice)
{
    if (!canChangeMute() || choice < 0 || choice >= static_cast<int>(host_.muteDurations.size())) return;
    host_.mute(host_.muteDurations[static_cast<std::size_t>(choice)].second);
}

void GroupManagementModel::unmute()
{
    if (canChangeMute()) host_.unmute();
}

QString GroupManagementModel::name() const
{
    const auto group = shownGroup();
    if (!group) return {};
    return directory_.presentation(group_).customTitle.value_or(group->details.group.title);
}

QString GroupManagementModel::memberCountText() const
{
    const auto group = shownGroup();
    if (!group) return {};
    return QString::number(group->details.active.size()) + QStringLiteral(" membres");
}

GroupAvatarPicture GroupManagementModel::avatar() const
{
    const auto group = shownGroup();
    if (!group) return {};
    const auto own = ownID();
    const GroupAvatarLayout::Options options{
        .size = 52, .stackedFor = own, .compactStackSize = 32, .cascading = false, .ownID = own};
    return GroupAvatarLayout::of(*group, directory_, options);
}

bool GroupManagementModel::offersImageRemoval() const
{
    const auto group = shownGroup();
    return isAdministrator() && group && group->details.avatar.has_value();
}

bool GroupManagementModel::offersAddParticipant() const
{
    const auto group = shownGroup();
    const auto own = ownID();
    return group && own && !group->details.temporaryMembers.contains(*own);
}

QString GroupManagementModel::addingTitle() const
{
    if (!adding_) return {};
    const QString name = adding_->name.isEmpty() ? parlume::uuidText(adding_->id) : adding_->name;
    return QStringLiteral("Ajouter ") + name + QStringLiteral(" au groupe");
}

QString GroupManagementModel::candidatesMessage() const
{
    const auto group = shownGroup();
    if (!group) return {};
    if (group->details.active.size() >= fullGroup) return fullGroupText;
    if (candidateContacts().empty()) return noCandidateText;
    return {};
}

QString GroupManagementModel::removalButtonText() const
{
    return confirmation_ ? QStringLiteral("Retirer ") + confirmation_->name : QString();
}

QString GroupManagementModel::transferMessage() const
{
    if (!successor_) return {};
    QString name = successor_->name;
    if (const auto found = profile(successor_->id); found && found->displayName) name = *found->displayName;
    return name + QStringLiteral(" deviendra administrateur du groupe. Tu redeviendras membre.");
}

QStringList GroupManagementModel::durationChoices()
{
    QStringList labels;
    for (const MessageLifetime choice : parlume::messageLifetimePickerOptions())
        labels.push_back(parlume::label(choice));
    return labels;
}

int GroupManagementModel::durationIndex() const
{
    if (!duration_) return -1;
    return static_cast<int>(parlume::messageLifetimePickerOptions().indexOf(*duration_));
}

QString GroupManagementModel::durationText() const
{
    return duration_ ? parlume::label(*duration_) : unknownDurationText;
}

void GroupManagementModel::setDuration(std::optional<MessageLifetime> duration, bool canChange)
{
    duration_ = duration;
    // An unknown lifetime is never offered for a change: what it would replace is not known.
    canChangeDuration_ = canChange && duration.has_value();
    Q_EMIT changed();
}

void GroupManagementModel::refresh()
{
    const bool present = hasGroup();
    if (present != hadGroup_) {
        hadGroup_ = present;
        // Left, removed, or no longer accepted: the panel closes.
        if (!present) close();
    }
    std::vector<KeyedListModel::Entry> rows;
    for (GroupMemberRow& row : memberRows())
        rows.push_back({row.id, QVariant::fromValue(row)});
    members_->apply(std::move(rows));
    std::vector<KeyedListModel::Entry> offered;
    if (candidatesMessage().isEmpty()) {
        for (const Contact& contact : candidateContacts()) {
            GroupMemberRow row;
            row.id = parlume::uuidText(contact.id);
            row.name = directory_.profileName(contact);
            if (const auto found = directory_.contactProfiles().find(contact.id);
                found != directory_.contactProfiles().end() && found->second.pseudo)
                row.pseudoLabel = QStringLiteral("@") + *found->second.pseudo;
            row.avatar = AvatarPicture::of(directory_.avatar(contact.id), row.name);
            row.addLabel = QStringLiteral("Ajouter ") + row.name;
            offered.push_back({row.id, QVariant::fromValue(row)});
        }
    }
    candidates_->apply(std::move(offered));
    Q_EMIT changed();
}

// ----- Dialog state ---------------------------------------------------------------------------

std::optional<GroupManagementModel::Member> GroupManagementModel::memberWith(const QString& id) const
{
    const auto parsed = parlume::parseUuidStrict(id);
    const auto group = shownGroup();
    if (!parsed || !group) return std::nullopt;
    return group->details.group.member(*parsed);
}

void GroupManagementModel::setTemporary(bool temporary)
{
    if (temporary == temporary_) return;
    temporary_ = temporary;
    Q_EMIT changed();
}

void GroupManagementModel::setShareHistory(bool share)
{
    if (share == shareHistory_) return;
    shareHistory_ = share;
    Q_EMIT changed();
}

void GroupManagementModel::setLeaving(bool leaving)
{
    if (leaving == leaving_) return;
    leaving_ = leaving;
    Q_EMIT changed();
}

void GroupManagementModel::setRenaming(bool renaming)
{
    if (renaming == renaming_) return;
    renaming_ = renaming;
    if (renameSheet_) renameSheet_->deleteLater();
    renameSheet_ = nullptr;
    if (const auto group = shownGroup(); renaming_ && group) {
        // The account's private title of the group, on this device and copied to its other devices.
        QPointer<ConversationDirectory> directory = &directory_;
        const QUuid id = group_;
        renameSheet_ = new ConversationRenameModel(
            group->details.group.title, directory_.presentation(group_).customTitle, /*isContact=*/false,
            [directory, id](std::optional<QString> title) -> QCoro::Task<void> {
                if (!directory) throw parlume::CancelledError();
                co_await directory->setGroupTitle(title, id);
            },
            this);
        connect(renameSheet_, &ConversationRenameModel::done, this, [this] { setRenaming(false); });
    }
    Q_EMIT changed();
}

void GroupManagementModel::close()
{
    if (host_.closePanel)
        host_.closePanel();
    else if (host_.dismiss)
        host_.dismiss();
}

void GroupManagementModel::openAppearance()
{
    if (host_.openAppearance) host_.openAppearance();
}

void GroupManagementModel::togglePinned()
{
    directory_.togglePinned(group_);
}

void GroupManagementModel::archive()
{
    if (host_.archive) host_.archive();
}

void GroupManagementModel::setDeleting(bool deleting)
{
    if (deleting == deleting_) return;
    deleting_ = deleting;
    Q_EMIT changed();
}

void GroupManagementModel::deleteHistory()
{
    parlume::detach(deleteHistoryNow());
}

QCoro::Task<void> GroupManagementModel::deleteHistoryNow()
{
    const bool confirmed = deleting_;
    deleting_ = false;
    if (!confirmed || !host_.deleteHistory || busy_) {
        Q_EMIT changed();
        co_return;
    }
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const std::function<QCoro::Task<void>()> work = host_.deleteHistory;
    co_await runBusy(work);
}

void GroupManagementModel::chooseDuration(int index)
{
    const auto choices = parlume::messageLifetimePickerOptions();
    if (!canChangeDuration_ || index < 0 || index >= choices.size() || !host_.changeDuration) return;
    host_.changeDuration(choices[index]);
}

void GroupManagementModel::proposeAdmin(const QString& member)
{
    if (!isAdministrator()) return;
    successor_ = memberWith(member);
    Q_EMIT changed();
}

void GroupManagementModel::cancelTransfer()
{
    if (!successor_) return;
    successor_.reset();
    Q_EMIT changed();
}

void GroupManagementModel::askRemoval(const QString& member)
{
    if (!isAdministrator()) return;
    confirmation_ = memberWith(member);
    Q_EMIT changed();
}

void GroupManagementModel::cancelRemoval()
{
    if (!confirmation_) return;
    confirmation_.reset();
    Q_EMIT changed();
}

void GroupManagementModel::openAddParticipant()
{
    adding_.reset();
    showingAddParticipant_ = true;
    Q_EMIT changed();
}

void GroupManagementModel::closeAddParticipant()
{
    if (!showingAddParticipant_) return;
    showingAddParticipant_ = false;
    Q_EMIT changed();
}

void GroupManagementModel::pickCandidate(const QString& contact)
{
    const auto parsed = parlume::parseUuidStrict(contact);
    if (!parsed) return;
    for (const Contact& candidate : candidateContacts()) {
        if (candidate.id != *parsed) continue;
        shareHistory_ = false;
        temporary_ = false;
        adding_ = candidate;
        Q_EMIT changed();
        return;
    }
}

void GroupManagementModel::backToCandidates()
{
    adding_.reset();
    Q_EMIT changed();
}

// ----- Operations -----------------------------------------------------------------------------

QString GroupManagementModel::failureText(std::exception_ptr failure) const
{
    return relayErrorMessage(failure, directory_.settings() ? directory_.settings()->address : QString());
}

QCoro::Task<void> GroupManagementModel::perform(Operation operation)
{
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const std::function<QCoro::Task<void>()> work = [this, operation = std::move(operation)] {
        return directory_.withGroupClient(operation);
    };
    co_await runBusy(work);
}

QCoro::Task<void> GroupManagementModel::runBusy(std::function<QCoro::Task<void>()> work)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        co_await parlume::guarded(lifetime, work());
    } catch (...) {
        lifetime.throwIfCancelled();
        failure = failureText(std::current_exception());
    }
    error_ = failure;
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> GroupManagementModel::confirmTransferNow()
{
    const auto successor = successor_;
    successor_.reset();
    if (!successor) co_return;
    const QUuid group = group_;
    const QUuid to = successor->id;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [group, to](GroupClient client, DeviceIdentity) -> QCoro::Task<void> {
        co_await client.transferAdmin(group, to);
    };
    co_await perform(operation);
}

QCoro::Task<void> GroupManagementModel::confirmRemovalNow()
{
    const auto member = confirmation_;
    confirmation_.reset();
    if (!member) co_return;
    const QUuid group = group_;
    const QUuid id = member->id;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [group, id](GroupClient client, DeviceIdentity) -> QCoro::Task<void> {
        co_await client.remove(group, id);
    };
    co_await perform(operation);
}

QCoro::Task<void> GroupManagementModel::confirmLeaveNow()
{
    leaving_ = false;
    const QUuid group = group_;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [group](GroupClient client, DeviceIdentity) -> QCoro::Task<void> {
        co_await client.leave(group);
    };
    co_await perform(operation);
}

QCoro::Task<void> GroupManagementModel::addParticipantNow()
{
    const auto contact = adding_;
    const auto group = shownGroup();
    if (!contact || !group) co_return;
    const bool share = shareHistory_;
    const std::optional<GroupClient::TemporaryMembership> membership =
        temporary_ ? std::optional(GroupClient::TemporaryMembership::oneDay) : std::nullopt;
    showingAddParticipant_ = false;
    adding_.reset();
    const Member member{contact->id, contact->name.isEmpty() ? parlume::uuidText(contact->id) : contact->name,
                        contact->publicKey};
    const auto details = group->details;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [member, details, share, membership](GroupClient client,
                                                                     DeviceIdentity identity) -> QCoro::Task<void> {
        co_await client.addMember(member, details, identity, {.shareHistory = share, .membership = membership});
    };
    co_await perform(operation);
}

QCoro::Task<void> GroupManagementModel::removeImageNow()
{
    const auto group = shownGroup();
    if (!group) co_return;
    const auto details = group->details;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [details](GroupClient client, DeviceIdentity identity) -> QCoro::Task<void> {
        co_await client.setIcon(std::nullopt, details, identity);
    };
    co_await perform(operation);
}

QCoro::Task<void> GroupManagementModel::chooseImageNow(QString path)
{
    const auto group = shownGroup();
    if (!group || busy_) co_return;
    // The details as they were when the picker opened.
    const auto details = group->details;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // The thumbnail is made behind the busy flag too: no second operation starts meanwhile.
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    std::optional<QByteArray> icon;
    std::optional<QString> failure;
    try {
        icon = co_await parlume::guarded(lifetime, GroupIconThumbnail::fromFileDetached(path));
    } catch (...) {
        lifetime.throwIfCancelled();
        failure = failureText(std::current_exception());
    }
    if (failure) {
        error_ = failure;
        busy_ = false;
        Q_EMIT changed();
        co_return;
    }
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [icon, details](GroupClient client, DeviceIdentity identity) -> QCoro::Task<void> {
        co_await client.setIcon(icon, details, identity);
    };
    co_await perform(operation);
}

void GroupManagementModel::confirmTransfer()
{
    parlume::detach(confirmTransferNow());
}

void GroupManagementModel::confirmRemoval()
{
    parlume::detach(confirmRemovalNow());
}

void GroupManagementModel::confirmLeave()
{
    parlume::detach(confirmLeaveNow());
}

void GroupManagementModel::removeImage()
{
    if (!busy_) parlume::detach(removeImageNow());
}

void GroupManagementModel::chooseImage(const QUrl& file)
{
    if (!file.isLocalFile()) {
        error_ = parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description();
        Q_EMIT changed();
        return;
    }
    parlume::detach(chooseImageNow(file.toLocalFile()));
}

void GroupManagementModel::addParticipant()
{
    if (!busy_) parlume::detach(addParticipantNow());
}

QUrl GroupManagementModel::chooserFolder() const
{
    return zelvo::chooserFolder(picturesFolder());
}

} // namespace zelvo

#include "moc_GroupManagementModel.cpp"
