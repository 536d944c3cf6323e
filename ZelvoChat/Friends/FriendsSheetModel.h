#pragma once

// The friends window (the workspace's sheet "friends") and a quick search by pseudonym: adding a
// friend by pseudonym, invitation link or an invitation QR code read from an image; the account's
// own invitation as a QR code, its link and pseudonym to copy; the requests that came in (through
// its section model), the ones sent that still wait and the accounts the relay suggests. Lists are
// never edited here after an action: the directory refreshes and the rows follow its data.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"
#include "ZelvoChat/Friends/FriendRows.h"
#include "ZelvoChat/Friends/FriendsOwnInvitation.h"

namespace zelvo {

class ConversationDirectory;

class FriendsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    // The quick search: a pseudonym, its accounts, a request to one of them.
    // Where the chooser of a QR code's picture opens: the Pictures folder, else home.
    Q_PROPERTY(QUrl chooserFolder READ chooserFolder CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QStringList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QStringList contacts READ contacts NOTIFY contactsChanged)
    // The window.
    // The mode "Me faire ajouter" rather than "Ajouter un ami".
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY modeChanged)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY addTextChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY shownChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The information line and the error line.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(zelvo::FriendRequestsSectionModel* requests READ requests CONSTANT)
    Q_PROPERTY(QList<zelvo::SentRequestRow> sentRows READ sentRows NOTIFY shownChanged)
    Q_PROPERTY(QList<zelvo::SuggestionRow> suggestionRows READ suggestionRows NOTIFY shownChanged)
    // "Mon invitation": the share mode's own @, invitation link and its QR code.
    Q_PROPERTY(zelvo::FriendsOwnInvitation* ownInvitation READ ownInvitation CONSTANT)

public:
    QUrl chooserFolder() const;
    enum class Mode {
        add,
        share
    };

    static inline const QString noResultText = QStringLiteral("Aucun compte ne porte ce pseudo.");
    static inline const QString ownPseudoText = QStringLiteral("C’est ton propre pseudo.");
    static inline const QString alreadyContactText = QStringLiteral("@%1 est déjà dans tes contacts.");
    static inline const QString alreadyPendingText = QStringLiteral("Une demande est déjà en cours.");
    static inline const QString requestSentText = QStringLiteral("Demande envoyée.");
    static inline const QString invalidEntryText = QStringLiteral("Entre un pseudo ou un lien ZelvoChat valide.");
    static inline const QString notFoundText = QStringLiteral("Aucun compte trouvé pour @%1.");
    static inline const QString noInvitationCodeText =
        QStringLiteral("Aucun QR code d’invitation ZelvoChat trouvé dans l’image.");
    static inline const QString linkCopiedText = QStringLiteral("Lien copié.");
    static inline const QString pseudoCopiedText = QStringLiteral("Pseudo copié.");

    explicit FriendsSheetModel(ConversationDirectory& directory, QObject* parent = nullptr);
    ~FriendsSheetModel() override;

    QString query() const { return query_; }
    void setQuery(const QString& query);
    QStringList results() const;
    QStringList contacts() const;

    Mode mode() const { return mode_; }
    // A change of mode clears both lines, then prepares the own invitation for "Me faire ajouter".
    void setMode(Mode mode);
    bool sharing() const { return mode_ == Mode::share; }
    void setSharing(bool sharing) { setMode(sharing ? Mode::share : Mode::add); }
    QString addText() const { return addText_; }
    // The host's side of the add text (a link it received, the QR reading): a text that is not
    // empty shows the add mode.
    void setAddText(const QString& text);
    bool sendEnabled() const;
    bool busy() const { return busy_; }
    QString status() const { return status_; }
    QString error() const { return error_; }
    FriendRequestsSectionModel* requests() const { return section_.get(); }
    QList<SentRequestRow> sentRows() const;
    QList<SuggestionRow> suggestionRows() const;
    FriendsOwnInvitation* ownInvitation() const { return ownInvitation_; }

    // What the add field holds: an invitation link when the text parses as one (always, even when
    // it would also pass as a pseudonym), else the pseudonym to search, spaces, one leading "@"
    // and capitals removed; none for a text that is neither.
    struct AddEntry {
        std::optional<parlume::FriendInvitationLink> link;
        QString handle;
    };
    static std::optional<AddEntry> readAddText(const QString& text);
    // The invitation link a QR payload holds, as the payload writes it; none for anything else.
    static std::optional<QUrl> invitationURL(const QString& payload);

    // Each runs on its own and ends in `status` or `error`; the awaitable forms serve the tests.
    // While one runs (`busy`) another is dropped.
    QCoro::Task<void> searchNow();
    // Asks the found account to become a friend, unless it is a contact already (not removed or
    // blocked) or a request between the two waits: then nothing is sent and `status` says so.
    QCoro::Task<void> requestNow(int result);
    QCoro::Task<void> sendRequestNow();
    QCoro::Task<void> addSuggestionNow(int row);
    QCoro::Task<void> readInvitationQRCodeNow(QString path);
    // The window came on screen: every opening starts in the add mode without messages nor
    // suggestions, then loads the suggestions; `closed` ends that task.
    QCoro::Task<void> openedNow();

    Q_INVOKABLE void search() { parlume::detach(searchNow()); }
    Q_INVOKABLE void request(int result) { parlume::detach(requestNow(result)); }
    // The user typed in the add field: both lines clear.
    Q_INVOKABLE void editAddText(const QString& text);
    Q_INVOKABLE void sendRequest() { parlume::detach(sendRequestNow()); }
    Q_INVOKABLE void addSuggestion(int row) { parlume::detach(addSuggestionNow(row)); }
    // The image the file chooser gave; a cancelled chooser calls nothing.
    Q_INVOKABLE void readInvitationQRCode(const QUrl& file)
    {
        parlume::detach(readInvitationQRCodeNow(file.toLocalFile()));
    }
    Q_INVOKABLE void opened() { parlume::detach(openedNow()); }
    Q_INVOKABLE void closed();
    // "Configurer mon profil", or a send without an own pseudonym.
    Q_INVOKABLE void openProfile() { Q_EMIT profileRequested(); }
    // The friends window opens (the preferences' "Ajouter un ami").
    Q_INVOKABLE void openWindow() { Q_EMIT windowRequested(); }

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();
    void contactsChanged();
    void modeChanged();
    void addTextChanged();
    void busyChanged();
    void statusChanged();
    void errorChanged();
    void shownChanged();
    void profileRequested();
    void windowRequested();

