// The gate a switch of capture waits at until the media server answered the offer to publish: the
// switches wait while an offer is out, go on with its answer, and fail once the room closed, also
// those resumed after their room went.

#include <gtest/gtest.h>

#include <memory>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/OfferAnswerGate.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using zelvo::OfferAnswerGate;

namespace {

bool failsAsClosed(Started<void>& wait)
{
    try {
        wait.finish();
    } catch (const zelvo::MediaCaptureError&) {
        return true;
    }
    return false;
}

TEST(OfferAnswerGate, SwitchesWaitForTheAnswerOfTheOfferOut)
{
    OfferAnswerGate gate;
    gate.offered();
    Started<void> first(gate.untilAnswered());
    Started<void> second(gate.untilAnswered());
    drainEvents();
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());

    gate.answered();
    first.finish();
    second.finish();
    Started<void> answeredAlready(gate.untilAnswered());
    EXPECT_TRUE(answeredAlready.done()) << "an answered offer holds no one";

    gate.offered();
    Started<void> afterNewOffer(gate.untilAnswered());
    drainEvents();
    EXPECT_FALSE(afterNewOffer.done()) << "a new offer waits for its own answer";
    gate.answered();
    afterNewOffer.finish();
}

TEST(OfferAnswerGate, AClosedRoomFailsItsWaitingSwitchesAndEveryLaterOne)
{
    OfferAnswerGate gate;
    Started<void> waiting(gate.untilAnswered());
    gate.close();
    EXPECT_TRUE(failsAsClosed(waiting));
    Started<void> later(gate.untilAnswered());
    EXPECT_TRUE(failsAsClosed(later));
}

TEST(OfferAnswerGate, ASwitchResumedAfterItsRoomWentFailsInsteadOfGoingOn)
{
    auto gate = std::make_unique<OfferAnswerGate>();
    Started<void> waiting(gate->untilAnswered());
    // The answer comes, and the room goes before the switch resumes from the event loop.
    gate->answered();
    gate.reset();
    EXPECT_TRUE(failsAsClosed(waiting));
}

} // namespace
