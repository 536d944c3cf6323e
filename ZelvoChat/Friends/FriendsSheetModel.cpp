#include "ZelvoChat/Friends/FriendsSheetModel.h"

#include <QCoroFuture>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Platform/QRCode.h"

namespace zelvo {

using parlume::FriendInvitation;
using parlume::FriendInvitationLink;
using parlume::FriendSearchResult;

namespace {

// Only plain text goes to the clipboard: no link, markup or image form of it.
// What a picture chosen for its invitation code gave; a failure comes back as a value, since an
// exception would not cross from the worker thread.
struct InvitationPicture {
    std::optional<QUrl> link;
    bool unreadable = false;
};

InvitationPicture readInvitationPicture(const QString& path)
{
    try {
        return {.link = readQRCode<QUrl>(path, &FriendsSheetModel::invitationURL)};
    } catch (const std::exception&) {
        return {.unreadable = true};
    }
}

// A failure the window words itself (nothing found, no invitation in the picture).
class WindowFailure : public std::runtime_error {
public:
    explicit WindowFailure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

} // namespace

FriendsSheetModel::FriendsSheetModel(ConversationDirectory& directory, QObject* parent)
    : QObject(parent), directory_(directory),
      section_(std::make_unique<FriendRequestsSectionModel>(directory, FriendRequestsSectionModel::Options{})),
      ownInvitation_(new FriendsOwnInvitation(*this, directory, this))
{
    connect(this, &FriendsSheetModel::shownChanged, ownInvitation_, &FriendsOwnInvitation::changed);
    // The views hold the section through this object's property; they never own it.
    QQmlEngine::setObjectOwnership(section_.get(), QQmlEngine::CppOwnership);
    connect(&directory_, &ConversationDirectory::friendStatusChanged, this, [this] {
        // "A request waits" holds only while it does: an answer either way takes the line away.
        if (status_ == alreadyPendingText && pendingAbout_ && !pendingWith(directory_, *pendingAbout_)) setStatus({});
        Q_EMIT shownChanged();
    });
    connect(&directory_, &ConversationDirectory::settingsChanged, this, [this] {
        Q_EMIT contactsChanged();
        Q_EMIT shownChanged();
        // The suggestions of the window on screen follow the account's relay.
        if (!suggestionsRun_) return;
        const auto& settings = directory_.context().settings();
        const auto relay = settings ? std::optional(settings->relayConfiguration()) : std::nullopt;
        if (relay == suggestionsRelay_) return;
        suggestionsRun_->cancel();
        suggestionsRun_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
        suggestionsRelay_ = relay;
        parlume::detach(loadSuggestions(suggestionsRun_->token()));
    });
    connect(&directory_, &ConversationDirectory::ownPseudoChanged, this, &FriendsSheetModel::shownChanged);
    connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, &FriendsSheetModel::contactsChanged);
    connect(this, &FriendsSheetModel::busyChanged, this, [this] {
        section_->setDisabled(busy_);
        Q_EMIT shownChanged();
    });
}

FriendsSheetModel::~FriendsSheetModel()
{
    lifetime_.cancel();
}

// ----- State ------------------------------------------------------------------------------------

void FriendsSheetModel::setQuery(const QString& query)
{
    if (query_ == query) return;
    query_ = query;
    Q_EMIT queryChanged();
}

void FriendsSheetModel::setMode(Mode mode)
{
    if (mode_ == mode) return;
    mode_ = mode;
    Q_EMIT modeChanged();
    setStatus({});
    setError({});
    ownInvitation_->prepareOwnInvitation();
}

void FriendsSheetModel::setAddText(const QString& text)
{
    if (addText_ == text) return;
    addText_ = text;
    Q_EMIT addTextChanged();
    Q_EMIT shownChanged();
    if (!text.trimmed().isEmpty()) setMode(Mode::add);
}

void FriendsSheetModel::editAddText(const QString& text)
{
    setAddText(text);
    setStatus({});
    setError({});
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

void FriendsSheetModel::setBusy(bool busy)
{
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

// ----- What the views read ----------------------------------------------------------------------

QStringList FriendsSheetModel::results() const
{
    QStringList pseudos;
    for (const auto& result : results_)
        pseudos.append(QLatin1Char('@') + result.pseudo);
    return pseudos;
}

QStringList FriendsSheetModel::contacts() const
{
    QStringList names;
    for (const auto& contact : directory_.names().activeContacts())
        names.append(directory_.names().participantName(contact.id).value_or(contact.displayName()));
    return names;
}

bool FriendsSheetModel::sendEnabled() const
{
    return !busy_ && !addText_.trimmed().isEmpty() && directory_.context().identity().has_value();
}

QList<SentRequestRow> FriendsSheetModel::sentRows() const
{
    QList<SentRequestRow> rows;
    for (const auto& request : directory_.friendRequests().sentFriendRequests()) {
        const QString label = request.direct.value_or(false) ? QLatin1Char('@') + request.name : request.name;
        rows.append({.id = request.id, .label = label, .value = QStringLiteral("En attente")});
    }
    return rows;
}

bool FriendsSheetModel::pendingWith(const ConversationDirectory& directory, const QUuid& account)
{
    const auto& status = directory.context().friendStatus();
    return status && std::any_of(status->invites.begin(), status->invites.end(), [&](const FriendInvitation& invite) {
               return !invite.complete && parlume::parseUuidStrict(QStringView(invite.peer)) == account;
           });
}

bool FriendsSheetModel::contactOf(const ConversationDirectory& directory, const QUuid& account)
{
    const auto& settings = directory.context().settings();
    return settings && !directory.context().stoppedStatus(account) &&
           std::any_of(settings->contacts.begin(), settings->contacts.end(),
                       [&](const auto& held) { return held.id == account; });
}

QList<SuggestionRow> FriendsSheetModel::suggestionRows() const
{
    const auto& settings = directory_.context().settings();
    QList<SuggestionRow> rows;
    for (const auto& account : suggestions_) {
        // The relay's list may be older than what the account did since: a friend, a request
        // waiting either way, an account this one blocked and the account itself are never offered.
        const auto stopped = directory_.context().stoppedStatus(account.id);
        if (pendingWith(directory_, account.id) || contactOf(directory_, account.id) ||
            (stopped && stopped->ownedBlock) || (settings && settings->device == account.id))
            continue;
        rows.append({.id = account.id,
                     .handle = QLatin1Char('@') + account.pseudo,
                     .avatar = AvatarPicture::of(account.avatar, account.pseudo)});
    }
    return rows;
}

// ----- The add field ----------------------------------------------------------------------------

std::optional<QUrl> FriendsSheetModel::invitationURL(const QString& payload)
{
    const QUrl url(payload, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    try {
        FriendInvitationLink::fromURL(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return url;
}

std::optional<FriendsSheetModel::AddEntry> FriendsSheetModel::readAddText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (const auto url = invitationURL(trimmed)) return AddEntry{.link = FriendInvitationLink::fromURL(*url)};
    if (!parlume::FriendsClient::isValidPseudo(trimmed)) return std::nullopt;
    const QString handle = trimmed.startsWith(QLatin1Char('@')) ? trimmed.mid(1) : trimmed;
    return AddEntry{.handle = handle.toLower()};
}

// ----- Operations -------------------------------------------------------------------------------

QCoro::Task<void> FriendsSheetModel::perform(QCoro::Task<QString> action)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    setStatus({});
    setError({});
    setBusy(true);
    QString success;
    QString failure;
    try {
        success = co_await action;
    } catch (const WindowFailure& error) {
        failure = error.text();
    } catch (const QRCodeImageError&) {
        failure = QRCodeImageError::description();
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    lifetime.throwIfCancelled();
    setBusy(false);
    if (!success.isEmpty()) setStatus(success);
    setError(failure);
}

QCoro::Task<QString> FriendsSheetModel::requestAccount(FriendSearchResult to, QString success)
{
    ConversationDirectory& directory = directory_;
    const QString pseudo = to.pseudo;
    // The list may be older than the friendship: a contact (not removed or blocked) and an
    // account with a request waiting either way get nothing new.
    if (contactOf(directory, to.id)) co_return alreadyContactText.arg(pseudo);
    if (pendingWith(directory, to.id)) {
        pendingAbout_ = to.id;
        co_return alreadyPendingText;
    }
    co_await directory.friendRequests().sendFriendRequest(std::move(to));
    co_return success;
}

QCoro::Task<void> FriendsSheetModel::searchNow()
{
    const QString pseudo = query_.trimmed();
    if (pseudo.isEmpty() || busy_) co_return;
    auto search = [](FriendsSheetModel* self, QString pseudo) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = self->lifetime_.token();
        auto found = co_await self->directory_.friendRequests().searchAccounts(pseudo);
        lifetime.throwIfCancelled();
        self->results_ = std::move(found);
        Q_EMIT self->resultsChanged();
        // The relay never lists the account that searches: its own pseudonym finds nobody else.
        const QString handle = pseudo.startsWith(QLatin1Char('@')) ? pseudo.mid(1) : pseudo;
        const auto own = self->directory_.context().ownPseudo();
        if (own && handle.compare(*own, Qt::CaseInsensitive) == 0) co_return ownPseudoText;
        co_return self->results_.empty() ? noResultText : QString();
    };
    auto action = search(this, pseudo);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::requestNow(int result)
{
    if (busy_ || result < 0 || std::size_t(result) >= results_.size()) co_return;
    auto action = requestAccount(results_[std::size_t(result)], requestSentText);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::sendRequestNow()
{
    if (busy_ || addText_.trimmed().isEmpty()) co_return;
    const auto entry = readAddText(addText_);
    if (!entry) {
        setStatus({});
        setError(invalidEntryText);
        co_return;
    }
    const auto own = directory_.context().ownPseudo();
    if (!own) {
        openProfile();
        co_return;
    }
    if (entry->link) {
        auto claim = [](FriendsSheetModel* self, FriendInvitationLink link, QString name) -> QCoro::Task<QString> {
            const parlume::CancellationToken lifetime = self->lifetime_.token();
            co_await self->directory_.friendRequests().claimInvitation(std::move(link), std::move(name));
            lifetime.throwIfCancelled();
            self->setAddText({});
            co_return requestSentText;
        };
        auto action = claim(this, *entry->link, *own);
        co_await perform(std::move(action));
        co_return;
    }
    // The relay never lists the account that searches: its own pseudonym finds nobody else.
    if (entry->handle == own->toLower()) {
        setError({});
        setStatus(ownPseudoText);
        co_return;
    }
    auto search = [](FriendsSheetModel* self, QString handle) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = self->lifetime_.token();
        const auto found = co_await self->directory_.friendRequests().searchAccounts(handle);
        lifetime.throwIfCancelled();
        const auto exact =
            std::find_if(found.begin(), found.end(), [&](const auto& result) { return result.pseudo == handle; });
        if (exact == found.end()) throw WindowFailure(notFoundText.arg(handle));
        const QString answer = co_await self->requestAccount(*exact, requestSentText);
        lifetime.throwIfCancelled();
        if (answer == requestSentText) self->setAddText({});
        co_return answer;
    };
    auto action = search(this, entry->handle);
    co_await perform(std::move(action));
}

QCoro::Task<void> FriendsSheetModel::addSuggestionNow(int row)
{
    const auto rows = suggestionRows();
    if (busy_ || row < 0 || row >= rows.size()) co_return;
    const QUuid id = rows[row].id;
    const auto account =
        std::find_if(suggestions_.begin(), suggestions_.end(), [&](const auto& s) { return s.id == id; });
    auto add = [](FriendsSheetModel* self, FriendSearchResult account) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = self->lifetime_.token();
        const QUuid id = account.id;
        // A friend or an account asked already gets nothing new, as from the add field.
        const QString answer = co_await self->requestAccount(std::move(account), requestSentText);
        lifetime.throwIfCancelled();
        std::erase_if(self->suggestions_, [&](const auto& held) { return held.id == id; });
        Q_EMIT self->shownChanged();
        co_return answer;
    };
    auto action = add(this, *account);
    co_await perform(std::move(action));
}

// ----- Suggestions ------------------------------------------------------------------------------

QCoro::Task<void> FriendsSheetModel::openedNow()
{
    if (suggestionsRun_) suggestionsRun_->cancel();
    mode_ = Mode::add;
    Q_EMIT modeChanged();
    setStatus({});
    setError({});
    suggestions_.clear();
    Q_EMIT shownChanged();
    suggestionsRun_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    const auto& settings = directory_.context().settings();
    suggestionsRelay_ = settings ? std::optional(settings->relayConfiguration()) : std::nullopt;
    co_await loadSuggestions(suggestionsRun_->token());
}

void FriendsSheetModel::closed()
{
    if (suggestionsRun_) suggestionsRun_->cancel();
    suggestionsRun_.reset();
}

QCoro::Task<void> FriendsSheetModel::loadSuggestions(parlume::CancellationToken token)
{
    try {
        co_await directory_.access().refreshAccount(token);
    } catch (const std::exception&) {
        // What the window shows stays as it is; the suggestions come all the same.
    }
    if (token.isCancelled() || !directory_.context().settings()) co_return;
    try {
        const parlume::FriendsClient client(directory_.context().settings()->relayConfiguration());
        auto found = co_await client.suggestions(token);
        if (token.isCancelled()) co_return;
        suggestions_ = std::move(found);
        Q_EMIT shownChanged();
    } catch (const parlume::MessagingError& error) {
        if (token.isCancelled() || error.isRelayStatus(400)) co_return;
        setError(relayErrorMessage(std::current_exception(), directory_.context().settings()
                                                                 ? directory_.context().settings()->address
                                                                 : QString()));
    } catch (...) {
        if (token.isCancelled()) co_return;
        setError(relayErrorMessage(std::current_exception(), QString()));
    }
}

// ----- The own invitation -----------------------------------------------------------------------

// ----- The QR code of an image ------------------------------------------------------------------

QCoro::Task<void> FriendsSheetModel::readInvitationQRCodeNow(QString path)
{
    if (busy_) co_return;
    auto read = [](FriendsSheetModel* self, QString path) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = self->lifetime_.token();
        // Decoding a photo takes long: it runs away from the window's thread. The future is made
        // apart from the await: a temporary in an awaited expression is not destroyed reliably.
        auto reading = QtConcurrent::run(&readInvitationPicture, path);
        const InvitationPicture found = co_await reading;
        lifetime.throwIfCancelled();
        if (found.unreadable) throw QRCodeImageError();
        if (!found.link) throw WindowFailure(noInvitationCodeText);
        self->setAddText(found.link->toString(QUrl::FullyEncoded));
        co_return QString();
    };
    auto action = read(this, std::move(path));
    co_await perform(std::move(action));
}

QUrl FriendsSheetModel::chooserFolder() const
{
    return zelvo::chooserFolder(picturesFolder());
}

} // namespace zelvo

#include "moc_FriendsSheetModel.cpp"
