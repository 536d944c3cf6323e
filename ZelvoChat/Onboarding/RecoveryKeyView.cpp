/*
 * Holds the state of the recovery key sheet and runs its slow work as coroutines: reading the kept
 * key, saving a key with the relay and clearing the clipboard after a copy. Generating a key and
 * refreshing the backup both end in save(), and working_ lets one save run at a time. After their
 * wait, the read, the save and the clear consult a lifetime token before they touch a member,
 * since the view may be gone by then.
 */
#include "ZelvoChat/Onboarding/RecoveryKeyView.h"

#include <QClipboard>
#include <QGuiApplication>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Platform/SecretClipboard.h"

namespace zelvo {

RecoveryKeyView::RecoveryKeyView(ConversationDirectory& directory, parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), directory_(directory), clock_(clock)
{}

RecoveryKeyView::~RecoveryKeyView()
{
    clipboardClear_.cancel();
    // Suspended coroutines hold their own copy of this token, so they learn of the destruction
    // without reading the destroyed view.
    lifetime_.cancel();
}

QString RecoveryKeyView::keyText() const
{
    // key_ holds a key even before a save has succeeded, so saved_ decides whether its text is
    // given out.
    return saved_ ? key_.text() : QString();
}

void RecoveryKeyView::setConfirmsReplacement(bool shown)
{
    if (confirmsReplacement_ == shown) return;
    confirmsReplacement_ = shown;
    Q_EMIT changed();
}

void RecoveryKeyView::setError(std::optional<QString> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void RecoveryKeyView::open()
{
    // A save still running goes on; the sheet shows it until it ends.
    if (!working_) {
        key_ = parlume::AccountRecoveryKey();
        saved_ = false;
        notKept_ = false;
        error_.reset();
        confirmsReplacement_ = false;
        Q_EMIT changed();
    }
    parlume::detach(loadStoredKey());
}

QCoro::Task<void> RecoveryKeyView::loadStoredKey()
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::optional<parlume::AccountRecoveryKey> stored;
    std::exception_ptr failure;
    try {
        auto reading = directory_.linking().storedRecoveryKey();
        stored = co_await reading;
    } catch (...) {
        // Kept until the lifetime check has passed: reporting it from here would write to a view
        // that may no longer exist.
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    // A save begun during the read owns key_. Putting the stored key in its place would make the
    // comparison at the end of save() fail, and the key just saved would not be shown.
    if (working_) co_return;
    if (failure) {
        setError(relayErrorMessage(failure, QString()));
        co_return;
    }
    if (!stored) co_return;
    key_ = *stored;
    saved_ = true;
    notKept_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> RecoveryKeyView::save(bool replacing)
{
    if (working_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    working_ = true;
    error_.reset();
    Q_EMIT changed();
    // The result is applied only if key_ still equals this copy, so a success is not credited to a
    // different key.
    const parlume::AccountRecoveryKey key = key_;
    std::exception_ptr failure;
    DeviceLinking::RecoveryKeyKept kept = DeviceLinking::RecoveryKeyKept::kept;
    try {
        auto saving = directory_.linking().createRecoveryKey(key, replacing);
        kept = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    working_ = false;
    if (failure) {
        const QString address =
            directory_.context().settings() ? directory_.context().settings()->relayConfiguration().address : QString();
        // HTTP 409 is a conflict and gets its own text. A failure leaves saved_ as it was: after a
        // failed refresh the key stays shown, after a failed generation the new one stays hidden.
        error_ = parlume::isRelayStatus(failure, {409}) ? replacedElsewhereText : relayErrorMessage(failure, address);
    } else if (key_ == key) {
        saved_ = true;
        notKept_ = kept == DeviceLinking::RecoveryKeyKept::notKept;
    }
    Q_EMIT changed();
}

void RecoveryKeyView::generateNewKey()
{
    parlume::detach(generateNewKeyNow());
}

QCoro::Task<void> RecoveryKeyView::generateNewKeyNow()
{
    // Done before the working_ check, so the confirmation closes even when a running save makes
    // this call do nothing else.
    setConfirmsReplacement(false);
    if (working_) co_return;
    key_ = parlume::AccountRecoveryKey();
    // Must fall together with the new key, or keyText() would show a key that has not been saved
    // yet.
    saved_ = false;
    notKept_ = false;
    Q_EMIT changed();
    auto saving = save(true);
    co_await saving;
}

void RecoveryKeyView::refreshBackup()
{
    parlume::detach(save(false));
}

void RecoveryKeyView::copyKey()
{
    if (!saved_) return;
    const QString text = key_.text();
    copySecretText(text);
    // Without this, a key copied at 0 s and again at 50 s would be cleared at 60 s, only 10 s
    // after the second copy, because the text still matches. The new source gives the next sleep a
    // token that is not already cancelled.
    clipboardClear_.cancel();
    clipboardClear_ = parlume::CancellationSource();
    parlume::detach(clearClipboardLater(text));
}

QCoro::Task<void> RecoveryKeyView::clearClipboardLater(QString copied)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    const bool due = co_await clock_.trySleep(clipboardLifetime, clipboardClear_.token());
    if (!due || lifetime.isCancelled()) co_return;
    // Only the key goes: something the user copied since stays.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->text() == copied) clipboard->clear();
}

} // namespace zelvo

#include "moc_RecoveryKeyView.cpp"
