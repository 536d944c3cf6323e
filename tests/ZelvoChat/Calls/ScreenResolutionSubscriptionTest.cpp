// What a shared screen's view asks of the media server for the stream it shows: the full picture
// for another's share while it is shown, following a new stream, never for this device's own.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <vector>

#include "ZelvoChat/Calls/ScreenResolutionSubscription.h"

using zelvo::ScreenResolutionSubscription;

// Each row of a table drives a fresh subscription through its attach and detach steps, then checks
// the state left at the end and how many times it signalled a change on the way.
TEST(ScreenResolutionSubscription, TheFullPictureIsAskedOnlyForAnothersStreamShownNow)
{
    struct Case {
        const char* what;
        std::vector<std::function<void(ScreenResolutionSubscription&)>> steps;
        QString track;
        QSize wanted;
        int changes;
    };
    const QSize full(2560, 1440);
    const auto attach = [](const char* track, bool local) {
        // Captured by value because the step runs after this call has returned, when references to
        // its parameters would dangle.
        return [=](ScreenResolutionSubscription& s) { s.attach(QString::fromLatin1(track), local); };
    };
    const auto detach = [](ScreenResolutionSubscription& s) { s.detach(); };
    // An empty size is QSize's invalid default, so those rows also expect adaptive to be false.
    // Changes add up over a row: bob then bob-2 gives 2, bob twice gives 1.
    const Case cases[] = {
        {"another's share", {attach("bob", false)}, "bob", full, 1},
        {"the same stream again changes nothing", {attach("bob", false), attach("bob", false)}, "bob", full, 1},
        {"a new stream takes the ask", {attach("bob", false), attach("bob-2", false)}, "bob-2", full, 2},
        {"this device's own share", {attach("alice", true)}, "alice", {}, 1},
        {"the view gone", {attach("bob", false), detach}, "", {}, 2},
        {"nothing shown", {detach}, "", {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScreenResolutionSubscription subscription;
        // Connected before the steps run, since a spy records only later signals.
        QSignalSpy changed(&subscription, &ScreenResolutionSubscription::changed);
        for (const auto& step : k.steps)
            step(subscription);
        EXPECT_EQ(subscription.track(), k.track);
        EXPECT_EQ(subscription.wanted(), k.wanted);
        EXPECT_EQ(subscription.adaptive(), k.wanted.isValid());
        EXPECT_EQ(changed.size(), k.changes);
    }
}
