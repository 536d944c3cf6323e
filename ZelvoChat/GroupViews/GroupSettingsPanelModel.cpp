/*
 * Assembles the parts of the group settings panel and keeps the group's message lifetime in step
 * with the relay. Construction builds the parts, publishes the unknown lifetime, then starts
 * loadNow(); a choice made in the management panel comes back through the host's callback into
 * changeNow(). Both coroutines end in publish(), which passes the lifetime to the management model
 * and emits the signal, unless the panel was closed meanwhile. The security level follows its own
 * path, through assessSecurity().
 */
#include "ZelvoChat/GroupViews/GroupSettingsPanelModel.h"
#include "ZelvoChat/GroupViews/GroupLifetimeChoice.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h"
#include "ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Sounds/ConversationSoundsSectionModel.h"

namespace zelvo {

using parlume::GroupClient;
using parlume::MessageLifetime;

GroupSettingsPanelModel::GroupSettingsPanelModel(
    ConversationDirectory& directory, QUuid group, GroupManagementModel::Host host,
    const std::optional<parlume::ConversationSecurity::Catalog>* advisoryCatalog, QObject* parent)
    : QObject(parent), directory_(directory), group_(group), advisoryCatalog_(advisoryCatalog),
      currentDate_(host.currentDate), security_(new ConversationSecurityControl(this)),
      notifications_(new ConversationNotificationSettingsModel(
          directory, group,
          [currentDate = host.currentDate] { return currentDate ? currentDate() : QDateTime::currentDateTimeUtc(); },
          this)),
      organization_(new ConversationOrganizationSettingsModel(
          directory, group, {.archive = host.archive, .deleteHistory = host.deleteHistory}, this))
{
    // Replaces any duration callback the caller supplied, and must come before the host is moved
    // into the management model on the next statement.
    host.changeDuration = [this](MessageLifetime chosen) { parlume::detach(changeNow(chosen)); };
    management_ = new GroupManagementModel(directory, group, std::move(host), this);
    // The row opens the sheet of the members' identities.
    security_->setOpen([this] { management_->security()->setShowing(true); });
    // The model lives while its panel is open: the minute runs as long.
    securityWatch_ = std::make_unique<ConversationSecurityWatch>(directory_, this, [this] { assessSecurity(); });
    // A change in the groups triggers a new assessment at once, without waiting for the watch.
    connect(&directory_, &ConversationDirectory::groupsChanged, this, &GroupSettingsPanelModel::assessSecurity);
    assessSecurity();
    // A group's sounds are kept under the group's id, which its messages and rings carry.
    if (ConversationSoundSettings* shared = ConversationSoundSettings::shared())
        sounds_ = new ConversationSoundsSectionModel(shared, group, this);
    // Needs the management model made above, since publish() goes through it. It runs before the
    // load so the panel starts from the unknown lifetime.
    publish();
    parlume::detach(loadNow());
}

GroupSettingsPanelModel::~GroupSettingsPanelModel()
{
    // Wakes no work on this object: a coroutine still waiting sees the cancelled token and leaves
    // by an exception before it touches a member.
    cancellation_.cancel();
}

void GroupSettingsPanelModel::assessSecurity()
{
    const auto& groups = directory_.context().groups();
    const auto found =
        std::find_if(groups.begin(), groups.end(), [this](const VerifiedGroup& entry) { return entry.id() == group_; });
    // A group no longer in the directory leaves the last level in place.
    if (found == groups.end()) return;
    const QDateTime now = currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc();
    security_->setLevel(
        conversationSecurityLevel(directory_, groupSecurityMembers(found->details, directory_), now, advisoryCatalog_));
}

void GroupSettingsPanelModel::publish()
{
    // The second argument is true only when a lifetime is known and no change is running. During a
    // change the old lifetime is still passed, with false.
    management_->duration()->set(lifetime_, lifetime_.has_value() && !updating_);
    Q_EMIT changed();
}

void GroupSettingsPanelModel::dismissAlert()
{
    if (!error_) return;
    error_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> GroupSettingsPanelModel::loadNow()
{
    // The token and the address live in the coroutine's own frame, so the failure path can use
    // them without reading the object, which may be gone by then.
    const parlume::CancellationToken token = cancellation_.token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    std::optional<QString> failure;
    std::optional<MessageLifetime> read;
    try {
        // Thrown inside the try so that missing settings take the same path as a relay failure and
        // end as text in the alert.
        if (!directory_.context().settings())
            throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
        const GroupClient client(directory_.context().settings()->relayConfiguration(), directory_.context().clock());
        const parlume::GroupThread thread = co_await parlume::guarded(token, client.thread(group_, 0, 0, {}, token));
        read = thread.seconds;
    } catch (...) {
        // Closed meanwhile: nothing to show.
        token.throwIfCancelled();
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // After a failure the value is empty, so the lifetime stays unknown and changeNow() refuses to
    // send.
    lifetime_ = read;
    error_ = failure;
    publish();
}

QCoro::Task<void> GroupSettingsPanelModel::changeNow(MessageLifetime chosen)
{
    if (updating_ || !lifetime_ || !directory_.context().settings()) co_return;
    // Set before the first await, so a second choice made while this one is in flight returns at
    // the test above.
    updating_ = true;
    publish();
    const parlume::CancellationToken token = cancellation_.token();
    const QString address = directory_.context().settings()->address;
    std::optional<QString> failure;
    try {
        const GroupClient client(directory_.context().settings()->relayConfiguration(), directory_.context().clock());
        co_await parlume::guarded(token, client.setTimer(chosen, group_));
    } catch (...) {
        // On cancellation this throws out of the coroutine, skipping the member writes below.
        token.throwIfCancelled();
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // The new lifetime is kept only once the relay call has succeeded; after a failure the
    // previous one stays and the alert shows the reason.
    if (failure) {
        error_ = failure;
    } else {
        lifetime_ = chosen;
        // Tells listeners of the groups topic about the change; a failed call signals nothing.
        directory_.context().relayEvents().signal({RelayEvents::Topic::groups});
    }
    // Cleared after success and failure alike, before publish(), so the choice is enabled again.
    updating_ = false;
    publish();
}

} // namespace zelvo

#include "moc_GroupSettingsPanelModel.cpp"
