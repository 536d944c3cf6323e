#pragma once

// The benchmarks that run the application twice in one process, as the entry point composes it,
// on a loopback relay: one profile, its window shown, with its conversation open.

#include "BenchmarkMain.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Platform/linux/LargeAllocations.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QApplication>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace parlume::bench {

// The history `owner` holds of the conversation of `first` and `second`: `count` texts, every third
// one by `first`, sent a minute apart up to `last`, with the same ids at both ends, as one
// conversation has. Their sequences stay below any the relay hands out, so that what is sent
// during a run follows them, as it would follow an archive's.
inline std::vector<zelvo::ConversationMessage> conversationHistory(const testing::TestDevice& first,
                                                                   const testing::TestDevice& second,
                                                                   const testing::TestDevice& owner, int count,
                                                                   std::int64_t last)
{
    std::vector<zelvo::ConversationMessage> list;
    list.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        zelvo::ConversationMessage m;
        m.id = QUuid(uint(i + 1), 0x5eed, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0);
        m.sequence = i - count;
        m.author = i % 3 == 0 ? first.id : second.id;
        m.outgoing = m.author == owner.id;
        m.sentAt = last - (count - i) * 60;
        m.content.text = QStringLiteral("Message %1 : on se retrouve où demain, au café ou à la gare ?").arg(i);
        list.push_back(std::move(m));
    }
    return list;
}

// `device`'s application on `relay`, friends with `contact`, on the profiles' shared `clock`, its
// window shown at a desktop's size with the conversation with `contact` open. `history`, when not
// empty, is what the application holds of that conversation from the start, as from its archive.
// Its calls capture `camera` (the machine's cameras when none). None when it never connected to
// the relay or never showed the conversation.
inline std::unique_ptr<testing::DesktopProfile>
showingConversation(testing::Relay& relay, ManualClock& clock, const testing::TestDevice& device,
                    const testing::TestDevice& contact, std::vector<zelvo::ConversationMessage> history = {},
                    zelvo::CameraSource* camera = nullptr)
{
    using testing::processEventsUntil;
    auto profile = std::make_unique<testing::DesktopProfile>(
        device, testing::accountOf(device, relay.address(), {contact.contact()}), clock,
        QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC), std::function<bool()>{}, nullptr, nullptr, true,
        testing::OwnDesktopParts{}, testing::OutsideServices{.camera = camera});
    if (!processEventsUntil([&] { return profile->directory().context().relayEvents().connected(); })) return nullptr;
    if (!history.empty())
        profile->directory().conversationModels().model(contact.contact())->setMessages(std::move(history));
    profile->window().resize(980, 680);
    profile->window().show();
    profile->root().setSelection(contact.id);
    if (!processEventsUntil([&] { return profile->app().directPane()->content() != nullptr; })) return nullptr;
    return profile;
}

// Where a benchmark draws the application's windows: always offscreen, by the software renderer,
// or on the desktop's display when there is one (under Xvfb), else offscreen.
enum class WindowsDrawn {
    offscreen,
    onTheDisplayWhenThere
};

// The main of a benchmark that shows the application's windows: the allocator set up as the entry
// point sets it, the windows drawn as `drawn` says, the test folders of the profiles.
inline int runWindowBenchmarks(int argc, char** argv, WindowsDrawn drawn = WindowsDrawn::onTheDisplayWhenThere)
{
    zelvo::returnLargeAllocationsToTheSystem();
    if (drawn == WindowsDrawn::offscreen || qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    QStandardPaths::setTestModeEnabled(true);
    return runBenchmarks<QApplication>(argc, argv);
}

} // namespace parlume::bench
