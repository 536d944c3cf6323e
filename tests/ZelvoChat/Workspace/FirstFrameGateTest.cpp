// When the workspace window may first be drawn: once the stored account is read and, for an
// account, once the previews this device kept are back, so that neither the onboarding nor an
// unordered list flashes by; a store that never answers holds the window back only so long.

#include "ZelvoChat/Workspace/FirstFrameGate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxPreviews.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::FirstFrameGate;

TEST(FirstFrameGate, OpensOnceTheAccountIsReadAndItsPreviewsAreBack)
{
    const TestDevice device = alice();
    const struct {
        const char* what;
        std::optional<ConversationSettings> account;
        bool waitsForPreviews;
    } cases[] = {
        {"a configured account", accountOf(device, QStringLiteral("https://r.fr")), true},
        {"no account yet", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryParts parts;
        storeAccount(parts.secrets, device.identity, c.account);
        zelvo::ConversationDirectory directory(parts.environment());
        zelvo::InboxPreviews previews;
        FirstFrameGate gate(directory, &previews, parts.clock);
        QSignalSpy opened(&gate, &FirstFrameGate::opened);
        // The store may have answered at once: the gate then opened as it was made.
        const bool openAtOnce = gate.isOpen();
        if (directory.loading()) EXPECT_FALSE(openAtOnce);

        ASSERT_TRUE(processEventsUntil([&] { return !directory.loading(); }));
        EXPECT_EQ(gate.isOpen(), !c.waitsForPreviews);
        previews.markRestored();
        EXPECT_TRUE(gate.isOpen());
        EXPECT_EQ(opened.count(), openAtOnce ? 0 : 1) << "opened more than once";
    }
}

TEST(FirstFrameGate, PreviewsThatNeverComeHoldTheWindowBackOnlyUntilTheBound)
{
    DirectoryParts parts;
    storeAccount(parts.secrets, alice().identity, accountOf(alice(), QStringLiteral("https://r.fr")));
    zelvo::ConversationDirectory directory(parts.environment());
    zelvo::InboxPreviews previews;
    FirstFrameGate gate(directory, &previews, parts.clock, std::chrono::milliseconds(1500));
    ASSERT_TRUE(processEventsUntil([&] { return !directory.loading(); }));

    parts.clock.advance(std::chrono::milliseconds(1499));
    drainEvents(5);
    EXPECT_FALSE(gate.isOpen());
    parts.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(processEventsUntil([&] { return gate.isOpen(); }));
}
