#pragma once

// The call-back cards of a direct conversation: the standing requests between this account and the
// contact, both ways, by sending time, with what the timeline places and what the rows read.

#include <QDateTime>
#include <QUuid>

#include <optional>
#include <vector>

#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ZelvoChat/Conversation/TranscriptItem.h"

namespace zelvo {

class CallbackRequestsModel;

struct CallbackCards {
    // The contact: a request to them is this account's own.
    QUuid peer;
    // What an answer's time is read against.
    QDateTime now;
    std::vector<parlume::CallbackRequest> requests;
    // The same requests as the timeline places them.
    std::vector<CallbackRequest> timeline;

    // None without a contact.
    static CallbackCards with(const CallbackRequestsModel& model, const std::optional<QUuid>& peer, QDateTime now);
    const parlume::CallbackRequest* find(const QUuid& id) const;
};

} // namespace zelvo
