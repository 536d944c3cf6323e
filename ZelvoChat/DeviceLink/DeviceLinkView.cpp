/*
 * Runs both ends of linking a device through the relay. The existing device creates a pairing
 * code, polls until the other side proves it, and then approves by sending the sealed account
 * data; the new device claims a code or link, verifies six digits if needed, and polls for that
 * packet to stage and install it. The requests are coroutines that share the session and flags
 * here: each copies what it needs before waiting, then checks that the view still lives and that
 * the same opening of the sheet is current before it writes. updateFollowing must run after
 * changes to the session or to verified_, as it starts and stops the polling.
 */
#include "ZelvoChat/DeviceLink/DeviceLinkView.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Direct/RelayAvailability.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Platform/QRCode.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using parlume::DeviceIdentity;
using parlume::DeviceLink;
using parlume::DevicePairingCode;
using parlume::MessagingError;

namespace {

// The pairing code of a picture, or none; a picture that cannot be read holds none.
std::optional<QString> pairingCodeInPicture(const QString& path)
{
    // This runs on a pool thread, so it works from the path alone and touches nothing of the view.
    // An exception ends here as an empty result.
    try {
        return readQRCode<QString>(path, &pairingCodeFromQRPayload);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString describe(const std::exception_ptr& failure)
{
    return relayErrorMessage(failure, QString());
}

} // namespace

DeviceLinkView::DeviceLinkView(Environment environment, QObject* parent)
    : QObject(parent), directory_(*environment.directory),
      clock_(environment.clock ? *environment.clock : parlume::ContinuousClock::system()),
      settings_(environment.settings ? *environment.settings : parlume::SettingsStore::standard()),
      body_(new DeviceLinkSheetBody(*this, directory_, this))
{
    // A profile that appears or goes changes what the new device's section offers.
    connect(&directory_, &ConversationDirectory::settingsChanged, this, &DeviceLinkView::changed);
    // The body's properties all notify through its own signal, so passing this one on makes the
    // QML read them again after each change here.
    connect(this, &DeviceLinkView::changed, body_, &DeviceLinkSheetBody::changed);
}

DeviceLinkView::~DeviceLinkView()
{
    // The coroutines are detached and can resume after the view is gone. They hold a copy of the
    // lifetime token and test it before reading a member, which works only if it is cancelled
    // here.
    lifetime_.cancel();
    sheet_.cancel();
    following_.cancel();
}

// ----- State ------------------------------------------------------------------------------------

void DeviceLinkView::setInput(const QString& text)
{
    if (input_ == text) return;
    input_ = text;
    Q_EMIT changed();
}

void DeviceLinkView::setEnteredCode(const QString& text)
{
    if (enteredCode_ == text) return;
    enteredCode_ = text;
    Q_EMIT changed();
}

void DeviceLinkView::setError(std::optional<QString> text)
{
    error_ = std::move(text);
    Q_EMIT changed();
}

void DeviceLinkView::endSession(const QString& text)
{
    // Drops the link but leaves creating_ as it is, so the existing device is then offered a new
    // code and the new device is back at the code entry, both with this text as the error.
    error_ = text;
    session_.reset();
    code_.reset();
    peerKey_.reset();
    approved_ = false;
    verified_ = false;
    // With the session gone there is no key to follow, so this cancels the polling. followLink
    // itself calls endSession and therefore returns right after it.
    updateFollowing();
    Q_EMIT changed();
}

std::optional<QUuid> DeviceLinkView::followKey() const
{
    // The existing device polls as soon as it has a session, to learn who claims the code. The new
    // device polls only once it is verified, since no packet is due before that.
    if (session_ && (creating_ || verified_)) return session_->link.id;
    return std::nullopt;
}

void DeviceLinkView::updateFollowing()
{
    const auto key = followKey();
    // The same link keeps its running loop, so this can be called after any change of state
    // without starting a second one.
    if (key == followed_) return;
    // Recorded before the loop is started, because a QCoro task runs at once up to its first wait
    // and may come back here through endSession.
    followed_ = key;
    following_.cancel();
    following_ = parlume::CancellationSource(sheet_.token());
    if (key) parlume::detach(followLink(following_.token()));
}

CancellationToken DeviceLinkView::sheetToken() const
{
    // Ends with the view or with the current opening, whichever is first. Only the request that
    // creates a pairing uses it; approving, cancelling, joining and verifying use the lifetime
    // alone, so closing the sheet leaves them running and their late answers are dropped by the
    // opening_ check.
    return CancellationToken::combined(lifetime_.token(), sheet_.token());
}

QString DeviceLinkView::joinRelay() const
{
    return enrollmentRelayAddress(settings_);
}

QString DeviceLinkView::joinRelayLine() const
{
    return QStringLiteral("Relais du code : %1").arg(joinRelay());
}

// ----- Opening and closing ----------------------------------------------------------------------

void DeviceLinkView::open(bool creating, const QString& initialURL)
{
    // Closing first gives this opening its own number and clears the last one's state, so
    // creating_ must be set after it.
    close();
    creating_ = creating;
    // A cancelled source stays cancelled, so each opening needs new ones. The following source
    // hangs on the sheet's and is made after it.
    sheet_ = parlume::CancellationSource();
    following_ = parlume::CancellationSource(sheet_.token());
    Q_EMIT changed();
    if (creating_)
        parlume::detach(createPairing());
    else
        setInput(initialURL);
}

void DeviceLinkView::close()
{
    // Coroutines started earlier compare their copy of this number after waiting, and give up when
    // it has moved on.
    ++opening_;
    sheet_.cancel();
    following_.cancel();
    // Without this, opening again on the same link would look already followed and no polling
    // would start.
    followed_.reset();
    creating_ = false;
    input_.clear();
    session_.reset();
    peerKey_.reset();
    code_.reset();
    enteredCode_.clear();
    verified_ = working_ = approved_ = completed_ = staged_ = false;
    error_.reset();
    Q_EMIT changed();
}

// ----- The existing device ----------------------------------------------------------------------

QCoro::Task<void> DeviceLinkView::createPairing()
{
    const CancellationToken lifetime = lifetime_.token();
    const auto& settings = directory_.context().settings();
    if (!settings) co_return;
    const std::uint64_t opening = opening_;
    // Copied before the wait, as the profile's settings may change or go while the request is out.
    const parlume::RelayConfiguration configuration = settings->relayConfiguration();
    working_ = true;
    error_.reset();
    Q_EMIT changed();

    std::exception_ptr failure;
    std::optional<Session> made;
    try {
        const DeviceIdentity key;
        const DevicePairingCode pairing = DevicePairingCode::random();
        const DeviceLink link = DeviceLink::fromPairing(pairing, configuration.address, key.publicKeyText());
        // The last argument tells the two sides' proofs apart: true for the device that made the
        // code, false for the one that joins. Each side checks the other's proof with the opposite
        // value to its own, so a proof sent back to its maker does not pass.
        const QString proof = pairing.authenticationProof(key.publicKeyText(), true);
        auto sending = link.send(DeviceLink::Action::createPair, configuration,
                                 {.key = key.publicKeyText(), .proof = proof}, sheetToken());
        const DeviceLink::Status status = co_await sending;
        // A missing value fails this test just as false does.
        if (status.verified != true) throw MessagingError(MessagingError::Case::invalidResponse);
        made = Session{link, key, configuration};
    } catch (...) {
        failure = std::current_exception();
    }
    // This comes before the first use of a member after the wait: once the view is destroyed it
    // throws, and opening_ is not read.
    lifetime.throwIfCancelled();
    if (opening != opening_) co_return;
    working_ = false;
    if (made) {
        // State is published only after the relay accepted the pairing, so a failure never shows a
        // code that nobody can claim.
        code_ = made->link.pairing->formatted();
        verified_ = false;
        session_ = std::move(made);
        updateFollowing();
    } else if (!sheet_.isCancelled()) {
        // A request stopped by closing the sheet is no error to report.
        error_ = describe(failure);
    }
    Q_EMIT changed();
}

QCoro::Task<void> DeviceLinkView::approve()
{
    const CancellationToken lifetime = lifetime_.token();
    // Account data goes out only for a pairing made with a code, and only once followLink has
    // checked the other device's proof for the key held here.
    if (!session_ || !session_->link.pairing || !peerKey_ || !verified_) co_return;
    const std::uint64_t opening = opening_;
    const Session session = *session_;
    // followLink may replace peerKey_ while the request waits. The copy keeps the key the packet
    // is sealed for and the key named to the relay the same.
    const QString peer = *peerKey_;
    working_ = true;
    error_.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        QString packet;
        {
            // The unsealed account data ends with this block, so it is not held in the coroutine
            // while the request waits.
            const parlume::secretbox::SecretBytes transfer(directory_.linking().accountTransferData());
            packet = session.link.sealTransfer(transfer.bytes(), session.key, peer);
        }
        auto sending = session.link.send(DeviceLink::Action::approve, session.configuration,
                                         {.key = peer, .packet = packet}, lifetime_.token());
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (opening != opening_) co_return;
    working_ = false;
    if (failure)
        error_ = describe(failure);
    else
        approved_ = true;
    Q_EMIT changed();
}

QCoro::Task<void> DeviceLinkView::cancel()
{
    const CancellationToken lifetime = lifetime_.token();
    if (!session_) co_return;
    const std::uint64_t opening = opening_;
    const Session session = *session_;
    std::exception_ptr failure;
    try {
        auto sending = session.link.send(DeviceLink::Action::cancel, session.configuration, {}, lifetime_.token());
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (opening != opening_) co_return;
    // When the relay cannot be told, the session and the sheet stay, so the user can try again.
    // The sheet is asked to close only after the relay took the cancellation.
    if (failure) {
        setError(describe(failure));
        co_return;
    }
    Q_EMIT dismissRequested();
}

// ----- Following the link -----------------------------------------------------------------------

QCoro::Task<void> DeviceLinkView::followLink(CancellationToken token)
{
    if (!session_ || (!creating_ && !verified_)) co_return;
    // The loop works on copies, as endSession and close reset session_ while a request may be
    // waiting.
    const Session session = *session_;
    const bool creating = creating_;
    std::chrono::seconds retry = firstRetry;
    while (!token.isCancelled()) {
        std::exception_ptr failure;
        // Past this point a failure cannot pass by asking again: the packet does not open, it is
        // another account's, or this device refuses to stage it.
        bool final = false;
        try {
            auto sending = session.link.send(creating ? DeviceLink::Action::watch : DeviceLink::Action::receive,
                                             session.configuration, {}, token);
            const DeviceLink::Status status = co_await sending;
            if (creating) {
                if (status.finished == true) {
                    completed_ = true;
                    Q_EMIT changed();
                    co_return;
                }
                // Key and proof result are taken anew from each answer. If a later answer names
                // another key, verified_ falls back to false unless the proof fits that key too.
                peerKey_ = status.key;
                // Only the new device's own proof of the code for exactly that key counts: the
                // relay's "verified" is never taken for it, and a link without a code is never
                // proven here.
                const auto& pairing = session.link.pairing;
                verified_ =
                    pairing && status.key && pairing->verifyAuthenticationProof(status.proof, *status.key, false);
                Q_EMIT changed();
            } else if (status.packet && status.owner) {
                // An answer without packet and owner means the approval is still to come, and the
                // loop polls again. From here on the packet is being used, so a failure ends the
                // session instead of being retried.
                final = true;
                const parlume::secretbox::SecretBytes transfer = session.link.openTransfer(*status.packet, session.key);
                auto staging = directory_.linking().beginDeviceLink(transfer.bytes(), session.link, *status.owner,
                                                                    session.configuration.token);
                co_await staging;
                // Staging may finish after the sheet was closed; the flag must not be set for an
                // opening that is over.
                token.throwIfCancelled();
                staged_ = true;
                Q_EMIT changed();
                auto installing = install();
                co_await installing;
                co_return;
            }
            retry = firstRetry;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Tested before anything else, because cancelling can surface as an exception too: a
            // closed sheet shows no error, and a destroyed view is not touched.
            if (token.isCancelled()) co_return;
            // Status 410 says the link is gone from the relay, so asking again cannot help.
            if (parlume::isRelayStatus(failure, {410})) {
                endSession(expiredText);
                co_return;
            }
            if (final) {
                endSession(describe(failure));
                co_return;
            }
            setError(describe(failure));
            const bool slept = co_await clock_.trySleep(retry, token);
            if (!slept) co_return;
            // Failures in a row wait firstRetry, then 2, 4 and 8 times as long, until longestRetry
            // caps it. One answered request sets the wait back to firstRetry.
            retry = std::min(retry * 2, longestRetry);
            continue;
        }
        const bool slept = co_await clock_.trySleep(pollInterval, token);
        if (!slept) co_return;
    }
}

// ----- The new device ---------------------------------------------------------------------------

QCoro::Task<void> DeviceLinkView::joinNow()
{
    const CancellationToken lifetime = lifetime_.token();
    if (directory_.context().settings()) co_return;
    const std::uint64_t opening = opening_;
    working_ = true;
    error_.reset();
    Q_EMIT changed();
    const QString relay = joinRelay();
    const QString text = input_.trimmed();
    // The address a failure is told against: the link's own relay once it is read.
    QString failedAt = relay;
    std::exception_ptr failure;
    std::optional<Session> joined;
    bool requiresCode = true;
    bool linkVerified = false;
    try {
        // Text without the link scheme is taken as a pairing code, which carries no relay address,
        // so the one from the settings store is used.
        if (!text.startsWith(QLatin1String("parlume://"))) {
            const DevicePairingCode pairing = DevicePairingCode::fromText(text);
            const DeviceIdentity key;
            // The existing device's key is not known yet, so this link is built on the new
            // device's own key just to send the claim. Once the answer brings the other key and
            // its proof, the real link is made from that.
            const DeviceLink provisional = DeviceLink::fromPairing(pairing, relay, key.publicKeyText());
            const parlume::RelayConfiguration configuration = provisional.makeRelayConfiguration();
            auto sending = provisional.send(
                DeviceLink::Action::claimPair, configuration,
                {.key = key.publicKeyText(), .proof = pairing.authenticationProof(key.publicKeyText(), false)},
                lifetime_.token());
            const DeviceLink::Status status = co_await sending;
            if (!status.key || !pairing.verifyAuthenticationProof(status.proof, *status.key, true))
                throw MessagingError(MessagingError::Case::invalidResponse);
            joined = Session{DeviceLink::fromPairing(pairing, relay, *status.key), key, configuration};
        } else {
            const QUrl url(text, QUrl::StrictMode);
            if (!url.isValid()) throw MessagingError(MessagingError::Case::invalidInvitation);
            const DeviceLink link = DeviceLink::fromURL(text);
            failedAt = link.address;
            // The link names its own relay, so that relay is checked before a key is sent to it.
            auto probing = parlume::RelayAvailability::check(link.address, lifetime_.token());
            co_await probing;
            const DeviceIdentity key;
            const parlume::RelayConfiguration configuration = link.makeRelayConfiguration();
            auto sending =
                link.send(DeviceLink::Action::claim, configuration, {.key = key.publicKeyText()}, lifetime_.token());
            const DeviceLink::Status status = co_await sending;
            requiresCode = status.requiresCode == true;
            // Without a code requirement no session is made, and the user is told the link is of
            // the older kind.
            if (requiresCode) joined = Session{link, key, configuration};
            // A link whose code the relay already holds as checked goes straight on.
            linkVerified = status.verified == true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (opening != opening_) co_return;
    working_ = false;
    if (failure) {
        error_ = parlume::isRelayStatus(failure, {410}) ? joinExpiredText : relayErrorMessage(failure, failedAt);
    } else if (!requiresCode) {
        error_ = olderLinkText;
    } else if (joined) {
        // A pairing code proves both sides itself: no six digits follow.
        verified_ = joined->link.pairing.has_value() || linkVerified;
        // A used pairing code is cleared from the field, while the text of a link stays.
        if (joined->link.pairing) input_.clear();
        session_ = std::move(joined);
        // With verified_ already true this starts polling for the packet at once; otherwise
        // polling waits for verifyCodeNow.
        updateFollowing();
    }
    Q_EMIT changed();
}

QCoro::Task<void> DeviceLinkView::joinWithScannedCode(QString code)
{
    if (working_ || session_ || directory_.context().settings()) co_return;
    // joinNow reads its text from the input field, so the scanned code has to be put there first.
    setInput(code);
    auto joining = joinNow();
    co_await joining;
}

QCoro::Task<void> DeviceLinkView::verifyCodeNow()
{
    const CancellationToken lifetime = lifetime_.token();
    // The six-digit test is the one that enables the button, so both agree on what may be sent.
    if (!session_ || !body_->canSubmitCode() || working_ || verified_) co_return;
    const std::uint64_t opening = opening_;
    const Session session = *session_;
    const QString typed = enteredCode_;
    working_ = true;
    error_.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    bool accepted = false;
    try {
        auto sending =
            session.link.send(DeviceLink::Action::verify, session.configuration, {.code = typed}, lifetime_.token());
        const DeviceLink::Status status = co_await sending;
        accepted = status.verified == true;
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (opening != opening_) co_return;
    working_ = false;
    // The field empties after each answer, right or wrong, so that a new attempt starts clean.
    enteredCode_.clear();
    // An expired link drops the session, which brings the code entry back; a wrong code (403)
    // keeps it for another try.
    if (failure && parlume::isRelayStatus(failure, {410})) {
        error_ = linkExpiredText;
        session_.reset();
        input_.clear();
    } else if (failure) {
        error_ = parlume::isRelayStatus(failure, {403}) ? wrongCodeText : describe(failure);
    } else if (!accepted) {
        // An answer that does not accept the code is a wrong code too: the user must know why the
        // field emptied.
        error_ = wrongCodeText;
    } else {
        verified_ = true;
    }
    // Only an accepted code gives the new device something to follow, so this is where its polling
    // starts.
    updateFollowing();
    Q_EMIT changed();
}

QCoro::Task<void> DeviceLinkView::install()
{
    const CancellationToken lifetime = lifetime_.token();
    const std::uint64_t opening = opening_;
    working_ = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        // Finishes what beginDeviceLink staged. It takes the lifetime token, so closing the sheet
        // does not break off an installation.
        auto installing = directory_.linking().resumeDeviceLink(lifetime_.token());
        co_await installing;
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (opening != opening_) co_return;
    working_ = false;
    if (failure) {
        error_ = describe(failure);
    } else {
        // Success is judged by the profile being there afterwards, not just by the call returning.
        // A failure leaves staged_ set.
        completed_ = directory_.context().settings().has_value();
        error_.reset();
    }
    Q_EMIT changed();
}

QCoro::Task<void> DeviceLinkView::readQRPictureNow(QString path)
{
    if (working_ || session_) co_return;
    const std::uint64_t opening = opening_;
    working_ = true;
    Q_EMIT changed();
    // Decoding a photo takes long: it runs away from the window's thread.
    auto reading = QtConcurrent::run(&pairingCodeInPicture, path);
    const std::optional<QString> found = co_await parlume::guarded(lifetime_.token(), std::move(reading));
    if (opening != opening_) co_return;
    // This must be cleared before joining, as joinWithScannedCode returns at once while working_
    // is set.
    working_ = false;
    Q_EMIT changed();
    if (!found) {
        setError(noPairingQRText);
        co_return;
    }
    auto joining = joinWithScannedCode(*found);
    co_await joining;
}

} // namespace zelvo

#include "moc_DeviceLinkView.cpp"
