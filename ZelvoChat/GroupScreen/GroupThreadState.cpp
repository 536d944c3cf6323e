/*
 * Holds the state of one group thread: rows by id, their decorations, the cursors reached, and the
 * queues of deliveries and archive writes still to do. Relay pages come in through the apply
 * functions and archived rows through restore, while purge, expiry and revoke take content out.
 * Ids in unavailableMessages are refused by the functions that add rows or decorations. Changes to
 * rows raise messageRevision and changes to visits raise visitsRevision. Times, where needed, are
 * passed in by the caller.
 */
#include "ZelvoChat/GroupScreen/GroupThreadState.h"

#include <algorithm>

namespace zelvo {

// A message that may not show is erased rather than ignored, so a newer copy without a row, or
// already expired, takes the held one down. The revision rises in both cases, even if nothing was
// held.
void GroupThreadState::applyGroupMessage(const parlume::GroupMessage& message, const std::optional<Row>& row,
                                         std::int64_t removedThrough, const QDateTime& now)
{
    // Both limits are exclusive: with removedThrough at 40, message 40 is hidden and 41 shows, and
    // a message expiring exactly at `now` is gone.
    const bool shows = !unavailableMessages.contains(message.id) && message.sequence > removedThrough && row &&
                       (!row->message.expiresAt || *row->message.expiresAt > now);
    if (shows) {
        // Read before the assignment below, after which every message would look held and no
        // delivery would be queued. A repeated copy of a held message queues nothing.
        const bool held = messages.contains(message.id);
        messages[message.id] = *row;
        if (!row->message.outgoing && !held) pendingDelivery.insert(row->message.sequence);
    } else {
        messages.erase(message.id);
        // While the message still has its packet, its decorations stay even though the row is
        // hidden.
        if (!message.packet) decorations.erase(message.id);
    }
    ++messageRevision;
}

// Merges an archived thread under the live state, and returns whether a row was added. The cursors
// may move even when none was.
bool GroupThreadState::restore(const OfflineHistoryThread& thread, std::int64_t removedThrough, const QDateTime& now)
{
    bool added = false;
    for (const auto& [id, row] : thread.rows) {
        // The live copy is newer than any stored one.
        if (messages.contains(id) || unavailableMessages.contains(id)) continue;
        if (row.message.sequence <= removedThrough) continue;
        if (row.message.expiresAt && *row.message.expiresAt <= now) continue;
        messages.emplace(id, row);
        added = true;
    }
    // Runs after the rows, so that those just restored get their decorations too. try_emplace
    // leaves a live decoration as it is.
    for (const auto& [id, decoration] : thread.decorations)
        if (messages.contains(id)) decorations.try_emplace(id, decoration);
    // Cursors only go forward here: a stored 90 against a live 120 leaves 120.
    sequence = std::max(sequence, thread.sequence);
    changed = std::max(changed, thread.changed);
    extraCursor = std::max(extraCursor, thread.extraCursor);
    if (added) ++messageRevision;
    return added;
}

void GroupThreadState::applyReceipts(const std::vector<parlume::GroupReceipt>& receipts)
{
    for (const parlume::GroupReceipt& receipt : receipts) {
        // Counts for a receipt with neither flag as well, so the serial moves past it.
        receiptSerial = std::max(receiptSerial, receipt.serial);
        if (receipt.read.value_or(false)) {
            read.insert(receipt.sequence);
            // Reading implies delivery, so a read receipt fills both sets.
            delivered.insert(receipt.sequence);
        } else if (receipt.received.value_or(false)) {
            delivered.insert(receipt.sequence);
        }
    }
}

// `texts` runs parallel to `extras`: texts[i] belongs to extras[i], and an extra with no text is
// skipped.
void GroupThreadState::applyExtras(const std::vector<parlume::MessageExtra>& extras,
                                   const std::vector<std::optional<QString>>& texts)
{
    bool changedAny = false;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        // Moves before the skip below, so a skipped extra does not hold the cursor back. Extras 7,
        // 8 and 9 with a text for 7 alone leave the cursor at 9 or higher and apply one
        // decoration.
        extraCursor = std::max(extraCursor, extras[i].sequence);
        if (i >= texts.size() || !texts[i] || unavailableMessages.contains(extras[i].message)) continue;
        decorations[extras[i].message].apply(extras[i], *texts[i]);
        changedAny = true;
    }
    if (changedAny) ++messageRevision;
}

void GroupThreadState::purge(const std::set<QUuid>& ids)
{
    bool removed = false;
    for (const QUuid& id : ids) {
        // Remembered even when no row is held, so that a later page, archive or extra cannot bring
        // the message back.
        unavailableMessages.insert(id);
        if (const auto held = messages.find(id); held != messages.end()) {
            // Gone before its delivery was reported: nothing is reported for it any more.
            pendingDelivery.erase(held->second.message.sequence);
            messages.erase(held);
            removed = true;
        }
        decorations.erase(id);
        // Nor is it written to the archive, where the next opening would find it again.
        pendingHistoryRows.erase(id);
        pendingHistoryChanges.erase(id);
    }
    if (removed) ++messageRevision;
}

