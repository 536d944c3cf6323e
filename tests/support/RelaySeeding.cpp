/*
 * Plants records in a relay's state and reads them back by going straight to its route objects,
 * past the requests and their checks. Nearly every method takes the same path: it gets the area
 * from `relay_`, holds that area's `core_.mutex`, and works on the state in place. Reads hand back
 * copies, so a result stays usable after the lock is gone. Changes to kept records go with the
 * area's own mark, such as a changed flag or a set of touched ids, set under the same lock.
 * `groupRevision` and `waitForKnownIds` take no lock here, and `clockMoved` does its last step
 * after releasing it.
 */
#include "support/RelaySeeding.h"

#include "ParlumeCore/Calls/CallbackNotificationReference.h"
#include "relay/AppearanceRoutes.h"
#include "relay/AttachmentRoutes.h"
#include "relay/CallbackRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/FriendsRoutesState.h"
#include "relay/GroupRoutes.h"
#include "relay/InboxRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/PushRoutes.h"
#include "relay/RelayCore.h"

#include <mutex>

namespace parlume::relay {

// A friendship is held as an invitation that its claimant accepted, so one such record is enough.
// Each call makes a fresh id: befriending the same two accounts twice leaves two invitations.
void RelaySeeding::befriend(QUuid account, QUuid other)
{
    FriendsRoutes& friends = *relay_.friends_;
    std::lock_guard lock(friends.core_.mutex);
    friends.markChanged();
    FriendsRoutes::State::Invitation invitation;
    invitation.id = QUuid::createUuid();
    invitation.owner = account;
    invitation.claimant = other;
    invitation.claimantAccepted = true;
    friends.state_->invitations.push_back(invitation);
    friends.state_->invitationsChanged = true;
}

// With members {A, B, C}, A becomes the owner, all three are accepted, and the active list keeps
// that order. A group already held under this id is replaced whole.
void RelaySeeding::addGroup(const QUuid& group, std::vector<QUuid> members)
{
    GroupRoutes& groups = *relay_.groups_;
    std::lock_guard lock(groups.core_.mutex);
    GroupRoutes::State::Group added;
    added.id = group;
    // `at` throws on an empty list, before the relay's groups are touched: a group needs at least
    // one member.
    added.owner = members.at(0);
    for (const auto& member : members)
        added.accepted[member] = true;
    // Moved last, because the owner and the accepted entries are read from `members` first.
    added.active = std::move(members);
    groups.state_.groups[group] = std::move(added);
    groups.state_.touched.insert(group);
}

void RelaySeeding::storePart(const QUuid& uploader, const RelayScope& scope, const QUuid& message, std::int64_t part,
                             const QByteArray& sealedPart)
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    // Any scope name other than "group" is taken as direct, and `scope.id` is then the other side
    // of the conversation with `uploader`.
    const std::string conversation = scope.name == "group" ? groupKey(scope.id) : directKey(uploader, scope.id);
    // `try_emplace` keeps a body that is already there, so parts stored one call at a time gather
    // under one message. The conversation and uploader of the first call stay, even when a later
    // call names others.
    auto& stored =
        attachments.store_.try_emplace(message, AttachmentRoutes::Stored{conversation, uploader}).first->second;
    attachments.touched_.insert(message);
    attachments.touchedParts_.insert({message, part});
    stored.parts[part] = std::make_shared<const std::string>(sealedPart.toStdString());
}

