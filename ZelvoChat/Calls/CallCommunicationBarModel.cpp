#include "ZelvoChat/Calls/CallCommunicationBarModel.h"

#include "ZelvoChat/Calls/CallConversationTitle.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

CallCommunicationBarModel::CallCommunicationBarModel(VideoCallModel& video, ConversationDirectory& directory,
                                                     std::function<void()> returnToChat, QObject* parent)
    : QObject(parent), video_(video), directory_(directory), returnToChat_(std::move(returnToChat))
{
    followCallTitle(this, video_, directory_, [this] { Q_EMIT changed(); });
}

bool CallCommunicationBarModel::shown() const
{
    const auto& state = video_.state();
    return state.activeCallID.has_value() && !state.offeredOnOtherDevice;
}

QString CallCommunicationBarModel::title() const
{
    return shown() ? callConversationTitle(directory_, video_.state().activeCallConversationID) : QString();
}

void CallCommunicationBarModel::returnToChat()
{
    if (shown() && returnToChat_) returnToChat_();
}

} // namespace zelvo

#include "moc_CallCommunicationBarModel.cpp"
