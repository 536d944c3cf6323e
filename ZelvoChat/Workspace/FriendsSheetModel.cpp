#include "ZelvoChat/Workspace/FriendsSheetModel.h"

#include <QUrl>

#include <algorithm>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

namespace {

// A request shows the name the other side gave, else its pseudonym after "@".
QStringList requestNames(const std::vector<parlume::FriendInvitation>& requests)
{
    QStringList names;
    for (const auto& request : requests)
        names.append(request.name.isEmpty() ? request.peer : request.name);
    return names;
}

} // namespace

FriendsSheetModel::FriendsSheetModel(ConversationDirectory& directory, QObject* parent)
    : QObject(parent), directory_(directory)
{
    connect(&directory_, &ConversationDirectory::friendStatusChanged, this, &FriendsSheetModel::requestsChanged);
    connect(&directory_, &ConversationDirectory::settingsChanged, this, [this] {
        Q_EMIT requestsChanged();
        Q_EMIT contactsChanged();
    });
    connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, &FriendsSheetModel::contactsChanged);
}

FriendsSheetModel::~FriendsSheetModel()
{
    lifetime_.cancel();
}

void FriendsSheetModel::setQuery(const QString& query)
{
    if (query_ == query) return;
    query_ = query;
    Q_EMIT queryChanged();
}

QStringList FriendsSheetModel::results() const
{
    QStringList pseudos;
    for (const auto& result : results_)
        pseudos.append(QLatin1Char('@') + result.pseudo);
    return pseudos;
}

QStringList FriendsSheetModel::incoming() const
{
    return requestNames(directory_.incomingFriendRequests());
}

QStringList FriendsSheetModel::sent() const
{
    return requestNames(directory_.sentFriendRequests());
}

QStringList FriendsSheetModel::contacts() const
{
    QStringList names;
    for (const auto& contact : directory_.activeContacts())
        names.append(directory_.participantName(contact.id).value_or(contact.displayName()));
    return names;
}

void FriendsSheetModel::setStatus(const QString& status)
{
    if (status_ == status) return;
    status_ = status;
    Q_EMIT statusChanged();
}

void FriendsSheetModel::setError(const QString& error)
{
    if (error_ == error) return;
    error_ = error;
    Q_EMIT errorChanged();
}

QCoro::Task<void> FriendsSheetModel::perform(QCoro::Task<QString> action)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.settings() ? directory_.settings()->address : QString();
    setStatus({});
    setError({});
    busy_ = true;
    Q_EMIT busyChanged();
    QString success;
    QString failure;
    try {
        success = co_await action;
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    lifetime.throwIfCancelled();
    busy_ = false;
    Q_EMIT busyChanged();
    setStatus(success);
    setError(failure);
}

QCoro::Task<void> FriendsSheetModel::searchNow()
{
    const QString pseudo = query_.trimmed();
    if (pseudo.isEmpty() || busy_) co_return;
    auto search = [](FriendsSheetModel* self, QString pseudo) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = self->lifetime_.token();
        auto found = co_await self->directory_.searchAccounts(pseudo);
        lifetime.throwIfCancelled();
        self->results_ = std::move(found);
        Q_EMIT self->resultsChanged();
        // The relay never lists the account that searches: its own pseudonym finds nobody else.
        const QString handle = pseudo.startsWith(QLatin1Char('@')) ? pseudo.mid(1) : pseudo;
        const auto own = self->directory_.ownPseudo();
        if (own && handle.compare(*own, Qt::CaseInsensitive) == 0) co_return ownPseudoText;
        co_return self->results_.empty() ? noResultText : QString();
    };
    auto action = search(this, pseudo);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::requestNow(int result)
{
    if (busy_ || result < 0 || std::size_t(result) >= results_.size()) co_return;
    auto send = [](ConversationDirectory& directory, parlume::FriendSearchResult to) -> QCoro::Task<QString> {
        const QString pseudo = to.pseudo;
        // The list may be older than the friendship: a contact (not removed or blocked) and an
        // account with a request waiting either way get nothing new.
        const auto& settings = directory.settings();
        const bool contact = settings && !directory.stoppedStatus(to.id) &&
                             std::any_of(settings->contacts.begin(), settings->contacts.end(),
                                         [&](const auto& held) { return held.id == to.id; });
        if (contact) co_return alreadyContactText.arg(pseudo);
        const auto& status = directory.friendStatus();
        const bool pending =
            status && std::any_of(status->invites.begin(), status->invites.end(), [&](const auto& invitation) {
                return !invitation.complete && parlume::parseUuidStrict(QStringView(invitation.peer)) == to.id;
            });
        if (pending) co_return alreadyPendingText;
        co_await directory.sendFriendRequest(std::move(to));
        co_return requestSentText.arg(pseudo);
    };
    auto action = send(directory_, results_[std::size_t(result)]);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::answerNow(int request, bool accept)
{
    const auto requests = directory_.incomingFriendRequests();
    if (busy_ || request < 0 || std::size_t(request) >= requests.size()) co_return;
    auto answer = [](ConversationDirectory& directory, parlume::FriendInvitation invitation,
                     bool accept) -> QCoro::Task<QString> {
        const QString name = requestNames({invitation}).value(0);
        co_await directory.respondToFriendRequest(std::move(invitation), accept);
        co_return accept ? acceptedText.arg(name) : QString();
    };
    auto action = answer(directory_, requests[std::size_t(request)], accept);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::createInvitationLinkNow()
{
    if (busy_) co_return;
    auto create = [](FriendsSheetModel* self) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = self->lifetime_.token();
        const QUrl link = co_await self->directory_.createInvitationLink(self->directory_.ownPseudoText());
        lifetime.throwIfCancelled();
        self->invitationLink_ = link.toString();
        Q_EMIT self->invitationLinkChanged();
        co_return QString();
    };
    auto action = create(this);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::claimInvitationNow(QString text)
{
    if (busy_) co_return;
    std::optional<parlume::FriendInvitationLink> link;
    try {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        if (url.isValid()) link = parlume::FriendInvitationLink::fromURL(url);
    } catch (...) {
    }
    if (!link) {
        setStatus({});
        setError(invalidLinkText);
        co_return;
    }
    auto claim = [](ConversationDirectory& directory, parlume::FriendInvitationLink link) -> QCoro::Task<QString> {
        co_await directory.claimInvitation(std::move(link), directory.ownPseudoText());
        co_return claimedText;
    };
    auto action = claim(directory_, *link);
    co_await perform(std::move(action));
}

} // namespace zelvo
