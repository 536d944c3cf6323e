#include "ZelvoChat/Directory/PrivateMeetingNotes.h"

#include "ZelvoChat/Directory/DirectoryContext.h"

#include <algorithm>

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::ContinuousClock;

PrivateMeetingNotes::PrivateMeetingNotes(DirectoryContext& context, QObject* parent)
    : QObject(parent), context_(context)
{}

QCoro::Task<void> PrivateMeetingNotes::removeMeetingNoteLater(ContinuousClock::Duration duration, QUuid conversation,
                                                              QUuid note, CancellationToken token)
{
    // Cancelled when the account's offline state is dropped (the notes are gone already) or with
    // the object; a sleep that ended just as it went counts as cancelled.
    token = CancellationToken::combined(token, lifetime_.token());
    const bool due = co_await context_.clock().trySleep(duration, token);
    if (due && !token.isCancelled()) expireMeetingNote(conversation, note);
}

void PrivateMeetingNotes::addPrivateMeetingNote(const QString& text, const QUuid& conversation,
                                                parlume::MessageLifetime lifetime)
{
    const std::chrono::seconds duration(static_cast<std::int64_t>(lifetime));
    const PrivateMeetingNote note{QUuid::createUuid(), text, context_.now().addSecs(duration.count())};
    notes_[conversation].push_back(note);
    Q_EMIT privateMeetingNotesChanged();
    const auto expiry = std::make_shared<CancellationSource>();
    expiry_[note.id] = expiry;
    removeMeetingNoteLater(duration, conversation, note.id, expiry->token());
}

void PrivateMeetingNotes::expireMeetingNote(const QUuid& conversation, const QUuid& note)
{
    expiry_.erase(note);
    const auto notes = notes_.find(conversation);
    if (notes == notes_.end()) return;
    const auto removed = std::erase_if(notes->second, [&](const PrivateMeetingNote& n) { return n.id == note; });
    if (notes->second.empty()) notes_.erase(notes);
    if (removed > 0) Q_EMIT privateMeetingNotesChanged();
}

void PrivateMeetingNotes::clear()
{
    for (const auto& [note, expiry] : expiry_)
        expiry->cancel();
    expiry_.clear();
    if (!notes_.empty()) {
        notes_.clear();
        Q_EMIT privateMeetingNotesChanged();
    }
}

} // namespace zelvo

#include "moc_PrivateMeetingNotes.cpp"
