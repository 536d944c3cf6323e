#pragma once

// The part of a conversation model that applies what a poll of the relay brought: new stored
// messages and visits, changes of stored messages and extras. It reads and writes the model it
// belongs to, which owns it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/MessageExtra.h"

#include <QCoroTask>

#include <vector>

namespace zelvo {

class ConversationModel;

class ConversationPages {
public:
    explicit ConversationPages(ConversationModel& model) : model_(model) {}
    ConversationPages(const ConversationPages&) = delete;
    ConversationPages& operator=(const ConversationPages&) = delete;

    // New messages and visits of a page. `afterSuccess`: the previous poll succeeded. Throws
    // CancelledError only, and then has applied nothing.
    QCoro::Task<void> applyNewMessages(std::vector<parlume::StoredMessage> messages,
                                       std::vector<parlume::HippieVisit> visits, bool afterSuccess,
                                       parlume::CancellationToken cancellation = {});
    // Removals and replacements. Throws CancelledError only, and then has applied nothing.
    QCoro::Task<void> applyChanges(std::vector<parlume::MessageChange> changes,
                                   parlume::CancellationToken cancellation = {});
    // Edits, reactions and stickers; an extra counts only from this device or the peer. Never
    // throws; a cancelled caller applies nothing.
    QCoro::Task<void> applyExtras(std::vector<parlume::MessageExtra> extras,
                                  parlume::CancellationToken cancellation = {});
    // The three in order, as one poll does with a thread page.
    QCoro::Task<void> applyThreadPage(parlume::ThreadPage page, bool afterSuccess,
                                      parlume::CancellationToken cancellation = {});

private:
    ConversationModel& model_;
};

} // namespace zelvo