// The three maps must move together: `recordBytes_` holds one size per record, in the order of
// `mailboxes_`, and `boxBytes_` their sum. The record {"a":1} is 7 bytes of text; injected twice
// into an empty box, it leaves sizes 7 and 7 and a sum of 14. The size is taken before the record
// is moved away, and a text that cannot be dumped throws before anything is counted.
void RelaySeeding::inject(QUuid recipient, nlohmann::json message)
{
    MailboxRoutes& mailbox = *relay_.mailbox_;
    std::lock_guard lock(mailbox.core_.mutex);
    // Counted as the relay counts a box (each record's text), one record at a time: counting the
    // whole box again for each record seeded took minutes under the race detector.
    const std::uint64_t bytes = message.dump().size();
    mailbox.boxBytes_[recipient] += bytes;
    mailbox.recordBytes_[recipient].push_back(bytes);
    mailbox.mailboxes_[recipient].push_back(std::move(message));
    mailbox.changed_.insert(recipient);
}

void RelaySeeding::addMissedCall(const QUuid& callee, const MissedCall& call)
{
    DirectRoutes& direct = *relay_.direct_;
    std::lock_guard lock(direct.core_.mutex);
    direct.state_.missedCalls.emplace_back(callee, call);
    direct.state_.missedChanged = true;
    // Only the callee is told, since the missed call is listed for that side alone.
    direct.core_.announce({callee}, {"messages", "calls"});
}

std::vector<StoredMessage> RelaySeeding::storedMessages(const QUuid& a, const QUuid& b) const
{
    DirectRoutes& direct = *relay_.direct_;
    std::lock_guard lock(direct.core_.mutex);
    std::vector<StoredMessage> out;
    // Reading a cold conversation changes nothing kept.
    for (const auto& m : direct.state_.loaded(conversationKey(a, b)).messages)
        out.push_back(m.stored());
    return out;
}

std::int64_t RelaySeeding::addHippieVisit(const QUuid& a, const QUuid& b, const QString& phrase,
                                          std::optional<std::int64_t> expiresAt)
{
    DirectRoutes& direct = *relay_.direct_;
    std::lock_guard lock(direct.core_.mutex);
    auto& c = direct.state_.conversation(a, b);
    // The sequence is raised first and then used: with `lastSequence` at 4 the visit gets 5, and
    // the conversation stands at 5 for whatever follows. The time is the relay's own `now`, so a
    // clock set by a test decides it.
    HippieVisit visit{++c.lastSequence, phrase, direct.core_.now, expiresAt};
    c.visits.push_back(visit);
    direct.core_.announce({a, b}, {"messages"});
    return visit.sequence;
}

// Looks through direct scheduled messages only. An unknown id changes nothing and leaves the
// changed flag as it was.
void RelaySeeding::markScheduledFailed(const QUuid& id)
{
    DirectRoutes& direct = *relay_.direct_;
    std::lock_guard lock(direct.core_.mutex);
    for (auto& entry : direct.state_.scheduled) {
        if (entry.id != id) continue;
        entry.state = ScheduledMessage::State::failed;
        direct.state_.scheduledChanged = true;
    }
}

// A message marked failed still counts, because `markScheduledFailed` changes its state and leaves
// the entry in the list.
std::size_t RelaySeeding::scheduledDirectCount() const
{
    DirectRoutes& direct = *relay_.direct_;
    std::lock_guard lock(direct.core_.mutex);
    return direct.state_.scheduled.size();
}

std::size_t RelaySeeding::scheduledGroupCount() const
{
    GroupRoutes& groups = *relay_.groups_;
    std::lock_guard lock(groups.core_.mutex);
    return groups.state_.scheduled.size();
}

// The message id does not tell its conversation, so they are gone through one by one, each by way
// of `loaded` so that cold ones are searched too. An empty map means that the message was not
// found or that it had no headers.
std::map<std::string, std::string> RelaySeeding::postHeaders(const QUuid& message) const
{
    DirectRoutes& direct = *relay_.direct_;
    std::lock_guard lock(direct.core_.mutex);
    // Reading cold conversations changes nothing kept.
    for (auto& [key, c] : direct.state_.conversations) {
        for (const auto& m : direct.state_.loaded(key).messages) {
            if (m.id == message) return m.headerMap();
        }
    }
    return {};
}

