// The inbox previews of the offline history: the last stored message of every conversation, and
// the last earlier one that shows text when the last one does not.

#include "ZelvoChat/Conversation/OfflineHistory.h"

#include "ParlumeCore/Messages/UnicodeText.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <functional>

namespace zelvo {

using namespace parlume;

// A thread read for its preview that may also go into the warm cache. The revision is the one
// current when the thread was read, so refillWarmCache() can tell whether the copy still matches
// what is stored.
struct OfflineHistory::PreviewCandidate {
    QUuid id;
    std::int64_t sentAt = 0;
    SharedThread thread;
    QUuid revision;
};

namespace {

// The last text the author gave the message by an edit.
std::optional<QString> lastEdit(const OfflineHistory::Thread& thread, const ConversationMessage& message)
{
    // Only edits filed under the message's own author count. An edit to an empty text is returned
    // as an empty string, not as none, so it still replaces the original text in showsText().
    const auto decorations = thread.decorations.find(message.id);
    if (decorations == thread.decorations.end()) return std::nullopt;
    const auto& history = decorations->second.editHistory;
    const auto edits = history.find(message.author);
    if (edits == history.end() || edits->second.empty()) return std::nullopt;
    return edits->second.back();
}

// Whether anything is left to show once inline stickers and surrounding white space are gone.
bool showsText(const OfflineHistory::Thread& thread, const ConversationMessage& message)
{
    const QString text = lastEdit(thread, message).value_or(message.content.text);
    return !unicode::trimmed(InlineSticker::strippingStickers(text)).isEmpty();
}

} // namespace

void OfflineHistory::previewOne(const QUuid& id, const QDateTime& now, std::map<QUuid, InboxPreview>& previews,
                                std::vector<PreviewCandidate>& candidates, ThreadRead* read)
{
    // Every early return leaves the conversation without a preview. A failed load and an absent
    // thread both end up as a null pointer here.
    if (revokedGroups_.contains(id)) return;
    const SharedThread thread = tryLoadThread(id, 0, false, now, "Loading a thread to preview", read).value_or(nullptr);
    if (!thread || thread->rows.empty()) return;

    // Rows are keyed by message ID, so their order in the map says nothing about time and the
    // whole map is walked for the highest sequence. On equal sequences the first one met stays.
    const ConversationMessage* last = nullptr;
    for (const auto& [messageID, row] : thread->rows) {
        if (!last || row.message.sequence > last->sequence) last = &row.message;
    }
    InboxPreview preview{*last, lastEdit(*thread, *last), std::nullopt, std::nullopt};
    if (last->content.isWizz() || !showsText(*thread, *last)) {
        const ConversationMessage* earlier = nullptr;
        for (const auto& [messageID, row] : thread->rows) {
            const ConversationMessage& message = row.message;
            // Keeps the highest sequence below the last message's. With 4 "hi", 6 "ok", 7 a wizz
            // and 9 a lone sticker, the last is 9 and the earlier one is 6. The sequence tests
            // come first so that text is examined only for rows that could still win.
            if (message.sequence >= last->sequence || (earlier && message.sequence <= earlier->sequence)) continue;
            if (!message.content.isWizz() && showsText(*thread, message)) earlier = &message;
        }
        if (earlier) {
            preview.earlierText = *earlier;
            preview.earlierEdit = lastEdit(*thread, *earlier);
        }
    }
    previews.insert_or_assign(id, std::move(preview));

    // Without a send date the thread cannot be ranked against the others, so it keeps its preview
    // but is no candidate.
    if (!last->sentAt) return;
    candidates.push_back({id, *last->sentAt, thread, currentRevision(id)});
    // Oldest first, so the front is the one to drop. With a limit of 3 and dates 10, 20 and 30,
    // adding 25 drops 10.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PreviewCandidate& a, const PreviewCandidate& b) { return a.sentAt < b.sentAt; });
    if (candidates.size() > warmLimit) candidates.erase(candidates.begin());
}

void OfflineHistory::refillWarmCache(const std::vector<PreviewCandidate>& candidates)
{
    // Also keeps the unsigned subtraction below from wrapping around.
    if (warmOrder_.size() >= warmLimit) return;
    const std::size_t free = warmLimit - warmOrder_.size();
    // Only copies that no other request changed or removed since they were read.
    std::vector<const PreviewCandidate*> eligible;
    for (const PreviewCandidate& candidate : candidates) {
        if (warmThreads_.contains(candidate.id)) continue;
        const auto revision = threadRevisions_.find(candidate.id);
        if (revision != threadRevisions_.end() && revision->second == candidate.revision)
            eligible.push_back(&candidate);
    }
    // The candidates come sorted by date, so the tail holds the newest. With 5 eligible and 2
    // places free, first is 3 and the threads at 3 and 4 are kept.
    const std::size_t first = eligible.size() > free ? eligible.size() - free : 0;
    for (std::size_t i = first; i < eligible.size(); ++i)
        keepWarm(eligible[i]->thread, eligible[i]->id);
}

QCoro::Task<std::map<QUuid, OfflineHistory::InboxPreview>> OfflineHistory::inboxPreviews(CancellationToken cancellation)
{
    // Holds the history alive across the suspensions below, as the lambdas use `this`.
    const auto self = shared_from_this();
    const std::optional<std::vector<QUuid>> ids =
        co_await perform([this](const QDateTime&) -> std::optional<std::vector<QUuid>> {
            if (invalidated_) return std::nullopt;
            return listStoredThreads();
        });
    if (!ids) co_return {};

    std::map<QUuid, InboxPreview> previews;
    std::vector<PreviewCandidate> candidates;
    for (std::size_t first = 0; first < ids->size(); first += previewBatch) {
        const std::size_t end = std::min(first + previewBatch, ids->size());
        // A few conversations a turn on the executor, so other requests go between two batches.
        // Their records are read and opened side by side; the previews are then made in order.
        const bool goOn = co_await perform([&](const QDateTime& now) {
            // Tested again in each batch, since either may change while other requests run.
            // Stopping here discards the previews already made, and the caller gets an empty map.
            if (invalidated_ || cancellation.isCancelled()) return false;
            std::vector<QUuid> cold;
            for (std::size_t i = first; i < end; ++i) {
                const QUuid& id = (*ids)[i];
                if (!revokedGroups_.contains(id) && !warmThreads_.contains(id)) cold.push_back(id);
            }
            // readThread() runs on several pool threads at once while this turn blocks, so it must
            // not change the history's state.
            std::function<ThreadRead(const QUuid&)> read = [this](const QUuid& id) { return readThread(id); };
            std::vector<ThreadRead> reads = QtConcurrent::blockingMapped<std::vector<ThreadRead>>(cold, read);
            std::size_t next = 0;
            for (std::size_t i = first; i < end; ++i) {
                const QUuid& id = (*ids)[i];
                // `cold` is a subsequence of the batch and the reads come back in its order, so
                // one index pairs them. For A, B, C with B warm, A takes reads[0], B gets null and
                // C takes reads[1].
                ThreadRead* own = next < cold.size() && cold[next] == id ? &reads[next++] : nullptr;
                previewOne(id, now, previews, candidates, own);
            }
            // Only after the last batch do the candidates hold the newest threads of the whole
            // list.
            if (end == ids->size()) refillWarmCache(candidates);
            return true;
        });
        if (!goOn) co_return {};
    }
    co_return previews;
}

} // namespace zelvo
