#pragma once

#include <QByteArray>
#include <QUuid>

#include <functional>
#include <optional>

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/CallSharedNotes/CallNotesEnd.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// Hanging up: leaving the call while it goes on for the others, or, for the administrator of a
// call with more than two people, ending it for everyone, after the shared notes asked what to
// keep of them. A two-person call is ended as a whole (the direct call's own end).
class CallHangUp : public CallVocabulary {
public:
    using Retention = CallNotesEnd::Retention;
    // Posts the notes' HTML document into the call's conversation for `lifetime`.
    using NotesSender = std::function<QCoro::Task<void>(QByteArray html, parlume::MessageLifetime lifetime)>;

    explicit CallHangUp(CallContext& context) : context_(context) {}

    // The hang-up button (`leavingOnly` false) and its menu's "leave only" (true). Does nothing
    // while another call operation or the keeping of the notes runs; returns at once when the
    // notes ask their question, whose answer finishes the hang-up.
    QCoro::Task<void> hangUp(bool leavingOnly);
    // The leave-or-end decision and its relay request; the call is torn down once the relay
    // answered (or at once, for the cases the direct call's end takes).
    QCoro::Task<void> leaveCall(bool leavingOnly);

    // Where the notes can be posted: the call's group, or its contact; none for a guest, a
    // removed or blocked contact, or without a conversation.
    NotesSender makeMeetingNotesSender() const;
    // The notes' end action for the call `callID`: keeps the notes as chosen, then ends the call.
    // Throws CancelledError when the call is no longer that one, or what keeping throws.
    QCoro::Task<void> endAfterNotesChoice(Retention retention, parlume::MessageLifetime lifetime, QUuid callID);
    QCoro::Task<void> keepMeetingNotes(Retention retention, parlume::MessageLifetime lifetime, QUuid callID);
    // The call whose notes were kept already: a second end of it keeps nothing more.
    const std::optional<QUuid>& meetingNotesSavedFor() const { return meetingNotesSavedFor_; }

private:
    bool localAdministrator() const;
    // Tears the call `id` down when the model is still on it.
    void tearDownIfStill(const QUuid& id);

    CallContext& context_;
    std::optional<QUuid> meetingNotesSavedFor_;
};

} // namespace zelvo
