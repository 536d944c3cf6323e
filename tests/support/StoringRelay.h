#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "support/LoopbackRelay.h"

namespace parlume::testing {

// A relay that stores and forwards direct conversations, in memory on a LoopbackRelay: messages
// and visit notes with their shared sequence, changes (deletions, new lifetimes), message extras,
// delivery and read receipts, the conversation timer, missed calls, scheduled messages, attachment
// bodies (whole or in parts), the validity query and the health probe. The extras of its
// conversations are kept by an ExtrasRelay on the same loopback relay, which the thread poll reads.
//
// It is as strict as a real relay must be, so a client bug cannot hide behind it: every path but
// the probe needs a known bearer token (401 otherwise); a device reads only the conversations it
// is part of, sends only as itself, changes only its own messages and acknowledges only messages
// addressed to it. Handlers run on the server's threads; all state sits behind one lock.
class StoringRelay {
public:
    explicit StoringRelay(LoopbackRelay& relay);
    // Ends waiting polls at once, so the server can stop without waiting for them.
    ~StoringRelay();
    StoringRelay(const StoringRelay&) = delete;
    StoringRelay& operator=(const StoringRelay&) = delete;

    // Lets a device in: its bearer token names its device id.
    void addDevice(const RelayConfiguration& configuration);

    // The relay's wall clock in Unix seconds: send times, expiries and the release of scheduled
    // messages. Scheduled messages fall due on it and are released with the next request.
    void setNow(std::int64_t unixSeconds);
    void advanceNow(std::int64_t seconds);
    std::int64_t now() const;
    // Releases every scheduled message whose time has come; returns how many.
    std::size_t releaseDueScheduled();
    // The relay could not send this scheduled message: it stays listed as "failed".
    void markScheduledFailed(const QUuid& id);

    // A visit note in the conversation of two devices, in the sequence of its messages.
    std::int64_t addHippieVisit(const QUuid& a, const QUuid& b, const QString& phrase,
                                std::optional<std::int64_t> expiresAt = std::nullopt);
    // A call that `callee` missed.
    void addMissedCall(const QUuid& callee, const MissedCall& call);

    // A relay of an older build: the validity query answers 404.
    void setValidityQuerySupported(bool supported);
    // How long a waiting thread poll is held when nothing new comes.
    void setWaitLimit(std::chrono::milliseconds limit);

    // The next `times` requests of this method and path whose query holds every item of `query`
    // are answered with `status` and an empty JSON object, before anything is stored.
    void failNext(const std::string& method, const std::string& path, int status, int times = 1,
                  std::multimap<std::string, std::string> query = {});
    // The next JSON answer on `path` goes through `edit` first (a relay that sends a damaged record).
    // `edit` runs under the relay's lock: it must not call back into this object.
    void tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit);

    // What the relay holds, for assertions.
    std::vector<StoredMessage> storedMessages(const QUuid& a, const QUuid& b) const;
    std::size_t scheduledCount() const;
    // The headers a message was posted with ("X-ZelvoChat-Wizz", "X-Parlume-Lifetime").
    std::map<std::string, std::string> postHeaders(const QUuid& message) const;
    // The sealed attachment body of a message, parts concatenated; empty when none.
    QByteArray attachmentBody(const QUuid& message) const;
    std::size_t attachmentParts(const QUuid& message) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
