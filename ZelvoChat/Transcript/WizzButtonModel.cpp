/*
 * Sends a wizz at a click and keeps the button unusable while the send is in flight and through
 * the wait after it. trigger() starts runSend(), which ends either with an error text or with
 * setCooling(true), and that starts runCoolDown(). Both coroutines hold a plain pointer to the
 * model, so each checks its cancellation token before touching it again. The canSend() flags
 * change only here, and changed() tells QML to read them again.
 */
#include "ZelvoChat/Transcript/WizzButtonModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Inbox/SoundPreview.h"

namespace zelvo {

WizzButtonModel::WizzButtonModel(parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), played_([] { playSentWizzSound(SoundPreview::shared()); })
{}

WizzButtonModel::~WizzButtonModel()
{
    lifetime_.cancel();
    if (coolDown_) coolDown_->cancel();
}

void WizzButtonModel::setConversation(const QUuid& chat, bool enabled, Send send)
{
    // Taken before the flags move, so that changed() goes out only when the answer differs. An
    // empty `send` counts as not enabled.
    const bool before = canSend();
    send_ = std::move(send);
    enabled_ = enabled && send_;
    const bool moved = chat_ && *chat_ != chat;
    chat_ = chat;
    // A wizz sent in one conversation does not hold back the button of the next.
    if (moved) setCooling(false);
    if (before != canSend()) Q_EMIT changed();
}

void WizzButtonModel::trigger()
{
    if (!canSend()) return;
    // Set before the call: a QCoro task runs at once up to its first wait, so a send that ends
    // immediately has already cleared the flag when trigger() goes on.
    pending_ = true;
    Q_EMIT changed();
    runSend(this, send_, lifetime_.token());
}

void WizzButtonModel::dismissError()
{
    if (!error_) return;
    error_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> WizzButtonModel::runSend(WizzButtonModel* model, Send send, parlume::CancellationToken token)
{
    std::optional<QString> failure;
    try {
        co_await parlume::guarded(token, send());
    } catch (const parlume::CancelledError&) {
        if (token.isCancelled()) co_return; // the button went
        failure = QString();
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QString();
    }
    if (failure) {
        model->error_ = std::move(failure);
    } else {
        // Cooling starts while `pending_` is still true, so canSend() never turns true between the
        // two.
        model->setCooling(true);
        if (model->played_) model->played_();
    }
    model->pending_ = false;
    Q_EMIT model->changed();
}

void WizzButtonModel::setCooling(bool cooling)
{
    if (coolDown_) coolDown_->cancel();
    coolDown_.reset();
    if (cooling_ != cooling) {
        cooling_ = cooling;
        Q_EMIT changed();
    }
    if (!cooling) return;
    coolDown_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    runCoolDown(this, clock_, coolDown_->token());
}

QCoro::Task<void> WizzButtonModel::runCoolDown(WizzButtonModel* model, parlume::ContinuousClock& clock,
                                               parlume::CancellationToken token)
{
    const bool due = co_await clock.trySleep(coolDown, token);
    if (!due || token.isCancelled()) co_return;
    model->coolDown_.reset();
    model->cooling_ = false;
    Q_EMIT model->changed();
}

} // namespace zelvo

#include "moc_WizzButtonModel.cpp"
