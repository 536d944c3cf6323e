#pragma once

// The one shape every composer send of a conversation screen has, direct or group: the identity
// check, the seal, the optimistic preview, the upload of the file, the outbox record, the post and
// the settle, in that order. A screen says what each stage does for it (a group seals in its post,
// keeps no outbox); the order, the timing of the send, its cancellation and the verdict are kept
// here once, so a change to how a send goes through lands on both screens at once.
//
// The verdict: the post answered, or its answer was lost while a poll already brought the stored
// copy of the message, which the relay therefore holds.

#include <QCoroTask>

#include <exception>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

// What one send does at each stage; made for the send and dropped after it, so it may hold the
// state of that send alone. Lives on the GUI thread.
class SendStages {
public:
    virtual ~SendStages() = default;

    // Timed as the send of a file rather than of a text.
    virtual bool sendsFile() const = 0;
    // Throws what refuses the send (a key in doubt) before anything changes: a refusal leaves the
    // screen as it was.
    virtual void checkIdentity() = 0;
    // The send starts: the screen shows that it runs.
    virtual void begin() = 0;
    // The message is made ready to leave: its file prepared, its envelope sealed.
    virtual QCoro::Task<void> seal(parlume::CancellationToken cancellation) = 0;
    // The optimistic copy of a text, shown before the relay answers.
    virtual void showPreview() = 0;
    // The file goes to the relay ahead of the post; nothing where the post carries it.
    virtual QCoro::Task<void> upload(parlume::CancellationToken cancellation);
    // The durable record of the send, on disk before the request leaves; nothing where the
    // screen keeps none.
    virtual QCoro::Task<void> writeOutbox(parlume::CancellationToken cancellation);
    virtual QCoro::Task<void> post(parlume::CancellationToken cancellation) = 0;
    // Whether the stored copy of the message already came in by a poll.
    virtual bool relayHolds() const = 0;
    // The settle: what the screen keeps of an accepted send, and of a failed one.
    virtual void settleAccepted() = 0;
    virtual void settleFailed(std::exception_ptr failure) = 0;
    // Refused by the identity check, before it began.
    virtual void refused(std::exception_ptr failure) = 0;
    // The last step, after the settle, whatever the outcome.
    virtual void end() = 0;
};

// Runs the stages of one send; true when the relay has the message. A failure of any stage ends
// in settleFailed(), never in an exception; only the cancellation of `lifetime` (the screen goes)
// leaves by CancelledError, before the settle.
QCoro::Task<bool> runSend(SendStages& stages, parlume::ContinuousClock& clock, parlume::CancellationToken lifetime);

} // namespace zelvo