// Moves the thread's start past the removed part. A cursor already further on stays there, and
// visits up to and including the mark are dropped.
void GroupThreadState::startAt(std::int64_t removedThrough)
{
    sequence = std::max(sequence, removedThrough);
    hippieCursor = std::max(hippieCursor, removedThrough);
    std::erase_if(hippieVisits, [&](const parlume::HippieVisit& v) { return v.sequence <= removedThrough; });
    ++visitsRevision;
}

bool GroupThreadState::expireVisits(const QDateTime& now)
{
    const std::int64_t seconds = now.toSecsSinceEpoch();
    // Visits carry their expiry in whole epoch seconds, hence the conversion above. One without an
    // expiry stays.
    const auto gone = std::erase_if(
        hippieVisits, [&](const parlume::HippieVisit& v) { return v.expiresAt && *v.expiresAt <= seconds; });
    if (gone) ++visitsRevision;
    return gone > 0;
}

void GroupThreadState::applyVisits(const std::vector<parlume::HippieVisit>& visits)
{
    if (visits.empty()) return;
    // Takes the last visit as the furthest, so the list must come in ascending order. Visits are
    // appended without a duplicate check, so each page is to be applied once.
    hippieCursor = visits.back().sequence;
    hippieVisits.insert(hippieVisits.end(), visits.begin(), visits.end());
    ++visitsRevision;
}

bool GroupThreadState::applyCall(const std::optional<parlume::GroupCall>& call)
{
    const auto idOf = [](const std::optional<parlume::GroupCall>& c) {
        return c ? std::optional(c->id) : std::nullopt;
    };
    // Only ids are compared: a call with the same id but other details does not replace the held
    // one, and two absent calls count as equal.
    if (idOf(call) == idOf(groupCall)) return false;
    groupCall = call;
    return true;
}

bool GroupThreadState::applyTimer(parlume::MessageLifetime lifetime, std::int64_t noted)
{
    // `noted` is compared with the current timerRevision to refuse an outdated answer: noted at 3
    // with the revision now at 4, the lifetime is ignored. An update in progress also blocks it.
    if (updatingTimer || timerRevision != noted || timer == lifetime) return false;
    timer = lifetime;
    return true;
}

// Call it once the message has been applied, since it looks the row up; `heldBefore` has to be
// determined before that.
bool GroupThreadState::arrivesLive(const QUuid& id, bool heldBefore, const QDateTime& started) const
{
    if (heldBefore) return false;
    const auto held = messages.find(id);
    if (held == messages.end()) return false;
    const ConversationMessage& message = held->second.message;
    if (message.outgoing || message.content.isWizz() || !message.sentAt) return false;
    // The distance counts both ways, so a message dated slightly after `started` passes too.
    return std::abs(*message.sentAt - started.toSecsSinceEpoch()) <= liveSeconds;
}

bool GroupThreadState::mayArriveLive(const parlume::GroupThread& page, bool afterSuccess)
{
    return afterSuccess && page.messages.size() <= liveMessages;
}

std::set<QUuid> GroupThreadState::expireMessages(const QDateTime& now)
{
    std::set<QUuid> gone;
    for (auto it = messages.begin(); it != messages.end();) {
        const auto& expiresAt = it->second.message.expiresAt;
        if (expiresAt && *expiresAt <= now) {
            gone.insert(it->first);
            decorations.erase(it->first);
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            // The id was copied into `gone` first.
            it = messages.erase(it);
        } else {
            ++it;
        }
    }
    if (!gone.empty()) ++messageRevision;
    return gone;
}

// Takes effect once; a second call leaves the revision alone. Cursors and queued archive writes
// are kept.
void GroupThreadState::revoke()
{
    if (groupAccessRevoked) return;
    groupAccessRevoked = true;
    messages.clear();
    decorations.clear();
    pendingDelivery.clear();
    ++messageRevision;
}

void GroupThreadState::queueHistory(const std::vector<Row>& rows, const std::vector<OfflineHistoryChange>& changes)
{
    for (const Row& row : rows)
        pendingHistoryRows.insert_or_assign(row.message.id, row);
    // Only a higher version replaces a waiting change: with 5 waiting, 4 and another 5 are dropped
    // and 6 takes its place.
    for (const OfflineHistoryChange& change : changes) {
        const auto waiting = pendingHistoryChanges.find(change.id);
        if (waiting == pendingHistoryChanges.end() || waiting->second.version < change.version)
            pendingHistoryChanges.insert_or_assign(change.id, change);
    }
}

