#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"

#include "ZelvoChat/Calls/CallConversationTitle.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

OtherDeviceCallRowModel::OtherDeviceCallRowModel(VideoCallModel& video, ConversationDirectory& directory,
                                                 QObject* parent)
    : QObject(parent), video_(video), directory_(directory)
{
    followCallTitle(this, video_, directory_, [this] { Q_EMIT changed(); });
}

bool OtherDeviceCallRowModel::shown() const
{
    const auto& state = video_.state();
    return state.activeCallID.has_value() && state.offeredOnOtherDevice;
}

QString OtherDeviceCallRowModel::title() const
{
    return shown() ? callConversationTitle(directory_, video_.state().activeCallConversationID) : QString();
}

void OtherDeviceCallRowModel::takeOver()
{
    if (shown()) parlume::detach(video_.joins().joinOnThisDevice(false, true));
}

} // namespace zelvo

#include "moc_OtherDeviceCallRowModel.cpp"