void RelaySeeding::waitForKnownIds() const
{
    // Asking about any id waits until the ids the store holds are read, once their reading began
    // (as the relay's start begins it when it keeps a state).
    relay_.direct_->state_.knownIds.holds(QUuid());
}

namespace {

// The body stored under `message`, or null.
AttachmentRoutes::Stored* storedBody(std::map<QUuid, AttachmentRoutes::Stored>& store, const QUuid& message)
{
    // The pointer leads into the map itself, so callers use it only while they hold the area's
    // lock.
    const auto found = store.find(message);
    return found == store.end() ? nullptr : &found->second;
}

} // namespace

std::optional<QByteArray> RelaySeeding::wholeBody(const QUuid& message) const
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    const auto* stored = storedBody(attachments.store_, message);
    // Nothing stored and a body stored only in parts both give no value; an empty body stored
    // whole gives an empty array instead.
    if (!stored || !stored->whole) return std::nullopt;
    return QByteArray::fromStdString(*stored->whole);
}

// Gives whatever parts are there, gaps included, where `chunkedBody` insists on a full set.
std::map<std::int64_t, QByteArray> RelaySeeding::parts(const QUuid& message) const
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    std::map<std::int64_t, QByteArray> result;
    if (const auto* stored = storedBody(attachments.store_, message)) {
        for (const auto& [part, bytes] : stored->parts)
            result[part] = QByteArray::fromStdString(*bytes);
    }
    return result;
}

// Parts count from 0. With 3 declared and parts of 4, 4 and 1 bytes the result has 9 bytes; with
// part 1 gone there is no result at all, rather than a shorter body. Parts numbered at or past the
// declared count are left out.
std::optional<QByteArray> RelaySeeding::chunkedBody(const QUuid& message) const
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    const auto* stored = storedBody(attachments.store_, message);
    if (!stored || !stored->declaredParts) return std::nullopt;
    QByteArray body;
    for (std::int64_t part = 0; part < *stored->declaredParts; ++part) {
        const auto found = stored->parts.find(part);
        if (found == stored->parts.end()) return std::nullopt;
        body += QByteArray::fromStdString(*found->second);
    }
    return body;
}

bool RelaySeeding::isDraft(const QUuid& message) const
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    const auto* stored = storedBody(attachments.store_, message);
    // False also when nothing is stored under the id.
    return stored && stored->draft;
}

void RelaySeeding::setPart(const QUuid& message, std::int64_t part, const QByteArray& sealedPart)
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    // A new string takes the place of the old one instead of being written over it: the bytes are
    // shared and constant, so whoever still holds the former part keeps it unchanged.
    attachments.stored(message).parts[part] = std::make_shared<const std::string>(sealedPart.toStdString());
    attachments.touchedParts_.insert({message, part});
}

void RelaySeeding::removePart(const QUuid& message, std::int64_t part)
{
    AttachmentRoutes& attachments = *relay_.attachments_;
    std::lock_guard lock(attachments.core_.mutex);
    attachments.stored(message).parts.erase(part);
    // Marked although the part is gone, since a removal is a change to that part too. The declared
    // count is left alone, which is how `chunkedBody` notices the gap.
    attachments.touchedParts_.insert({message, part});
}

void RelaySeeding::setPublicKey(const QUuid& account, const QString& publicKey)
{
    FriendsRoutes& friends = *relay_.friends_;
    std::lock_guard lock(friends.core_.mutex);
    friends.markChanged();
    // Writes go through `changing`, while plain reads such as `contactEntries` use `record`.
    friends.state_->changing(account).publicKey = publicKey.toStdString();
}

std::map<std::string, std::string> RelaySeeding::contactEntries(const QUuid& account) const
{
    FriendsRoutes& friends = *relay_.friends_;
    std::lock_guard lock(friends.core_.mutex);
    return friends.state_->record(account).contacts;
}

