#include "ZelvoChat/Workspace/ConversationViewModel.h"

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

namespace zelvo {

ConversationViewModel::ConversationViewModel(WorkspaceContent* content, QObject* parent)
    : QObject(parent), content_(content)
{}

ConversationViewModel::~ConversationViewModel() = default;

void ConversationViewModel::show(Shown shown)
{
    if (shown == shown_) return;
    shown_ = std::move(shown);
    Q_EMIT changed();
}

ConversationTranscript* ConversationViewModel::transcript() const
{
    return shown_.model ? &shown_.model->transcript() : nullptr;
}

void ConversationViewModel::requestCallJoin()
{
    if (content_ && shown_.model) content_->requestCallJoin(shown_.chat);
}

} // namespace zelvo
