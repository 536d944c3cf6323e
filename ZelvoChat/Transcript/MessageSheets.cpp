/*
 * Owns the detail sheet and the forward sheet, one of each at most being shown. Dropping a sheet
 * clears its shown flag and signals the change but keeps the object, which is released when the
 * next one replaces it or when this parent goes.
 */
#include "ZelvoChat/Transcript/MessageSheets.h"

namespace zelvo {

MessageSheets::MessageSheets(ConversationDirectory* directory, ForwardMessageSheet::Environment forwarding,
                             QObject* parent)
    : QObject(parent), directory_(directory), forwarding_(std::move(forwarding))
{}

MessageDetailSheet* MessageSheets::openDetail(BubbleReactions* bubble, QString sentText, MessageDetailSheet::Page page,
                                              MessageDetailSheet::Environment environment)
{
    auto* next = new MessageDetailSheet(bubble, std::move(sentText), page, std::move(environment), this);
    connect(next, &MessageDetailSheet::closed, this, &MessageSheets::dropDetail);
    // Deferred deletion lets a sheet that is still on the call stack return before it is
    // destroyed.
    if (detail_) detail_->deleteLater();
    detail_ = next;
    showsDetail_ = true;
    Q_EMIT detailChanged();
    return next;
}

ForwardMessageSheet* MessageSheets::openForward(std::vector<ForwardMessagePart> parts)
{
    // A forward that is shown and sending must not be replaced, since that would destroy it
    // mid-run; the caller gets null and keeps its parts undelivered.
    if (!directory_ || (showsForward_ && forward_ && forward_->sending())) return nullptr;
    auto* next = new ForwardMessageSheet(*directory_, std::move(parts), forwarding_, this);
    connect(next, &ForwardMessageSheet::closed, this, &MessageSheets::dropForward);
    if (forward_) forward_->deleteLater();
    forward_ = next;
    showsForward_ = true;
    Q_EMIT forwardChanged();
    return next;
}

void MessageSheets::conversationChanged()
{
    dropDetail();
    // A running forward outlasts the change of conversation and is dropped when it emits closed.
    if (forward_ && !forward_->sending()) dropForward();
}

void MessageSheets::dropDetail()
{
    if (!showsDetail_) return;
    showsDetail_ = false;
    Q_EMIT detailChanged();
}

void MessageSheets::dropForward()
{
    if (!showsForward_) return;
    // Closing drops what was prepared with the sheet, when the next one replaces it; nothing
    // delivered is taken back.
    showsForward_ = false;
    Q_EMIT forwardChanged();
}

} // namespace zelvo

#include "moc_MessageSheets.cpp"