void RelaySeeding::friendsRows(RowSink& sink)
{
    FriendsRoutes& friends = *relay_.friends_;
    std::lock_guard lock(friends.core_.mutex);
    friends.rows(sink);
}

void RelaySeeding::putContactEntry(const QUuid& account, const std::string& key, const std::string& packetBase64)
{
    FriendsRoutes& friends = *relay_.friends_;
    std::lock_guard lock(friends.core_.mutex);
    friends.markChanged();
    friends.state_->changing(account).contacts[key] = packetBase64;
}

void RelaySeeding::overrideProfile(const QUuid& account, nlohmann::json profile)
{
    FriendsRoutes& friends = *relay_.friends_;
    std::lock_guard lock(friends.core_.mutex);
    friends.markChanged();
    auto& record = friends.state_->changing(account);
    record.override = std::move(profile);
    // Raised on every call, even for an equal profile: revision 3 becomes 4.
    ++record.revision;
}

nlohmann::json RelaySeeding::extrasListing(const QUuid& device, const RelayScope& scope, std::int64_t after) const
{
    ExtrasRoutes& extras = *relay_.extras_;
    std::lock_guard lock(extras.core_.mutex);
    // A fresh budget for each call, so earlier listings use up nothing of this one.
    PageBudget budget;
    return extras.state_.listing(device, scope, after, budget);
}

std::vector<ExtrasRoutes::Posted> RelaySeeding::extrasPosted() const
{
    ExtrasRoutes& extras = *relay_.extras_;
    std::lock_guard lock(extras.core_.mutex);
    return extras.state_.posted;
}

void RelaySeeding::setExtrasPageLimit(std::optional<std::size_t> limit)
{
    ExtrasRoutes& extras = *relay_.extras_;
    std::lock_guard lock(extras.core_.mutex);
    // Stays in force for later listings until it is set again.
    extras.state_.pageLimit = limit;
}

std::vector<QUuid> RelaySeeding::activeMembers(const QUuid& group) const
{
    GroupRoutes& groups = *relay_.groups_;
    std::lock_guard lock(groups.core_.mutex);
    const auto found = groups.state_.groups.find(group);
    // An unknown group and a group without active members look the same here.
    return found == groups.state_.groups.end() ? std::vector<QUuid>{} : found->second.active;
}

std::vector<QUuid> RelaySeeding::recipientsOf(const QUuid& group, const QUuid& message) const
{
    GroupRoutes& groups = *relay_.groups_;
    std::lock_guard lock(groups.core_.mutex);
    std::vector<QUuid> out;
    const auto found = groups.state_.groups.find(group);
    if (found == groups.state_.groups.end()) return out;
    // Reading a cold group changes nothing kept.
    for (const auto& stored : groups.state_.loaded(found->second).messages) {
        // The packets are keyed by recipient, so their keys are the answer. An unknown group, an
        // unknown message and a message without packets all give an empty list.
        if (stored.id != message) continue;
        for (const auto& [recipient, packet] : stored.packets)
            out.push_back(recipient);
    }
    return out;
}

std::size_t RelaySeeding::storedMessageCount(const QUuid& group) const
{
    GroupRoutes& groups = *relay_.groups_;
    std::lock_guard lock(groups.core_.mutex);
    const auto found = groups.state_.groups.find(group);
    return found == groups.state_.groups.end() ? 0 : groups.state_.loaded(found->second).messages.size();
}

std::string RelaySeeding::groupRevision(const QUuid& device) const
{
    return relay_.inbox_->groupRevision(device);
}

std::vector<nlohmann::json> RelaySeeding::mailbox(const QUuid& device) const
{
    MailboxRoutes& mailbox = *relay_.mailbox_;
    std::lock_guard lock(mailbox.core_.mutex);
    // `find` rather than `operator[]`, which would add an empty box for a device that is merely
    // asked about.
    const auto found = mailbox.mailboxes_.find(device);
    return found == mailbox.mailboxes_.end() ? std::vector<nlohmann::json>{} : found->second;
}

