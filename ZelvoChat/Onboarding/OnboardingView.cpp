/*
 * Decides what the first-run screen shows and runs its account operations. Most of the state on
 * show is computed on demand from the directory, the invitation and the typed fields, and one
 * changed signal makes QML read it again. Each operation goes through perform, which lets one run
 * at a time and keeps the busy flag and the error text. Directory signals lead to followIdentity,
 * which empties the forms when the account or invitation behind them is another one, even while an
 * operation is waiting.
 */
#include "ZelvoChat/Onboarding/OnboardingView.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"

namespace zelvo {

namespace {

// Turns the exception for a malformed address into an empty result, so that relayAddress can fall
// through to its next source while the field is half typed.
std::optional<QString> normalized(const QString& address)
{
    try {
        return parlume::normalizedRelayAddress(address);
    } catch (const parlume::MessagingError&) {
        return std::nullopt;
    }
}

} // namespace

QString OnboardingView::relayFromEnvironment()
{
    const QString given = relayNamedByEnvironment();
    return given.isEmpty() ? loopbackRelay : given;
}

bool isValidDisplayName(const QString& name)
{
    const QString trimmed = name.trimmed();
    // The length is counted in code points, not UTF-16 units: 64 emoji of two units each have a
    // QString size of 128 and still pass, while a 65th is refused.
    const qsizetype scalars = trimmed.toUcs4().size();
    // Control characters and the marks that turn text around are refused, as in the profile sheet.
    return scalars >= 1 && scalars <= longestDisplayName && isDisplayableName(trimmed);
}

// The directory must be given, since it is dereferenced here. It is read from environment_, not
// from the parameter, which has already been moved from; this relies on environment_ being
// declared before directory_.
OnboardingView::OnboardingView(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), directory_(*environment_.directory),
      photo_(new OnboardingPhoto({.busy = [this] { return working_; },
                                  .error =
                                      [this](std::optional<QString> error) {
                                          // A photo read clears the error with the photo's own change.
                                          if (error)
                                              setError(std::move(error));
                                          else
                                              error_.reset();
                                      }},
                                 this))
{
    connect(photo_, &OnboardingPhoto::changed, this, &OnboardingView::notify);
    const QString stored = directory_.context().settingsStore().value(enrollmentRelayKey, QString());
    relay_ = stored.isEmpty() ? environment_.defaultRelay : stored;
    identity_ = identity();
    for (const auto signal :
         {&ConversationDirectory::needsOnboardingChanged, &ConversationDirectory::loadingChanged,
          &ConversationDirectory::settingsChanged, &ConversationDirectory::connectionErrorChanged,
          &ConversationDirectory::setupConnectionErrorChanged, &ConversationDirectory::setupCredentialRejectedChanged,
          &ConversationDirectory::ownPseudoChanged}) {
        connect(&directory_, signal, this, &OnboardingView::followIdentity);
    }
}

OnboardingView::~OnboardingView()
{
    lifetime_.cancel();
}

// ----- What shows -------------------------------------------------------------------------------

bool OnboardingView::needsOnboarding() const
{
    return directory_.needsOnboarding();
}

bool OnboardingView::loading() const
{
    return directory_.loading();
}

bool OnboardingView::showsChoices() const
{
    return !directory_.context().settings() && choice_ == Choice::none;
}

bool OnboardingView::showsBack() const
{
    return !directory_.context().settings() && choice_ != Choice::none;
}

OnboardingView::Block OnboardingView::block() const
{
    const bool configured = directory_.context().settings().has_value();
    // With settings present, the choice no longer counts. A known pseudonym or a setup connection
    // error leads to the retry block; settings with neither lead to the creation form, even if the
    // choice is none or existing.
    if (configured && (directory_.context().ownPseudo() || directory_.context().setupConnectionError()))
        return Block::retry;
    if (choice_ == Choice::create || configured) return Block::createForm;
    if (choice_ == Choice::existing) return Block::existingForm;
    return Block::nothing;
}

bool OnboardingView::showsReconfigure() const
{
    return block() == Block::retry && directory_.setupCredentialRejected();
}

bool OnboardingView::choosesRelay() const
{
    return !directory_.context().settings() && !(environment_.invitation && environment_.invitation());
}

// Does not look at working_, unlike canRestore and canAssociate, so createAccountNow tests that
// flag itself.
bool OnboardingView::canCreateAccount() const
{
    return photo_->hasPhoto() && directory_.context().identity() && parlume::FriendsClient::isValidPseudo(pseudo_) &&
           isValidDisplayName(displayName_);
}

bool OnboardingView::canRestore() const
{
    return !working_ && !recoveryCode_.trimmed().isEmpty();
}

bool OnboardingView::canAssociate() const
{
    return !working_ && directory_.context().identity().has_value();
}

QString OnboardingView::message() const
{
    if (error_) return *error_;
    if (directory_.context().connectionError()) return *directory_.context().connectionError();
    return directory_.context().setupConnectionError().value_or(QString());
}

QString OnboardingView::relayAddress() const
{
    if (const auto& settings = directory_.context().settings()) return settings->relayConfiguration().address;
    // Calling an empty std::function throws, so its presence is tested before the call.
    if (environment_.invitation) {
        if (const auto invitation = environment_.invitation()) return invitation->address;
    }
    if (const auto field = normalized(relay_)) return *field;
    return enrollmentRelayAddress(directory_.context().settingsStore());
}

// The key that followIdentity compares: the relay address once there are settings, else the
// invitation's id, else nothing. Going from no settings to an enrolled account therefore counts as
// a change, and so does swapping one invitation for another on the same relay.
std::optional<QString> OnboardingView::identity() const
{
    if (const auto& settings = directory_.context().settings()) return settings->relayConfiguration().address;
    if (environment_.invitation) {
        if (const auto invitation = environment_.invitation()) return parlume::uuidText(invitation->id);
    }
    return std::nullopt;
}

// ----- Typed values -----------------------------------------------------------------------------

void OnboardingView::setPseudo(const QString& pseudo)
{
    if (pseudo_ == pseudo) return;
    pseudo_ = pseudo;
    notify();
}

void OnboardingView::setDisplayName(const QString& name)
{
    if (displayName_ == name) return;
    displayName_ = name;
    notify();
}

void OnboardingView::setRecoveryCode(const QString& code)
{
    if (recoveryCode_ == code) return;
    recoveryCode_ = code;
    notify();
}

void OnboardingView::setRelay(const QString& relay)
{
    if (relay_ == relay) return;
    relay_ = relay;
    // Stored at each edit, trimmed but not normalised, so a half-typed address is kept as it
    // stands. A blank field stores a null value, and the constructor takes the default relay when
    // it reads back an empty text.
    storeFieldRelay();
    notify();
}

void OnboardingView::storeFieldRelay()
{
    // The restore reads the same key, so the relay the field names is the one both paths use.
    const QString trimmed = relay_.trimmed();
    if (trimmed.isEmpty())
        directory_.context().settingsStore().setValue(enrollmentRelayKey, parlume::Json());
    else
        directory_.context().settingsStore().setValue(enrollmentRelayKey, trimmed);
}

void OnboardingView::setConfirmsReconfiguration(bool shown)
{
    if (confirmsReconfiguration_ == shown) return;
    confirmsReconfiguration_ = shown;
    notify();
}

void OnboardingView::choose(Choice choice)
{
    choice_ = choice;
    error_.reset();
    notify();
}

void OnboardingView::setWorking(bool working)
{
    if (working_ == working) return;
    working_ = working;
    notify();
}

void OnboardingView::setError(std::optional<QString> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    notify();
}

void OnboardingView::notify()
{
    Q_EMIT changed();
}

// Runs on every directory signal the constructor connects, so it must tell a real change of
// identity from a mere change of state: the first empties the forms, the second only notifies.
// working_ is left alone, because a running operation still has to refuse others until perform
// clears it.
void OnboardingView::followIdentity()
{
    const std::optional<QString> now = identity();
    if (now != identity_) {
        // Another account or invitation: the screen starts again, the relay field keeps its text.
        identity_ = now;
        choice_ = Choice::none;
        pseudo_.clear();
        displayName_.clear();
        recoveryCode_.clear();
        // The reset emits nothing itself; the notify at the end announces the whole new state at
        // once.
        photo_->reset();
        error_.reset();
        confirmsReconfiguration_ = false;
    }
    notify();
}

// ----- Operations -------------------------------------------------------------------------------

QCoro::Task<bool> OnboardingView::perform(std::function<QCoro::Task<void>()> operation)
{
    if (working_) co_return false;
    // Taken before the first suspension, so that after the await the check needs no member of a
    // view that may have been destroyed meanwhile.
    const parlume::CancellationToken lifetime = lifetime_.token();
    setError(std::nullopt);
    setWorking(true);
    std::exception_ptr failure;
    try {
        auto running = operation();
        co_await running;
    } catch (...) {
        // Held rather than handled here, because cancellation has to be checked before any member
        // is touched, on failure as on success.
        failure = std::current_exception();
    }
    // Throws once the destructor has cancelled the source. The exception also leaves the calling
    // operation, which then emits no signal on the destroyed view.
    lifetime.throwIfCancelled();
    if (failure) setError(relayErrorMessage(failure, relayAddress()));
    setWorking(false);
    co_return !failure;
}

QCoro::Task<void> OnboardingView::createAccountNow()
{
    if (!canCreateAccount() || working_) co_return;
    // Read before enrolling, since settings may exist afterwards; it still decides at the end
    // between created and registered.
    const bool hadSettings = directory_.context().settings().has_value();
    const std::optional<parlume::FriendInvitationLink> invitation =
        environment_.invitation && !hadSettings ? environment_.invitation() : std::nullopt;
    if (!hadSettings && !invitation) storeFieldRelay();
    // The relay checks the pseudonym as the rule does: the checked form is the one sent.
    QString pseudo = pseudo_.trimmed();
    // One leading @ is dropped after trimming: " @Lea " becomes "@Lea", then "Lea", then "lea".
    if (pseudo.startsWith(u'@')) pseudo.remove(0, 1);
    pseudo = pseudo.toLower();
    // The values are copied before the await: if settings appear during the enrolment,
    // followIdentity clears the fields and the photo while the operation still needs them.
    const QString relay = relayAddress();
    const QString name = displayName_.trimmed();
    // canCreateAccount has checked that a photo is present, so the optional holds a value here.
    const QByteArray photo = *photo_->photo();
    const bool done = co_await perform([this, pseudo, invitation, relay, name, photo] {
        return directory_.enrollment().enroll(pseudo, invitation, relay, name, photo);
    });
    if (!done) co_return;
    if (hadSettings)
        Q_EMIT registered();
    else
        Q_EMIT created();
}

QCoro::Task<void> OnboardingView::restoreAccountNow()
{
    if (recoveryCode_.trimmed().isEmpty() || working_) co_return;
    // Saved before the restore starts, since the restore takes its relay from the settings store
    // and not from a parameter.
    if (choosesRelay()) storeFieldRelay();
    const QString typed = recoveryCode_;
    const bool done = co_await perform([this, typed] { return directory_.linking().restoreAccount(typed); });
    if (!done) co_return;
    // Cleared on success only; after a failure the typed code stays in the field for another try.
    recoveryCode_.clear();
    notify();
    Q_EMIT registered();
}

QCoro::Task<void> OnboardingView::retryNow()
{
    const bool done = co_await perform([this] { return directory_.access().refreshAccount(); });
    if (done) Q_EMIT registered();
}

QCoro::Task<void> OnboardingView::reconfigureNow()
{
    // The confirmation closes first, even if perform then refuses because another operation is
    // running.
    setConfirmsReconfiguration(false);
    const bool done = co_await perform([this] { return directory_.access().reconfigureDevice(); });
    // What shows next follows the directory's state.
    Q_UNUSED(done);
}

void OnboardingView::createAccount()
{
    parlume::detach(createAccountNow());
}

void OnboardingView::restoreAccount()
{
    parlume::detach(restoreAccountNow());
}

void OnboardingView::retry()
{
    parlume::detach(retryNow());
}

void OnboardingView::reconfigure()
{
    parlume::detach(reconfigureNow());
}

} // namespace zelvo

#include "moc_OnboardingView.cpp"
