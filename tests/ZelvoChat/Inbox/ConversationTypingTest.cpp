// The typing line of the open conversation: the sentence while someone types, the last one kept
// (invisible) for 0.18 s once they stop, and a new sentence within that time shown without a gap.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

TEST(ConversationTypingTest, TheLastSentenceStaysForItsHold)
{
    ManualClock clock;
    zelvo::RelayEvents events(zelvo::RelayEvents::Environment{.clock = &clock});
    const QUuid chat = QUuid::createUuid();
    const QUuid bob = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    zelvo::ConversationTyping line(events, clock, [&](const QUuid& id) -> std::optional<QString> {
        if (id == bob) return QStringLiteral("Bob");
        return std::nullopt;
    });
    line.setChat(chat);
    const auto entry = [&](const QUuid& who) {
        return QStringLiteral("7000:%1:%2").arg(uuidText(chat), uuidText(who));
    };

    EXPECT_TRUE(line.label().isEmpty());
    events.applyTypingState({entry(bob)});
    ASSERT_TRUE(line.typing());
    const QString sentence = line.text();
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Bob"))) << sentence.toStdString();

    struct Step {
        const char* what;
        QStringList entries;
        std::chrono::milliseconds advance;
        bool typing;
        bool keepsLabel;
    };
    // He stops: the capsule keeps his sentence, invisible, until 0.18 s have passed.
    const Step stop[] = {
        {"stopped", {}, 0ms, false, true},
        {"just before the hold ends", {}, 179ms, false, true},
        {"the hold ended", {}, 1ms, false, false},
    };
    for (const auto& step : stop) {
        if (step.advance == 0ms) events.applyTypingState(step.entries);
        clock.advance(step.advance);
        drainEvents();
        EXPECT_EQ(line.typing(), step.typing) << step.what;
        EXPECT_EQ(line.label() == sentence, step.keepsLabel) << step.what;
        EXPECT_EQ(line.label().isEmpty(), !step.keepsLabel) << step.what;
    }

    // Typing again within the hold: the new sentence shows, and no late clearing takes it away.
    events.applyTypingState({entry(bob)});
    events.applyTypingState({});
    clock.advance(100ms);
    drainEvents();
    events.applyTypingState({entry(other)});
    EXPECT_EQ(line.text(), QStringLiteral("Quelqu’un écrit…"));
    clock.advance(200ms);
    drainEvents();
    EXPECT_EQ(line.label(), QStringLiteral("Quelqu’un écrit…"));

    // Another conversation starts empty, keeping nothing of this one.
    line.setChat(QUuid::createUuid());
    EXPECT_TRUE(line.label().isEmpty());
}
