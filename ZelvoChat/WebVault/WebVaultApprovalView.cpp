/*
 * Takes the approval of a browser through two steps: check() matches the typed code to one of the
 * account's devices and fills confirmation_, then grant() asks for the owner's presence, loads the
 * vault key and sends the approval. Both run inside runOperation(), which admits one at a time and
 * turns a failure into error_. Opening and closing go through restart(), which cancels the current
 * operation_ and clears the sheet, so a late result is dropped. The view learns of new state
 * through changed().
 */
#include "ZelvoChat/WebVault/WebVaultApprovalView.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Platform/SecretStore.h"
#include "ZelvoChat/WebVault/OwnerPresence.h"
#include "ZelvoChat/WebVault/WebVaultKeychain.h"

namespace zelvo {

namespace {

using parlume::WebVaultApproval;

// Errors with a text of their own are shown as they are; the rest is worded by
// relayErrorMessage(), the one place where the address is used.
QString approvalFailureText(const std::exception_ptr& failure, const QString& address)
{
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::WebVaultApprovalError& e) {
        return e.description();
    } catch (const OwnerPresenceError& e) {
        return e.description();
    } catch (const SecretStoreError& e) {
        return e.description();
    } catch (...) {
        return relayErrorMessage(failure, address);
    }
}

} // namespace

WebVaultApprovalView::WebVaultApprovalView(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    if (!environment_.presence) {
        // ownPresence_ owns the default object and environment_.presence merely points to it; a
        // presence given by the caller stays the caller's.
        ownPresence_ = std::make_unique<PolkitOwnerPresence>();
        environment_.presence = ownPresence_.get();
    }
    if (!environment_.currentDate) environment_.currentDate = [] { return QDateTime::currentDateTimeUtc(); };
}

WebVaultApprovalView::~WebVaultApprovalView()
{
    lifetime_.cancel();
    operation_.cancel();
}

parlume::RelayConfiguration WebVaultApprovalView::configuration() const
{
    // Read afresh by check() and grant(). Missing settings throw, which runOperation() turns into
    // the sheet's error.
    const auto& settings = environment_.directory->context().settings();
    if (!settings) throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
    return settings->relayConfiguration();
}

QDateTime WebVaultApprovalView::now() const
{
    return environment_.currentDate();
}

void WebVaultApprovalView::setCode(const QString& code)
{
    if (code == code_) return;
    code_ = code;
    Q_EMIT changed();
}

void WebVaultApprovalView::open(const QString& origin)
{
    restart(true, origin);
}

void WebVaultApprovalView::close()
{
    restart(false, std::nullopt);
}

void WebVaultApprovalView::restart(bool showing, std::optional<QString> origin)
{
    // What ran for the sheet before ends, unseen.
    operation_.cancel();
    // A cancelled source stays cancelled, so the next operation needs a new one.
    operation_ = parlume::CancellationSource(lifetime_.token());
    showing_ = showing;
    origin_ = std::move(origin);
    code_.clear();
    confirmation_.reset();
    // Cleared here because the cancelled operation returns early and does not reset it; otherwise
    // the reopened sheet would refuse to run anything.
    running_ = false;
    approved_ = false;
    error_.clear();
    Q_EMIT changed();
}

void WebVaultApprovalView::verifyCode()
{
    parlume::detach(verifyCodeNow());
}

QCoro::Task<void> WebVaultApprovalView::verifyCodeNow()
{
    co_await runOperation([this](parlume::CancellationToken token) { return check(std::move(token)); });
}

void WebVaultApprovalView::authorize()
{
    parlume::detach(authorizeNow());
}

QCoro::Task<void> WebVaultApprovalView::authorizeNow()
{
    if (!confirmation_) co_return;
    // restart() may clear confirmation_ while the grant waits, so the grant works on its own copy.
    Confirmation confirmation = *confirmation_;
    co_await runOperation(
        [this, confirmation](parlume::CancellationToken token) { return grant(confirmation, std::move(token)); });
}

