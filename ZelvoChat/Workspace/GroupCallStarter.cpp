#include "ZelvoChat/Workspace/GroupCallStarter.h"

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/ConversationList.h"

#include <QPointer>

namespace zelvo {

namespace {

QCoro::Task<void> startFrom(QPointer<ConversationList> root, VerifiedGroup group, GroupCallStart start)
{
    if (!root) co_return;
    ConversationDirectory& directory = root->context().directory;
    const auto settings = directory.context().settings();
    const auto identity = directory.context().identity();
    if (!settings || !identity) co_return;
    std::optional<parlume::GroupClient> client;
    try {
        client.emplace(settings->relayConfiguration(), root->context().clock);
    } catch (...) {
        root->context().video.setError(descriptionOf(std::current_exception()));
        co_return;
    }
    auto starting = root->context().video.groups().startGroupCall(group, *client, start.sequence, start.changed,
                                                                  *identity, start.camera, {});
    co_await std::move(starting);
}

} // namespace

std::function<QCoro::Task<void>(VerifiedGroup, GroupCallStart)> groupCallStarter(ConversationList& root)
{
    return [root = QPointer<ConversationList>(&root)](VerifiedGroup group, GroupCallStart start) {
        return startFrom(root, std::move(group), start);
    };
}

} // namespace zelvo
