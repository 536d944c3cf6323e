#pragma once

// The benchmarks that run the application twice in one process, as the entry point composes it,
// on a loopback relay: one profile, its window shown, with its conversation open.

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <memory>
#include <vector>

namespace parlume::bench {

// `device`'s application on `relay`, friends with `contact`, on the profiles' shared `clock`, its
// window shown at a desktop's size with the conversation with `contact` open. `history`, when not
// empty, is what the application holds of that conversation from the start, as from its archive.
// None when it never connected to the relay or never showed the conversation.
inline std::unique_ptr<testing::DesktopProfile>
showingConversation(testing::Relay& relay, ManualClock& clock, const testing::TestDevice& device,
                    const testing::TestDevice& contact, std::vector<zelvo::ConversationMessage> history = {})
{
    using testing::processEventsUntil;
    auto profile = std::make_unique<testing::DesktopProfile>(
        device, testing::accountOf(device, relay.address(), {contact.contact()}), clock,
        QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    if (!processEventsUntil([&] { return profile->directory().relayEvents().connected(); })) return nullptr;
    if (!history.empty()) profile->directory().model(contact.contact())->setMessages(std::move(history));
    profile->window().resize(980, 680);
    profile->window().show();
    profile->root().setSelection(contact.id);
    if (!processEventsUntil([&] { return profile->app().directPane()->content() != nullptr; })) return nullptr;
    return profile;
}

} // namespace parlume::bench