// Clears only what was really written. A row queued again with other content during the write no
// longer equals the written one and stays for the next, as does a change whose version has moved
// on.
void GroupThreadState::historyWritten(const std::vector<Row>& rows, const std::vector<OfflineHistoryChange>& changes)
{
    for (const Row& row : rows)
        if (const auto waiting = pendingHistoryRows.find(row.message.id);
            waiting != pendingHistoryRows.end() && waiting->second == row)
            pendingHistoryRows.erase(waiting);
    for (const OfflineHistoryChange& change : changes)
        if (const auto waiting = pendingHistoryChanges.find(change.id);
            waiting != pendingHistoryChanges.end() && waiting->second.version == change.version)
            pendingHistoryChanges.erase(waiting);
}

OfflineHistoryCheckpoint GroupThreadState::checkpoint() const
{
    return {.sequence = sequence, .changed = changed, .extraCursor = extraCursor, .decorations = decorations};
}

std::vector<ConversationMessage> GroupThreadState::orderedMessages() const
{
    std::vector<ConversationMessage> ordered;
    ordered.reserve(messages.size());
    for (const auto& [id, row] : messages)
        ordered.push_back(row.message);
    // Rows with equal sequences keep the order in which the container yields them.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return ordered;
}

// One list at its limit is enough to call the page full. Absent extras or receipts do not count.
bool GroupThreadState::pageIsFull(const parlume::GroupThread& page)
{
    return page.messages.size() >= fullMessages || page.changes.size() >= fullMessages ||
           (page.extras && page.extras->size() >= fullExtras) || (page.receipts && page.receipts->size() >= fullExtras);
}

bool GroupThreadState::membershipEnded(const std::map<QUuid, QDateTime>& temporaryMembers, const QUuid& device,
                                       const QDateTime& now)
{
    const auto until = temporaryMembers.find(device);
    // A device without an entry has no end date, so its membership has not ended. At the exact end
    // time it has.
    return until != temporaryMembers.end() && until->second <= now;
}

int GroupThreadState::backOff(int delay)
{
    // The delay passed in must be above zero, as doubling 0 would stay at 0.
    return std::min(delay * 2, longestDelay);
}

std::vector<std::vector<std::int64_t>> GroupThreadState::deliveryBatches(const std::set<std::int64_t>& pending)
{
    std::vector<std::vector<std::int64_t>> batches;
    for (std::int64_t sequence : pending) {
        // A batch is opened only when a sequence is there to go in, so none is empty. Twice
        // receiptBatch plus one gives two full batches and one of a single sequence.
        if (batches.empty() || batches.back().size() == receiptBatch) batches.emplace_back();
        batches.back().push_back(sequence);
    }
    return batches;
}

std::vector<QList<QUuid>> GroupThreadState::validitySlices(const std::vector<QUuid>& ids)
{
    std::vector<QList<QUuid>> slices;
    for (const QUuid& id : ids) {
        if (slices.empty() || std::size_t(slices.back().size()) == validitySlice) slices.emplace_back();
        slices.back().append(id);
    }
    return slices;
}

// Prefers the custom title, then a profile name that is not blank, then the stored sender.
QString authorLabel(const std::optional<QString>& storedSender, const GroupAuthorKnowledge& knowledge)
{
    if (knowledge.customTitle) return *knowledge.customTitle;
    if (knowledge.profileName) {
        const QString name = knowledge.profileName->trimmed();
        if (!name.isEmpty()) return name;
    }
    const QString sender = storedSender.value_or(OfflineHistoryRow::formerMemberName()).trimmed();
    // A handle is not shown as a name: " @lea " is trimmed to "@lea" and becomes "Participant", as
    // does a sender equal to the profile's pseudonym.
    if (sender.isEmpty() || sender.startsWith(u'@') || (knowledge.profilePseudo && *knowledge.profilePseudo == sender))
        return QStringLiteral("Participant");
    return sender;
}

QColor senderColor(std::size_t number)
{
    static constexpr QRgb palette[] = {0x256D12, 0xA25100, 0x235D9E, 0x913759, 0x00696A, 0x674497, 0x9D442F, 0x475C30};
    // Numbers wrap round the eight colours, so 9 gets the same one as 1.
    return QColor::fromRgb(palette[number % std::size(palette)]);
}

// Current members come first and former authors after them, so a newly found former author never
// shifts a member's position. Members B, A with authors C, A, C give A, B, C.
std::vector<QUuid> GroupThreadState::senderOrder(const std::vector<QUuid>& members, const std::vector<QUuid>& authors)
{
    const auto byText = [](std::vector<QUuid> ids) {
        std::sort(ids.begin(), ids.end(), [](const QUuid& l, const QUuid& r) {
            return l.toString(QUuid::WithoutBraces).toUpper() < r.toString(QUuid::WithoutBraces).toUpper();
        });
        // unique drops only neighbouring duplicates, so it relies on the sort above.
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    };
    std::vector<QUuid> order = byText(members);
    std::vector<QUuid> former;
    for (const QUuid& author : authors)
        if (std::find(order.begin(), order.end(), author) == order.end()) former.push_back(author);
    for (const QUuid& id : byText(std::move(former)))
        order.push_back(id);
    return order;
}

} // namespace zelvo
