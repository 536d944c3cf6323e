/*
 * Shows one group from the directory and carries out the changes asked for in its settings panel.
 * The group's data is not cached: the getters look the group up by id on each call, and the
 * directory's signals lead through refresh() to one changed signal, which the parts forward.
 * Changes go the other way: an action copies what it needs into an operation, perform() hands that
 * to the group client, and runBusy() holds the busy flag and turns a failure into the error text.
 * A coroutine that resumes after a wait must check its token before it touches a member.
 */
#include "ZelvoChat/GroupViews/GroupManagementModel.h"

#include "ZelvoChat/ChatPresentation/ConversationRenameModel.h"
#include "ZelvoChat/GroupViews/GroupAddParticipant.h"
#include "ZelvoChat/GroupViews/GroupLifetimeChoice.h"
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"
#include "ZelvoChat/GroupViews/GroupOrganisation.h"
#include "ZelvoChat/GroupViews/GroupParticipants.h"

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

// The order of the member declarations matters: host_ is filled before organisation_ and duration_
// read it, and the parameter has been moved from by then. The parts receive this object while it
// is still being constructed.
GroupManagementModel::GroupManagementModel(ConversationDirectory& directory, QUuid group, Host host, QObject* parent)
    : QObject(parent), directory_(directory), group_(group), host_(std::move(host)),
      participants_(new GroupParticipants(*this, directory, group)), adding_(new GroupAddParticipant(*this, directory)),
      security_(new GroupMembersSecurity(*this, directory, this)),
      organisation_(new GroupOrganisation(directory, group, host_, this)),
      duration_(new GroupLifetimeChoice(host_.changeDuration, this))
{
    // The parts tell their changes with the panel's.
    connect(this, &GroupManagementModel::changed, participants_, &GroupParticipants::changed);
    connect(this, &GroupManagementModel::changed, adding_, &GroupAddParticipant::changed);
    connect(this, &GroupManagementModel::changed, security_, &GroupMembersSecurity::changed);
    connect(this, &GroupManagementModel::changed, organisation_, &GroupOrganisation::changed);
    // Whichever of these signals arrives, refresh() does the same full pass, so the slot needs no
    // argument telling what changed.
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::groupsChanged,
          &ConversationDirectory::friendStatusChanged, &ConversationDirectory::chatPresentationsChanged,
          &ConversationDirectory::contactProfilesChanged, &ConversationDirectory::groupProfilesChanged,
          &ConversationDirectory::ownProfileChanged, &ConversationDirectory::conversationMutesChanged,
          &ConversationDirectory::changingMuteChanged})
        connect(&directory_, signal, this, &GroupManagementModel::refresh);
    // A review of a member's key changes the security level shown.
    connect(&directory_.context().settingsStore(), &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == ConversationIdentityReview::storageKey) Q_EMIT changed();
    });
    // Set before the first refresh(), so that a panel made for a group that is already absent sees
    // no transition and does not call the host's close callback from the constructor.
    hadGroup_ = hasGroup();
    refresh();
}

GroupManagementModel::~GroupManagementModel()
{
    // Cancelled while the members still exist. A coroutine waiting in guarded() then leaves
    // through throwIfCancelled() in its catch block, before it would write to error_ or busy_.
    lifetime_.cancel();
}

// ----- The shown group ------------------------------------------------------------------------

