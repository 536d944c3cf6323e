// The wizz button: one wizz at a time, a 15-second cool-down on the continuous clock that moving
// to another conversation ends, and a failure that shows its error and leaves the button usable.

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QTemporaryDir>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Inbox/SoundPreview.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"
#include "support/MemoryNotificationCenter.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::WizzButtonModel;

namespace {

// A send the test finishes by hand: succeed or fail.
struct Gate : QObject {
    Q_OBJECT
public:
    int sends = 0;
    std::optional<MessagingError> failure;
    QCoro::Task<void> send()
    {
        ++sends;
        co_await qCoro(this, &Gate::opened);
        if (failure) throw *failure;
    }
Q_SIGNALS:
    void opened();
};

class WizzButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button.setPlayed([this] { zelvo::playWizzSound(preview, events); });
        QObject::connect(&events, &zelvo::ApplicationEvents::wizzPlayed, [this] { ++announced; });
        button.setConversation(chat, true, [this] { return gate.send(); });
    }
    void advance(ContinuousClock::Duration by)
    {
        clock.advance(by);
        drainEvents();
    }
    void finishSend()
    {
        Q_EMIT gate.opened();
        drainEvents();
    }

    const QUuid chat = QUuid::createUuid();
    ManualClock clock;
    Gate gate;
    MemorySoundPlayer player;
    zelvo::SoundSlots sounds{&player};
    zelvo::SoundPreview preview{&sounds};
    zelvo::ApplicationEvents events;
    int announced = 0;
    WizzButtonModel button{clock};
};

} // namespace

TEST_F(WizzButtonTest, TwoQuickClicksSendOneAndTheCoolDownLasts15Seconds)
{
    button.trigger();
    button.trigger();
    EXPECT_EQ(gate.sends, 1);
    EXPECT_FALSE(button.canSend());

    finishSend();
    EXPECT_EQ(player.played, QStringList{QStringLiteral("wizz")});
    EXPECT_EQ(player.stops, 1) << "the sound preview stops before the wizz plays";
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(button.canSend());
    button.trigger();
    EXPECT_EQ(gate.sends, 1);

    advance(14999ms);
    EXPECT_FALSE(button.canSend());
    advance(1ms);
    EXPECT_TRUE(button.canSend());
}

TEST_F(WizzButtonTest, AnotherConversationEndsTheCoolDownAtOnce)
{
    button.trigger();
    finishSend();
    advance(5s);
    button.setConversation(chat, true, [this] { return gate.send(); });
    EXPECT_FALSE(button.canSend()) << "the same conversation keeps its cool-down";
    button.setConversation(QUuid::createUuid(), true, [this] { return gate.send(); });
    EXPECT_TRUE(button.canSend());
    // The old cool-down's end touches nothing of the new one.
    button.trigger();
    finishSend();
    advance(10s);
    EXPECT_FALSE(button.canSend());
    advance(5s);
    EXPECT_TRUE(button.canSend());
}

TEST_F(WizzButtonTest, AFailureShowsItsErrorAndLeavesTheButtonUsable)
{
    gate.failure = MessagingError(MessagingError::Case::invalidServer);
    button.trigger();
    finishSend();
    EXPECT_TRUE(button.showsError());
    EXPECT_EQ(button.errorText(), gate.failure->description());
    EXPECT_TRUE(button.canSend());
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_EQ(announced, 0);
    button.dismissError();
    EXPECT_FALSE(button.showsError());

    // Not allowed by the header: disabled whatever else.
    button.setConversation(chat, false, [this] { return gate.send(); });
    EXPECT_FALSE(button.canSend());
    button.trigger();
    EXPECT_EQ(gate.sends, 1);
}

TEST_F(WizzButtonTest, TheAnnouncementGoesOutWithoutASound)
{
    zelvo::SoundPreview silent(nullptr);
    zelvo::playWizzSound(silent, events);
    EXPECT_EQ(announced, 1);
}

#include "WizzButtonModelTest.moc"
