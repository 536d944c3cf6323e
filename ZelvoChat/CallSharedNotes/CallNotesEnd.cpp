/*
 * Carries one question from the hang-up to the user's answer. request() stores the question with
 * its action, finish() runs that action as a coroutine, and the outcome either clears the question
 * or leaves it with an error for another try. keeping_ marks the time in between: it turns away a
 * second finish() and a dismiss(), while clear() goes through regardless.
 */
#include "ZelvoChat/CallSharedNotes/CallNotesEnd.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QPointer>

namespace zelvo {

bool CallNotesEnd::request(bool encountered, bool canSave, bool canShare, Action action)
{
    if (!encountered) return false;
    if (pending_) return true;
    action_ = std::move(action);
    error_.reset();
    pending_ = Request{QUuid::createUuid(), canSave, canShare};
    Q_EMIT changed();
    return true;
}

// The request comes by value because it is compared again after the suspension, when pending_ may
// hold something else.
QCoro::Task<void> CallNotesEnd::finish(Request request, Retention retention, parlume::MessageLifetime lifetime)
{
    if (keeping_ || pending_ != request || !action_) co_return;
    const bool allowed = retention == Retention::discard || (retention == Retention::personal && request.canSave) ||
                         (retention == Retention::conversation && request.canShare);
    if (!allowed) co_return;
    keeping_ = true;
    error_.reset();
    Q_EMIT changed();
    // The action may end the call, whose teardown clears this question: it is held here.
    const Action action = action_;
    // The action can outlast this object, so no member may be touched after the await until this
    // pointer is checked.
    QPointer<CallNotesEnd> self(this);
    std::optional<QString> failure;
    try {
        auto running = action(retention, lifetime);
        co_await std::move(running);
    } catch (const parlume::CancelledError&) {
        failure = parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration).description();
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (...) {
        failure = parlume::MessagingError(parlume::MessagingError::Case::invalidResponse).description();
    }
    if (!self) co_return;
    // If clear() ran meanwhile and another question was raised, its fresh id differs and it keeps
    // its own action.
    if (!failure && pending_ == request) {
        pending_.reset();
        action_ = nullptr;
    }
    error_ = failure;
    keeping_ = false;
    Q_EMIT changed();
}

void CallNotesEnd::dismiss()
{
    if (keeping_ || !pending_) return;
    pending_.reset();
    error_.reset();
    action_ = nullptr;
    Q_EMIT changed();
}

void CallNotesEnd::clear()
{
    if (!pending_ && !error_ && !action_) return;
    pending_.reset();
    error_.reset();
    action_ = nullptr;
    Q_EMIT changed();
}

} // namespace zelvo
