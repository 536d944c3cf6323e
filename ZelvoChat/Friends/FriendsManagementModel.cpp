#include "ZelvoChat/Friends/FriendsManagementModel.h"

#include <algorithm>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

FriendsManagementModel::FriendsManagementModel(ConversationDirectory& directory, QObject* parent)
    : QObject(parent), directory_(directory)
{
    for (auto signal :
         {&ConversationDirectory::friendStatusChanged, &ConversationDirectory::settingsChanged,
          &ConversationDirectory::contactProfilesChanged, &ConversationDirectory::chatPresentationsChanged})
        connect(&directory_, signal, this, &FriendsManagementModel::listsChanged);
}

FriendsManagementModel::~FriendsManagementModel()
{
    lifetime_.cancel();
}

QString FriendsManagementModel::shownName(const QUuid& contact) const
{
    if (const auto title = directory_.presentations().presentation(contact).customTitle; title && !title->isEmpty())
        return *title;
    const auto& settings = directory_.context().settings();
    if (!settings) return contact.toString(QUuid::WithoutBraces).toUpper();
    const auto held = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                   [&](const auto& c) { return c.id == contact; });
    if (held == settings->contacts.end()) return contact.toString(QUuid::WithoutBraces).toUpper();
    return directory_.names().profileName(*held);
}

QList<FriendRow> FriendsManagementModel::friends() const
{
    QList<FriendRow> rows;
    const auto& profiles = directory_.profiles().contactProfiles();
    for (const auto& contact : directory_.names().activeContacts()) {
        const auto profile = profiles.find(contact.id);
        const bool hasProfile = profile != profiles.end();
        const QString name = shownName(contact.id);
        FriendRow row{.id = contact.id, .name = name, .removeLabel = QStringLiteral("Retirer ") + name};
        if (hasProfile && profile->second.pseudo && !profile->second.pseudo->isEmpty())
            row.handle = QLatin1Char('@') + *profile->second.pseudo;
        row.avatar = AvatarPicture::of(hasProfile ? profile->second.avatar : std::nullopt, name);
        rows.append(row);
    }
    return rows;
}

QList<BlockedRow> FriendsManagementModel::blocked() const
{
    QList<BlockedRow> rows;
    const auto& status = directory_.context().friendStatus();
    if (!status) return rows;
    const auto& settings = directory_.context().settings();
    for (const auto& stopped : status->stopped) {
        if (!stopped.ownedBlock) continue;
        QString name = blockedAccountText;
        if (settings) {
            const auto held = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                           [&](const auto& c) { return c.id == stopped.peer; });
            if (held != settings->contacts.end()) name = held->displayName();
        }
        rows.append({.peer = stopped.peer, .name = name});
    }
    return rows;
}

QString FriendsManagementModel::removalTitle() const
{
    return removal_ ? QStringLiteral("Retirer ") + shownName(*removal_) : QString();
}

void FriendsManagementModel::askRemoval(int row)
{
    const auto rows = friends();
    if (busy_ || row < 0 || row >= rows.size()) return;
    removal_ = rows[row].id;
    Q_EMIT removalChanged();
}

void FriendsManagementModel::closeRemoval()
{
    if (!removal_) return;
    removal_.reset();
    Q_EMIT removalChanged();
}

void FriendsManagementModel::confirmRemoval()
{
    const auto removal = removal_;
    closeRemoval();
    if (removal) parlume::detach(sendControlNow(*removal, parlume::FriendsClient::Control::remove));
}

void FriendsManagementModel::unblock(int row)
{
    const auto rows = blocked();
    if (row < 0 || row >= rows.size()) return;
    parlume::detach(sendControlNow(rows[row].peer, parlume::FriendsClient::Control::unblock));
}

void FriendsManagementModel::setError(const QString& error)
{
    if (error_ == error) return;
    error_ = error;
    Q_EMIT errorChanged();
}

QCoro::Task<void> FriendsManagementModel::sendControlNow(QUuid peer, parlume::FriendsClient::Control control)
{
    if (busy_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    busy_ = true;
    Q_EMIT busyChanged();
    setError({});
    QString failure;
    try {
        co_await directory_.friendRequests().sendControl(peer, control);
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    lifetime.throwIfCancelled();
    setError(failure);
    busy_ = false;
    Q_EMIT busyChanged();
}

QCoro::Task<void> FriendsManagementModel::appearedNow()
{
    if (refresh_) refresh_->cancel();
    refresh_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    const parlume::CancellationToken token = refresh_->token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    QString failure;
    try {
        co_await directory_.access().refreshAccount(token);
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    if (token.isCancelled()) co_return;
    if (!failure.isEmpty()) setError(failure);
}

void FriendsManagementModel::disappeared()
{
    if (refresh_) refresh_->cancel();
}

} // namespace zelvo

#include "moc_FriendsManagementModel.cpp"