std::optional<VerifiedGroup> GroupManagementModel::shownGroup() const
{
    // A group with the right id that is not accepted counts as absent, so hasGroup() is false for
    // it and the getters return their empty values. The result is a copy, which stays usable when
    // the directory replaces its list.
    for (const auto& group : directory_.context().groups()) {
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
    // Without an own id nobody is the administrator, so the image actions are not offered.
    return group && own && group->details.admin == *own;
}

std::optional<parlume::DeviceProfile> GroupManagementModel::profile(const QUuid& member) const
{
    return groupMemberProfile(member, directory_);
}

// The order of the tests decides the result. The user's own id is answered first, before any
// stopped status is looked at. A stopped contact then gets none even if a profile is still held in
// either map, and a profile from the group wins over the contact's.
std::optional<parlume::DeviceProfile> groupMemberProfile(const QUuid& member, const ConversationDirectory& directory)
{
    if (const auto own = GroupAvatarLayout::ownID(directory); own && *own == member)
        return directory.context().ownProfile();
    if (directory.context().stoppedStatus(member)) return std::nullopt;
    if (const auto found = directory.profiles().groupProfiles().find(member);
        found != directory.profiles().groupProfiles().end())
        return found->second;
    if (const auto found = directory.profiles().contactProfiles().find(member);
        found != directory.profiles().contactProfiles().end())
        return found->second;
    return std::nullopt;
}

QString GroupManagementModel::displayName(const Member& member) const
{
    // The custom title is read apart from the profile, so it still names a stopped contact.
    // Without one, such a contact falls through to the name stored in the group, because profile()
    // gives none.
    if (const auto title = directory_.presentations().presentation(member.id).customTitle) return *title;
    if (const auto found = profile(member.id); found && found->displayName) return *found->displayName;
    return member.name;
}

QString GroupManagementModel::name() const
{
    const auto group = shownGroup();
    if (!group) return {};
    return directory_.presentations().presentation(group_).customTitle.value_or(group->details.group.title);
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
    // The moment for the absences is left to its default, which is evaluated here on each call, so
    // every reading of the avatar tests them against the current time.
    const GroupAvatarLayout::Options options{
        .size = 52, .stackedFor = own, .compactStackSize = 32, .cascading = false, .ownID = own};
    return GroupAvatarLayout::of(*group, directory_, options);
}

bool GroupManagementModel::offersImageRemoval() const
{
    const auto group = shownGroup();
    return isAdministrator() && group && group->details.avatar.has_value();
}

void GroupManagementModel::refresh()
{
    const bool present = hasGroup();
    // Only a change of presence acts. Going from present to absent closes the panel once; later
    // signals find hadGroup_ already false and leave the host alone.
    if (present != hadGroup_) {
        hadGroup_ = present;
        // Left, removed, or no longer accepted: the panel closes.
        if (!present) close();
    }
    // The parts rebuild their lists before the signal, so that views reading them in answer to
    // changed() find the new rows.
    participants_->refresh();
    adding_->refresh();
    Q_EMIT changed();
}

// ----- Dialog state ---------------------------------------------------------------------------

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
    // The sheet's own done signal leads here through setRenaming(false), so it may still be
    // running its code. deleteLater() puts the destruction off until control is back in the event
    // loop.
    if (renameSheet_) renameSheet_->deleteLater();
    renameSheet_ = nullptr;
    if (const auto group = shownGroup(); renaming_ && group) {
        // The account's private title of the group, on this device and copied to its other devices.
        QPointer<ConversationDirectory> directory = &directory_;
        // The callback holds the id and a guarded pointer rather than this object, so it does not
        // depend on the panel still existing. If the directory is gone, the rename ends as
        // cancelled.
        const QUuid id = group_;
        renameSheet_ = new ConversationRenameModel(
            group->details.group.title, directory_.presentations().presentation(group_).customTitle,
            /*isContact=*/false,
            [directory, id](std::optional<QString> title) -> QCoro::Task<void> {
                if (!directory) throw parlume::CancelledError();
                co_await directory->groupCommands().setGroupTitle(title, id);
            },
            this);
        connect(renameSheet_, &ConversationRenameModel::done, this, [this] { setRenaming(false); });
    }
    Q_EMIT changed();
}

void GroupManagementModel::close()
{
    // closePanel takes precedence and dismiss is called only without it, never both. The same test
    // hides the close button when closePanel is given.
    if (host_.closePanel)
        host_.closePanel();
    else if (host_.dismiss)
        host_.dismiss();
}

void GroupManagementModel::openAppearance()
{
    if (host_.openAppearance) host_.openAppearance();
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
    // The confirmation is used up at once: a second call finds deleting_ false and does nothing. A
    // confirmation given while another operation runs is dropped, not queued.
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

// ----- Operations -----------------------------------------------------------------------------

QString GroupManagementModel::failureText(std::exception_ptr failure) const
{
    return relayErrorMessage(failure,
                             directory_.context().settings() ? directory_.context().settings()->address : QString());
}

QCoro::Task<void> GroupManagementModel::perform(Operation operation)
{
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const std::function<QCoro::Task<void>()> work = [this, operation = std::move(operation)] {
        // The group client and the device identity are supplied by the directory when the
        // operation runs, so the operations here capture only the group's data.
        return directory_.groupCommands().withGroupClient(operation);
    };
    co_await runBusy(work);
}

// A flag that is already set is not refused here, since chooseImageNow() arrives with busy_ true.
// The token is taken before the first wait, as lifetime_ may no longer exist afterwards.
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
        // When the panel has been destroyed, this throws before failureText() or any member is
        // used. Otherwise the exception was a real failure of the work, and its text is kept.
        lifetime.throwIfCancelled();
        failure = failureText(std::current_exception());
    }
    // The result and the end of the busy state are announced by one signal, so no view sees the
    // error while busy is still true.
    error_ = failure;
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> GroupManagementModel::confirmLeaveNow()
{
    // The signal for this is the one runBusy() emits as it starts.
    leaving_ = false;
    const QUuid group = group_;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const Operation operation = [group](GroupClient client, DeviceIdentity) -> QCoro::Task<void> {
        co_await client.leave(group);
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
        // No icon in place of the bytes asks for the image's removal.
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
        // A 4000 × 3000 photo comes back as a JPEG of 128 × 96 pixels and at most 8192 bytes. A 30
        // MiB file exceeds the 24 MiB limit and throws invalidFile, so the code below reports it
        // and the group client is never called.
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
    // Nothing is awaited between the thumbnail and this call, so busy_ stays true from the start
    // of the decoding to the end of the upload.
    co_await perform(operation);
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
    // A URL with another scheme, such as https, has no local path. It is reported at once, without
    // starting a coroutine or touching busy_.
    if (!file.isLocalFile()) {
        error_ = parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description();
        Q_EMIT changed();
        return;
    }
    parlume::detach(chooseImageNow(file.toLocalFile()));
}

QUrl GroupManagementModel::chooserFolder() const
{
    return zelvo::chooserFolder(picturesFolder());
}

} // namespace zelvo

#include "moc_GroupManagementModel.cpp"
