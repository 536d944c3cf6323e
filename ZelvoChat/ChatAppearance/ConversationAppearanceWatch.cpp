/*
 * Swaps one detached watch for another: the old token is cancelled before the next watch starts,
 * so two selections never both hold a live token.
 */
#include "ZelvoChat/ChatAppearance/ConversationAppearanceWatch.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/SharedAppearances.h"

namespace zelvo {

void ConversationAppearanceWatch::watch(const std::optional<QUuid>& conversation)
{
    if (conversation == watched_) return;
    watching_.cancel();
    watching_ = parlume::CancellationSource();
    watched_ = conversation;
    if (conversation) parlume::detach(appearances_.watchAppearances(*conversation, watching_.token()));
}

} // namespace zelvo
