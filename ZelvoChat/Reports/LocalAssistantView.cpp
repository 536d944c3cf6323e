/*
 * Takes a question from a prompt field, sends it to the assistant client and keeps either the
 * answer or an error text. submitNow() goes ahead only when canAsk() allows it, clears the
 * previous result, and raises asking_ so that no second question starts during the wait. The
 * prompt itself is left in place.
 */
#include "ZelvoChat/Reports/LocalAssistantView.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

using parlume::LocalAssistantClient;
using parlume::MessagingError;

LocalAssistantView::LocalAssistantView(LocalAssistantClient client, QObject* parent)
    : QObject(parent), client_(std::move(client))
{}

LocalAssistantView::~LocalAssistantView()
{
    lifetime_.cancel();
}

void LocalAssistantView::setPrompt(const QString& prompt)
{
    // Without this return, a binding that writes back the value it was just told of would cause
    // another signal.
    if (prompt == prompt_) return;
    prompt_ = prompt;
    Q_EMIT changed();
}

bool LocalAssistantView::tooLong() const
{
    // A prompt exactly at the limit is still accepted.
    return LocalAssistantClient::promptLength(prompt_) > LocalAssistantClient::maximumPromptBytes;
}

bool LocalAssistantView::canAsk() const
{
    return !asking_ && LocalAssistantClient::promptLength(prompt_) > 0 && !tooLong();
}

QString LocalAssistantView::errorText(const std::exception_ptr& failure)
{
    // Rethrowing is how the stored exception's type is found; anything but a MessagingError falls
    // through to the general text.
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        // The account's allow-list refusal reads as the bare 403 does.
        if (error.isRelayStatus(403) || error.is(MessagingError::Case::accountIPDenied))
            return QStringLiteral("Ce réseau n’est pas autorisé pour ton compte.");
        if (error.isRelayStatus(429)) return QStringLiteral("L’assistant est occupé. Réessaie dans quelques secondes.");
    } catch (...) {
    }
    return QStringLiteral("L’assistant est indisponible pour le moment.");
}

QCoro::Task<void> LocalAssistantView::submitNow()
{
    if (!canAsk()) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    answer_.clear();
    error_.clear();
    asking_ = true;
    Q_EMIT changed();
    std::exception_ptr failed;
    // Kept local until the cancellation check below, since the view may be gone when the wait
    // ends.
    QString answer;
    try {
        auto asking = client_.ask(prompt_, lifetime);
        answer = co_await std::move(asking);
    } catch (...) {
        failed = std::current_exception();
    }
    // A sheet gone drops what came.
    lifetime.throwIfCancelled();
    asking_ = false;
    if (failed)
        error_ = errorText(failed);
    else
        answer_ = answer;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_LocalAssistantView.cpp"
