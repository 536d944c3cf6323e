#pragma once

#include <QByteArray>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "relay/Relay.h"

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The attachment store of the relay ("v1/attachments"): a PUT stores a whole sealed body
// under the message id of the query item "id", or with "part" and "parts" one sealed part of a
// chunked file; a GET serves them back the same way (404 when missing); a DELETE forgets the id.
// A body belongs to the conversation it was uploaded in ("peer": the two devices; "group": the
// active members), is read only there and written only by its uploader (403).
class AttachmentRoutes : public StoredArea {
public:
    explicit AttachmentRoutes(RelayCore& core);

    struct Stored {
        std::string conversation;
        QUuid uploader;
        // Shared with the answers being written, which then hold no copy of their own.
        std::shared_ptr<const std::string> whole;
        std::map<std::int64_t, std::shared_ptr<const std::string>> parts;
        std::optional<std::int64_t> declaredParts;
        bool draft = false;
    };

    // StoredArea: "a/<id>" each stored body (its conversation, uploader, whole body and counts),
    // and "a/<id>/<part>" each of its parts, so that a part's upload writes that part alone.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    Stored& stored(const QUuid& message);

    RelayCore& core_;
    std::map<QUuid, Stored> store_;
    // The ids written or forgotten since the last commit, and the parts.
    std::set<QUuid> touched_;
    std::set<std::pair<QUuid, std::int64_t>> touchedParts_;
    // The part rows of bodies removed since the last commit.
    std::vector<std::string> erasedParts_;
    // Forgets `found` and the rows of its parts.
    void forget(std::map<QUuid, Stored>::iterator found);
    static std::string partKey(const QUuid& id, std::int64_t part);
};

} // namespace parlume::relay
