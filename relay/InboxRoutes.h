#pragma once

#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "relay/StoredArea.h"

namespace parlume::relay {

class DirectRoutes;
class RelayCore;
struct Call;

// The account inbox of the relay ("v1/inbox"). It keeps no messages of its own: like a
// relay's inbox view, it reads each direct conversation of the asking device from the store
// (messages, changes, receipts, extras, missed calls) and orders what it finds across all
// conversations: messages by the number each took as it was stored (the message cursor), changes
// and edits by the numbers it gives them (the change cursor), reactions by the extras' own
// sequence. So whatever one device sends through the direct client shows in
// the other's inbox.
//
// A page holds the messages past "after" (all without it), the changes and edits past "changed",
// the unread markers (the device's incoming messages without its read receipt) when the unread
// revision the device sent is not the current one, the missed calls, the delivery state of the
// device's latest message per conversation (keyed by the peer's id in lower case), the reactions
// past the reaction cursor ("start": all) and the group summary when the group revision differs.
// "wait" = "1" holds the answer until something new arrives (or the wait limit). The lookups:
// "message" (with "prefetch" = "1", the message too; 404 for a message the device has not) and
// "unread" = "1" (the bare list of markers).
class InboxRoutes : public StoredArea {
public:
    // Numbers the messages of `direct` that an earlier relay left without (their numbers were this
    // inbox's own then).
    InboxRoutes(RelayCore& core, DirectRoutes& direct);
    ~InboxRoutes();

    // The group summary of a device lists each group it is an active member of (`groupsOf`, under
    // the relay's lock) with that group's revision, which moves at each change of the group
    // (groupChanged(), under the relay's lock); the summary's revision moves with any of them.
    void setGroupsOf(std::function<std::vector<QUuid>(const QUuid& device)> groupsOf);
    void groupChanged(const QUuid& group);
    std::string groupRevision(const QUuid& device) const;

    struct State;

    // StoredArea: "c/<change>" the numbers given, "u/<device>" the digests of the unread lists,
    // "counters", "groups"; "m/<message>" the numbers an earlier relay gave messages, read as their
    // conversations are and then erased (messages now keep their numbers in their own rows).
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    std::vector<std::string> lazyPrefixes() const override { return {"m/"}; }
    // A number is written once and never changed.
    std::vector<std::string> uncomparedPrefixes() const override { return {"m/", "c/"}; }
    void setSource(RowSource* source) override;
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;
    void restored() override;

private:
    void serve(Call& call);

    RelayCore& core_;
    DirectRoutes& direct_;
    std::unique_ptr<State> state_;
};

} // namespace parlume::relay
