// Private meeting notes: a call's notes kept on this device, in memory only, each until its own
// lifetime has passed on the continuous clock.

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include <QPointer>

#include <algorithm>

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::ContinuousClock;

QCoro::Task<void> ConversationDirectory::removeMeetingNoteLater(QPointer<ConversationDirectory> directory,
                                                                ContinuousClock& clock,
                                                                ContinuousClock::Duration lifetime, QUuid conversation,
                                                                QUuid note, CancellationToken token)
{
    // Cancelled when the account's offline state is dropped: the notes are gone already.
    const bool due = co_await clock.trySleep(lifetime, token);
    if (due && directory) directory->expireMeetingNote(conversation, note);
}

void ConversationDirectory::addPrivateMeetingNote(const QString& text, const QUuid& conversation,
                                                  parlume::MessageLifetime lifetime)
{
    const std::chrono::seconds duration(static_cast<std::int64_t>(lifetime));
    const PrivateMeetingNote note{QUuid::createUuid(), text, now().addSecs(duration.count())};
    privateMeetingNotes_[conversation].push_back(note);
    Q_EMIT privateMeetingNotesChanged();
    const auto expiry = std::make_shared<CancellationSource>();
    meetingNoteExpiry_[note.id] = expiry;
    removeMeetingNoteLater(QPointer(this), clock_, duration, conversation, note.id, expiry->token());
}

void ConversationDirectory::expireMeetingNote(const QUuid& conversation, const QUuid& note)
{
    meetingNoteExpiry_.erase(note);
    const auto notes = privateMeetingNotes_.find(conversation);
    if (notes == privateMeetingNotes_.end()) return;
    const auto removed = std::erase_if(notes->second, [&](const PrivateMeetingNote& n) { return n.id == note; });
    if (notes->second.empty()) privateMeetingNotes_.erase(notes);
    if (removed > 0) Q_EMIT privateMeetingNotesChanged();
}

} // namespace zelvo
