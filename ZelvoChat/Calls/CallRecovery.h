#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <chrono>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// What happens when the call's media room is lost: the media server putting this device out of
// the call ends it here at once; any other loss keeps the call and rebuilds its media connection
// with the room access that connected it, trying again after growing pauses for a bounded time.
// After the last try the call stays current without a room and the window offers to join again.
//
// Everything runs on the main thread; after each wait the recovery checks that its call is still
// the model's, that no newer recovery replaced it and that its task was not cancelled.
class CallRecovery : public CallVocabulary {
public:
    explicit CallRecovery(CallContext& context) : context_(context) {}

    static inline const QString gaveUpText =
        QStringLiteral("Reconnexion impossible. Tu peux réessayer depuis cette fenêtre.");
    // The whole recovery, from its start, and the pause before each of its attempts.
    static constexpr std::chrono::seconds deadline{55};
    static constexpr std::chrono::seconds pauses[] = {
        std::chrono::seconds(0), std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
        std::chrono::seconds(6), std::chrono::seconds(8), std::chrono::seconds(8)};

    // `room` was lost for `why`; a room that is not the call's current one changes nothing.
    void handleRoomDisconnect(const MediaRoom* room, MediaRoomEnd why);
    // Marks recovery `id` over, when it is still the current one.
    void finishRecovery(const QUuid& id);

private:
    enum class Attempt {
        stop,
        next,
    };
    QCoro::Task<void> recover(QUuid callID, QUuid recoveryID, QByteArray callKey, RoomAccessRequest access,
                              parlume::CancellationToken token);
    QCoro::Task<Attempt> attempt(std::chrono::seconds pause, QUuid callID, QUuid recoveryID, QByteArray callKey,
                                 RoomAccessRequest access, parlume::CancellationToken token);
    // What a failed attempt means: stop, or try again after the next pause.
    Attempt afterFailure(std::exception_ptr failure, const QUuid& callID, const parlume::CancellationToken& token);
    bool stands(const QUuid& callID) const { return context_.activeCallID() == callID; }
    bool current(const QUuid& recoveryID) const { return context_.recoveryID == recoveryID; }

    CallContext& context_;
};

} // namespace zelvo
