/*
 * Answers the panel's questions about pinning and archiving from the directory, and guards the
 * removal of a conversation. Deleting takes two steps: askDelete raises a flag that shows the
 * confirmation, and confirmDeleteNow consumes it before running the action handed in. While that
 * action runs, working_ keeps a second removal from being asked for or started.
 */
#include "ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

ConversationOrganizationSettingsModel::ConversationOrganizationSettingsModel(ConversationDirectory& directory,
                                                                             QUuid chat, Actions actions,
                                                                             QObject* parent)
    : QObject(parent), directory_(directory), chat_(chat), actions_(std::move(actions))
{
    // The texts depend on the presentations and showsArchive on the contact's status, so a missed
    // signal would leave the views with old values.
    for (auto signal : {&ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::friendStatusChanged,
                        &ConversationDirectory::offlineDirectoryChanged})
        connect(&directory_, signal, this, &ConversationOrganizationSettingsModel::changed);
}

ConversationOrganizationSettingsModel::~ConversationOrganizationSettingsModel()
{
    lifetime_.cancel();
}

QString ConversationOrganizationSettingsModel::pinText() const
{
    return directory_.presentations().presentation(chat_).pinned ? QStringLiteral("Désépingler")
                                                                 : QStringLiteral("Épingler");
}

QString ConversationOrganizationSettingsModel::pinSymbol() const
{
    return directory_.presentations().presentation(chat_).pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin");
}

bool ConversationOrganizationSettingsModel::showsArchive() const
{
    return !directory_.context().stoppedStatus(chat_).has_value();
}

QString ConversationOrganizationSettingsModel::archiveText() const
{
    // An archived state that was never set counts as not archived.
    return directory_.presentations().presentation(chat_).archived.value_or(false) ? QStringLiteral("Désarchiver")
                                                                                   : QStringLiteral("Archiver");
}

void ConversationOrganizationSettingsModel::togglePinned()
{
    directory_.presentations().togglePinned(chat_);
}

void ConversationOrganizationSettingsModel::archive()
{
    // Checked again here, since a call can come from a view that has not yet followed a change of
    // status.
    if (showsArchive() && actions_.archive) actions_.archive();
}

void ConversationOrganizationSettingsModel::askDelete()
{
    if (working_ || deleting_) return;
    deleting_ = true;
    Q_EMIT changed();
}

void ConversationOrganizationSettingsModel::dismissDelete()
{
    if (!deleting_) return;
    deleting_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> ConversationOrganizationSettingsModel::confirmDeleteNow()
{
    // Read first, because dismissDelete clears it. A second confirmation then finds false and
    // stops at the next check.
    const bool confirmed = deleting_;
    dismissDelete();
    if (!confirmed || working_ || !actions_.deleteHistory) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Kept from before the wait, so the error text goes with the address in use when the removal
    // began.
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    working_ = true;
    Q_EMIT changed();
    QString failure;
    try {
        // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
        const std::function<QCoro::Task<void>()> work = actions_.deleteHistory;
        co_await work();
    } catch (const parlume::CancelledError&) {
        // Another removal of the workspace was running: this one did nothing.
        failure = cancelledText;
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // From here on members are written; if the model was destroyed during the wait, this throws
    // first.
    lifetime.throwIfCancelled();
    working_ = false;
    // The last failure stays while the panel does, a later success leaves it in place.
    if (!failure.isEmpty()) error_ = failure;
    // One signal covers both the end of the work and a new error text.
    Q_EMIT changed();
}

} // namespace zelvo
