#pragma once

// A photo uploaded while the user is still writing the message that will carry it. The handle
// holds the door of the direct client and the attachment slot of the message id under which the
// draft is stored, as that client builds it (RelayClient::attachmentRequest: the attachments
// address with "id", the bearer token, 10 seconds, GET); it uploads the staged file into that slot
// marked as a draft, and withdraws it when the draft is discarded. Both work on copies: the stored
// request never changes.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace parlume {

struct AttachmentDraftTransport {
    // The client's door: its resends wait on the door's clock.
    RelayDoor door;
    // The attachment slot as the client built it.
    RelayRequest request;

    static constexpr std::chrono::seconds uploadTimeout{120};
    static constexpr std::chrono::seconds deleteTimeout{8};

    // The request handed to the staged file: 120 seconds, and "draft" = "1" after the items the
    // address already has ("id" stays first). A request without an address keeps none.
    RelayRequest uploadRequest() const;
    // The withdrawal: DELETE of the address as built (no "draft" item), no body, 8 seconds.
    RelayRequest deleteRequest() const;

    // Sends the file into the slot through PreparedAttachment::upload, which sets the method and
    // content type of each part, sends it whole or part by part with the door's one resend; its
    // failures pass through unchanged.
    QCoro::Task<void> upload(std::shared_ptr<PreparedAttachment> attachment, CancellationToken cancellation = {}) const;

    // Withdraws the draft (the answer's body is ignored) with the door's one resend
    // (RelayDoor::sendResending): the failure of the last attempt is thrown, or CancelledError.
    // ("delete" is a word of the language, hence the name.)
    QCoro::Task<void> remove(CancellationToken cancellation = {}) const;
};

} // namespace parlume
