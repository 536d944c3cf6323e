/*
 * Turns the call model's pending group ring into the values the invitation displays. refresh()
 * copies the ring from the call context whenever the call model reports a change, and the getters
 * combine that copy with the live context. It alone writes ring_: ignore() and join() act on the
 * call model's group calls, and the outcome comes back with a later refresh. One changed signal
 * serves all the properties that vary.
 */
#include "ZelvoChat/Calls/GroupCallInvitationModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallCameraPreviewModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

GroupCallInvitationModel::GroupCallInvitationModel(VideoCallModel& video, ConversationDirectory& directory,
                                                   parlume::SettingsStore* settings, QObject* parent)
    : QObject(parent), video_(video), directory_(&directory),
      preview_(new CallCameraPreviewModel(video, settings, this))
{
    connect(&video_, &VideoCallModel::changed, this, &GroupCallInvitationModel::refresh);
    // A ring already pending before the connection was made is picked up here.
    refresh();
}

GroupCallInvitationModel::~GroupCallInvitationModel()
{
    if (ring_) video_.preview().stopCameraPreview(ring_->id);
}

void GroupCallInvitationModel::refresh()
{
    std::optional<parlume::GroupRing> ring =
        video_.context().activeCallID() ? std::nullopt : video_.context().groupRing;
    // Only the ids are compared, so a ring whose other details change keeps its preview and a join
    // under way.
    if ((ring ? std::optional(ring->id) : std::nullopt) != (ring_ ? std::optional(ring_->id) : std::nullopt)) {
        // A fresh invitation for another ring: the earlier one lets go of its preview.
        if (ring_) video_.preview().stopCameraPreview(ring_->id);
        answering_ = false;
    }
    ring_ = ring;
    // Runs after ring_ is replaced, because the preview is followed under the new ring's id.
    followPreview();
    Q_EMIT changed();
}

void GroupCallInvitationModel::followPreview()
{
    if (!ring_) return;
    if (video_.preview().groupRingPreviewID() == ring_->id)
        video_.preview().updateCameraPreview(ring_->id);
    else
        video_.preview().stopCameraPreview(ring_->id);
}

QString GroupCallInvitationModel::heading() const
{
    if (!ring_) return {};
    if (directory_) {
        // The user's custom title wins, then the group's own; the window title stands in when the
        // group is not listed or the directory is gone.
        if (const auto custom = directory_->presentations().presentation(ring_->group).customTitle) return *custom;
        for (const VerifiedGroup& group : directory_->context().groups()) {
            if (group.id() == ring_->group) return group.details.group.title;
        }
    }
    return windowTitleText;
}

QString GroupCallInvitationModel::kindText() const
{
    return video() ? VideoCallModel::videoGroupRingTitle : VideoCallModel::audioGroupRingTitle;
}

bool GroupCallInvitationModel::joinEnabled() const
{
    return ring_ && !answering_ && !video_.context().working;
}

bool GroupCallInvitationModel::previewShown() const
{
    // video() is false without a ring, so ring_ is dereferenced only while it holds one. True here
    // with neither a track nor an error means the camera is still starting.
    return video() && video_.context().previewRequest == ring_->id;
}

bool GroupCallInvitationModel::showsPreview() const
{
    return video() && video_.context().previewRequest == ring_->id && video_.context().previewTrack != nullptr;
}

bool GroupCallInvitationModel::showsPreviewError() const
{
    return video() && video_.context().previewRequest == ring_->id && video_.context().previewError.has_value();
}

QString GroupCallInvitationModel::previewError() const
{
    return showsPreviewError() ? *video_.context().previewError : QString();
}

void GroupCallInvitationModel::ignore()
{
    video_.groups().clearGroupRing();
}

void GroupCallInvitationModel::join(bool camera)
{
    if (!joinEnabled() || !directory_) return;
    // Set before the task begins, so a second press is refused by joinEnabled() while the first is
    // still running.
    answering_ = true;
    Q_EMIT changed();
    const QPointer<GroupCallInvitationModel> self(this);
    // The lambda captures nothing: its values are passed as parameters, which the coroutine keeps
    // in its own frame across suspensions, while captures would end with the lambda object.
    parlume::detach([](QPointer<GroupCallInvitationModel> self, VideoCallModel* video,
                       QPointer<ConversationDirectory> directory, parlume::GroupRing ring,
                       bool withCamera) -> QCoro::Task<void> {
        if (directory) {
            auto joining = video->groups().joinGroupRing(ring, withCamera, *directory);
            co_await std::move(joining);
        }
        if (!self) co_return;
        self->answering_ = false;
        Q_EMIT self->changed();
    }(self, &video_, directory_, *ring_, camera));
}

} // namespace zelvo

#include "moc_GroupCallInvitationModel.cpp"