void WebVaultApprovalView::returnToCode()
{
    // Going back during a running operation would remove the confirmation it is working from.
    if (running_) return;
    confirmation_.reset();
    error_.clear();
    Q_EMIT changed();
}

QCoro::Task<void> WebVaultApprovalView::runOperation(std::function<QCoro::Task<void>(parlume::CancellationToken)> work)
{
    // An empty origin_ means the sheet is closed. check() dereferences origin_ on the strength of
    // this test.
    if (running_ || !origin_) co_return;
    // Set before the first suspension, so a second click finds it true and does nothing.
    running_ = true;
    error_.clear();
    Q_EMIT changed();
    // Taken now, since restart() replaces operation_ and its token would then be that of the next
    // sheet.
    const parlume::CancellationToken token = operation_.token();
    QString address;
    if (const auto& settings = environment_.directory->context().settings())
        address = settings->relayConfiguration().address;
    std::exception_ptr failure;
    try {
        co_await work(token);
    } catch (...) {
        // The failure is kept until after the cancellation check, so an error from a closed sheet
        // does not appear in the one opened next.
        failure = std::current_exception();
    }
    // Closed or gone meanwhile: whatever the sheet shows now is no longer this operation's.
    if (token.isCancelled() || lifetime_.isCancelled()) co_return;
    running_ = false;
    if (failure) error_ = approvalFailureText(failure, address);
    Q_EMIT changed();
}

QCoro::Task<void> WebVaultApprovalView::check(parlume::CancellationToken token)
{
    const parlume::RelayConfiguration relay = configuration();
    // Built from the code and origin before the first co_await, so typing during the request does
    // not change what is checked.
    WebVaultApproval approval(code_, *origin_, relay, now());
    const std::vector<parlume::AccountDevice> devices = co_await parlume::AccountDevicesClient{relay}.report(
        parlume::AccountDevicesClient::platform, std::nullopt, token);
    token.throwIfCancelled();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const parlume::AccountDevice& device) {
        return parlume::webVaultInstallation(device) == approval.installation();
    });
    if (found == devices.end())
        throw parlume::WebVaultApprovalError(parlume::WebVaultApprovalError::Case::unknownBrowser);
    // The user's own name for the device wins: a customName of "Work" with a name of "Browser"
    // gives "Work". With neither set, unnamedBrowser is used.
    const QString name = found->customName.value_or(found->name.value_or(unnamedBrowser));
    confirmation_ = Confirmation{std::move(approval), name};
    // Reached on success alone, so after a failed check the typed code is still there to correct.
    code_.clear();
}

QCoro::Task<void> WebVaultApprovalView::grant(Confirmation confirmation, parlume::CancellationToken token)
{
    const parlume::RelayConfiguration relay = configuration();
    const QUuid account = QUuid::fromString(relay.deviceID);
    // QUuid::fromString gives a null id for malformed text. This and the identity are checked
    // before the prompt, so the owner is not asked for a password in vain.
    if (account.isNull()) throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
    const auto& identity = environment_.directory->context().identity();
    if (!identity) throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
    // A copy, because the context's identity could change during the waits below.
    const parlume::DeviceIdentity sender = *identity;
    // Must stay ahead of the key: confirm() throws unless the owner agreed, and then the key is
    // not even loaded.
    co_await environment_.presence->confirm(presenceReason, token);
    token.throwIfCancelled();
    // The store's own time limit bounds this wait; the key is wiped however the scope ends.
    ScopedSecret key{co_await parlume::guarded(
        token, WebVaultKeychain(*environment_.secrets).loadOrCreate(account, confirmation.approval.installation()))};
    // The time is read again because the prompt can stay open for minutes after check() built the
    // approval.
    co_await confirmation.approval.approve(key.bytes, sender, relay, now(), token);
    // Set once approve() has returned without throwing; runOperation() then emits changed().
    approved_ = true;
}

} // namespace zelvo
