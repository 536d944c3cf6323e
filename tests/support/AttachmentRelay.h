#pragma once

#include <QByteArray>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "support/LoopbackRelay.h"

namespace parlume::testing {

// The attachment path of a relay ("/v1/attachments"), kept in memory on a LoopbackRelay: a PUT
// stores a whole body under the message id of the query item "id", or with "part" (and "parts")
// one sealed part of a chunked file; a GET serves them back the same way (404 when missing); a
// DELETE forgets the id. Faults are injected per part, once each. Handlers run on the relay's
// threads; every method is safe from the test's thread.
class AttachmentRelay {
public:
    explicit AttachmentRelay(LoopbackRelay& relay);
    ~AttachmentRelay();
    AttachmentRelay(const AttachmentRelay&) = delete;
    AttachmentRelay& operator=(const AttachmentRelay&) = delete;

    // The next upload of part `part` (of any id) is answered with `status` and not stored; calls
    // add up (two calls: the next two uploads of that part fail).
    void failNextPart(std::int64_t part, int status);
    // The same for the next whole-body upload.
    void failNextUpload(int status);
    // The same for the next download of part `part`.
    void failNextDownloadPart(std::int64_t part, int status);

    // What is stored under a message id.
    std::optional<QByteArray> wholeBody(const QUuid& message) const;
    std::map<std::int64_t, QByteArray> parts(const QUuid& message) const;
    // The value of "parts" sent with the last part, if any.
    std::optional<std::int64_t> declaredParts(const QUuid& message) const;
    // The sealed parts back to back, when parts 0 ... declaredParts - 1 are all there.
    std::optional<QByteArray> chunkedBody(const QUuid& message) const;
    // Whether the last upload under the id carried "draft" = "1".
    bool isDraft(const QUuid& message) const;

    // Tampering, for tests of what a receiver does with a damaged store.
    void setWholeBody(const QUuid& message, const QByteArray& body);
    void setPart(const QUuid& message, std::int64_t part, const QByteArray& sealedPart);
    void removePart(const QUuid& message, std::int64_t part);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