private:
    // Its operations run through the sheet's.
    friend class FriendsOwnInvitation;

    // One action: `busy` while it runs, its failure in `error` (in the relay's words for the
    // account's relay), else `success` in `status`. A task starts as it is made, so each caller
    // checks `busy` before making its action: a second click while a request is on its way is
    // dropped, never sent twice.
    QCoro::Task<void> perform(QCoro::Task<QString> action);
    // The request to a found account, after the checks that keep it from going to a contact or to
    // an account a request waits with.
    QCoro::Task<QString> requestAccount(parlume::FriendSearchResult to, QString success);
    // A request waits between the account and `account`, either way.
    static bool pendingWith(const ConversationDirectory& directory, const QUuid& account);
    // `account` is a contact of the account, not removed or blocked.
    static bool contactOf(const ConversationDirectory& directory, const QUuid& account);
    QCoro::Task<void> loadSuggestions(parlume::CancellationToken token);
    void setStatus(const QString& status);
    void setError(const QString& error);
    void setBusy(bool busy);

    ConversationDirectory& directory_;
    std::unique_ptr<FriendRequestsSectionModel> section_;
    QString query_;
    std::vector<parlume::FriendSearchResult> results_;
    Mode mode_ = Mode::add;
    QString addText_;
    bool busy_ = false;
    QString status_;
    // The account that `status` says a request waits with.
    std::optional<QUuid> pendingAbout_;
    QString error_;
    std::vector<parlume::FriendSearchResult> suggestions_;
    // The QR code of the own link, drawn once per link.
    FriendsOwnInvitation* ownInvitation_;
    // The suggestions of the window on screen; restarted when the account's relay changes.
    std::unique_ptr<parlume::CancellationSource> suggestionsRun_;
    std::optional<parlume::RelayConfiguration> suggestionsRelay_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
