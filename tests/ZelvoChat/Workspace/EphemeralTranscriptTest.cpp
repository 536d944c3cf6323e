// A one-minute message between Alice and Bob on the loopback relay, as both transcripts show it:
// untouched until its last six seconds, then fading step by step, and gone from both at its
// expiry, on the injected clock.

#include "ZelvoChat/Conversation/ConversationRelayFixture.h"

#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

class EphemeralTranscriptTest : public ConversationRelayFixture {
protected:
    EphemeralTranscriptTest() { relay.setNow(1'800'000'000); }

    QDateTime date() const { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); }
    zelvo::TranscriptPaneModel::Environment environment()
    {
        return {.clock = &clock, .currentDate = [this] { return date(); }};
    }
    // The relay's time and the devices' clock move on together.
    void pass(std::int64_t seconds)
    {
        relay.advanceNow(seconds);
        clock.advance(std::chrono::seconds(seconds));
        drainEvents();
    }
    static zelvo::BubbleState* bubble(zelvo::TranscriptPaneModel& pane)
    {
        if (pane.rowCount() != 1) return nullptr;
        return pane.bubbles()->find(zelvo::TranscriptRowsModel::key(pane.rows()->rows().front().id));
    }
};

} // namespace

TEST_F(EphemeralTranscriptTest, AOneMinuteMessageFadesAndLeavesBothTranscriptsAtItsExpiry)
{
    const std::shared_ptr<zelvo::ConversationModel> alices = make(a, b);
    const std::shared_ptr<zelvo::ConversationModel> bobs = make(b, a);
    alices->composerDraft().setText(QStringLiteral("Ce message s’efface"));
    alices->setDraftLifetime(MessageLifetime::oneMinute);
    run(alices->composerSender().send());
    ASSERT_FALSE(alices->composerSender().pending())
        << alices->composerSender().sendError().value_or(QString()).toStdString();
    poll(*alices);
    poll(*bobs);
    // Shown once the send is over: its run moves the clock through every pause it takes.
    zelvo::TranscriptPaneModel hers(environment());
    zelvo::TranscriptPaneModel his(environment());
    hers.show(alices, b.id, QStringLiteral("Bob"), QStringLiteral("Moi"), false);
    his.show(bobs, a.id, QStringLiteral("Alice"), QStringLiteral("Moi"), false);
    zelvo::BubbleState* own = bubble(hers);
    zelvo::BubbleState* received = bubble(his);
    ASSERT_TRUE(own && received) << hers.rowCount() << " and " << his.rowCount() << " rows";

    struct Step {
        std::int64_t after;
        double opacity;
    };
    // Fifty-four seconds untouched; half gone three seconds later, halfway through the fade.
    for (const Step step : {Step{54, 1}, Step{3, 0.5}}) {
        pass(step.after);
        EXPECT_DOUBLE_EQ(own->fadeOpacity(), step.opacity);
        EXPECT_DOUBLE_EQ(received->fadeOpacity(), step.opacity);
    }
    EXPECT_GT(received->fadeBlur(), 0);

    pass(3);
    EXPECT_TRUE(processEventsUntil([&] { return hers.rowCount() == 0 && his.rowCount() == 0; }))
        << hers.rowCount() << " and " << his.rowCount() << " rows left";
    EXPECT_TRUE(alices->state().messages.empty());
    EXPECT_TRUE(bobs->state().messages.empty());
}