namespace {

// Callers hold the area's lock. Direct and group appearances share one map and differ only in how
// the key is made, so `storedAppearances` counts both kinds.
std::vector<nlohmann::json> revisionPackets(const AppearanceRoutes::State& state, const std::string& key)
{
    const auto found = state.revisions.find(key);
    return found == state.revisions.end() ? std::vector<nlohmann::json>{} : found->second.packets;
}

} // namespace

std::vector<nlohmann::json> RelaySeeding::directAppearancePackets(const QUuid& a, const QUuid& b) const
{
    AppearanceRoutes& appearance = *relay_.appearance_;
    std::lock_guard lock(appearance.core_.mutex);
    return revisionPackets(appearance.state_, directKey(a, b));
}

std::vector<nlohmann::json> RelaySeeding::groupAppearancePackets(const QUuid& group) const
{
    AppearanceRoutes& appearance = *relay_.appearance_;
    std::lock_guard lock(appearance.core_.mutex);
    return revisionPackets(appearance.state_, groupKey(group));
}

std::size_t RelaySeeding::storedAppearances() const
{
    AppearanceRoutes& appearance = *relay_.appearance_;
    std::lock_guard lock(appearance.core_.mutex);
    return appearance.state_.revisions.size();
}

void RelaySeeding::setGroupAppearancePackets(const QUuid& group, const std::vector<nlohmann::json>& packets)
{
    AppearanceRoutes& appearance = *relay_.appearance_;
    std::lock_guard lock(appearance.core_.mutex);
    // The old appearance goes first, so the packets replace it. The change is marked here because
    // an empty list gives no packet afterwards and is then a plain removal; when nothing was
    // erased, there is nothing to mark.
    if (appearance.state_.revisions.erase(groupKey(group)) > 0) appearance.markChanged();
    for (const auto& packet : packets)
        appearance.give(groupKey(group), packet);
}

std::string RelaySeeding::callbackReference(const QUuid& device, const char* kind, const QUuid& candidate,
                                            const std::string& nonce) const
{
    CallbackRoutes& callbacks = *relay_.callbacks_;
    std::lock_guard lock(callbacks.core_.mutex);
    const auto key = callbacks.core_.referenceKey(device);
    // Without a key for the device the whole reference is empty, not the nonce alone.
    if (!key) return {};
    return nonce +
           CallbackNotificationReference::tagFor(candidate, kind, QString::fromStdString(nonce), *key).toStdString();
}

std::vector<nlohmann::json> RelaySeeding::probeReports() const
{
    CallbackRoutes& callbacks = *relay_.callbacks_;
    std::lock_guard lock(callbacks.core_.mutex);
    return callbacks.probes_;
}

std::vector<nlohmann::json> RelaySeeding::pushRegistrations(const QUuid& device) const
{
    PushRoutes& push = *relay_.push_;
    std::lock_guard lock(push.core_.mutex);
    const auto found = push.registrations_.find(device);
    return found == push.registrations_.end() ? std::vector<nlohmann::json>{} : found->second;
}

std::size_t RelaySeeding::waitingRequests() const
{
    RelayCore& core = *relay_.core_;
    std::lock_guard lock(core.mutex);
    // A count of this moment only: polls come and go once the lock is released.
    return core.waiting;
}

// The order matters: the new time is in place before the held polls are woken, so they look again
// with it. If a test moves the clock from 1767225600 by 60, `now` is 1767225660 when they wake.
// Without a `wallClock` the time stays as it is, but polls are still woken and due work still
// runs.
void RelaySeeding::clockMoved()
{
    RelayCore& core = *relay_.core_;
    {
        std::lock_guard lock(core.mutex);
        if (core.wallClock) core.now = core.wallClock();
        core.wake();
    }
    // Runs after the inner block has ended, with the lock released.
    core.runDue();
}

} // namespace parlume::relay
