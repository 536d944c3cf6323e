// The lifetime of a conversation's messages, chosen: the popover's rows (the current lifetime
// added when the list does not offer it), what a choice applies, the rows of a lifetime that may
// not change, and the direct settings' entry before and after the timer is known.

#include <gtest/gtest.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ConversationDurationButton.h"
#include "ZelvoChat/Composer/DirectConversationDurationSetting.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using parlume::ConversationTimer;
using zelvo::ConversationDurationButton;

namespace {

QStringList titles(const ConversationDurationButton& button)
{
    QStringList out;
    for (const zelvo::DurationChoiceLabel& row : button.rows())
        out << row.title + (row.selected ? QStringLiteral(" ✓") : QString());
    return out;
}

struct Button {
    ConversationDurationButton button{true};
    std::vector<ConversationTimer> applied;

    void set(ConversationTimer current, bool editable)
    {
        button.set<ConversationTimer>(parlume::conversationTimerPickerOptions(), current, editable,
                                      zelvo::lifetimeOfTimer,
                                      [this](ConversationTimer chosen) { applied.push_back(chosen); });
    }
};

} // namespace

TEST(ConversationDurationButtonTest, TheRowsOfferTheChoicesAndTheCurrentLifetimeChecked)
{
    struct Case {
        const char* what;
        ConversationTimer current;
        QString value;
        QStringList rows;
    };
    const Case cases[] = {
        {"one day, which the list does not offer, comes last",
         ConversationTimer::oneDay,
         QStringLiteral("1 jour"),
         {QStringLiteral("Conserver"), QStringLiteral("7 jours"), QStringLiteral("30 heures"),
          QStringLiteral("1 heure"), QStringLiteral("1 minute"), QStringLiteral("1 jour ✓")}},
        {"a permanent conversation",
         ConversationTimer::off,
         QStringLiteral("Conserver"),
         {QStringLiteral("Conserver ✓"), QStringLiteral("7 jours"), QStringLiteral("30 heures"),
          QStringLiteral("1 heure"), QStringLiteral("1 minute")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Button b;
        b.set(c.current, true);
        EXPECT_EQ(b.button.valueName(), c.value);
        EXPECT_EQ(titles(b.button), c.rows);
    }
}

TEST(ConversationDurationButtonTest, AChoiceClosesThePopoverAndOnlyAnotherLifetimeIsApplied)
{
    Button b;
    b.set(ConversationTimer::oneDay, true);
    b.button.toggle();
    ASSERT_TRUE(b.button.showing());
    b.button.choose(5);
    EXPECT_FALSE(b.button.showing());
    EXPECT_TRUE(b.applied.empty()) << "the checked row changes nothing";
    b.button.toggle();
    b.button.choose(3);
    EXPECT_FALSE(b.button.showing());
    EXPECT_EQ(b.applied, std::vector{ConversationTimer::oneHour});
    EXPECT_EQ(b.button.valueName(), QStringLiteral("1 jour")) << "the new lifetime shows once the caller says so";

    // While the lifetime may not change, the popover still opens with its checkmark, but no row
    // applies anything.
    b.set(ConversationTimer::oneDay, false);
    b.button.toggle();
    EXPECT_TRUE(b.button.showing());
    EXPECT_TRUE(b.button.rows().back().selected);
    b.button.choose(3);
    EXPECT_EQ(b.applied.size(), 1u);
}

// The composer's face follows the conversation's timer (a week until it is known) and hands a
// choice to the bar's operation.
TEST(ConversationDurationButtonTest, TheComposerFaceAppliesThroughTheBar)
{
    parlume::ManualClock clock;
    const auto date = [] { return QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC); };
    zelvo::ChatComposerBarModel bar(new zelvo::ScheduledSendsModel(clock, date), date);
    std::vector<ConversationTimer> applied;
    bar.setOperations({.applyTimer = [&](ConversationTimer timer) { applied.push_back(timer); }});
    EXPECT_EQ(bar.duration()->valueName(), QStringLiteral("7 jours"));
    zelvo::ChatComposerBarModel::Inputs inputs;
    inputs.conversationTimer = ConversationTimer::off;
    bar.setInputs(inputs);
    EXPECT_FALSE(bar.duration()->inSettings());
    EXPECT_EQ(bar.duration()->valueName(), QStringLiteral("Conserver"));
    bar.duration()->choose(1);
    EXPECT_EQ(applied, std::vector{ConversationTimer::oneWeek});
    inputs.updatingTimer = true;
    bar.setInputs(inputs);
    EXPECT_FALSE(bar.duration()->editable());
}

// Until the timer is known the entry reads "—" and offers nothing; then the button, disabled while
// a change is on its way.
TEST(ConversationDurationButtonTest, TheSettingsEntryWaitsForTheTimer)
{
    using namespace parlume::testing;
    const TestDevice a = alice();
    const TestDevice b = bob();
    parlume::ManualClock clock;
    const parlume::RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
    zelvo::ConversationModel::Environment environment;
    environment.clock = &clock;
    auto model = std::make_shared<zelvo::ConversationModel>(configuration, parlume::RelayClient(configuration, clock),
                                                            a.identity, 0, std::nullopt, nullptr, environment);
    zelvo::DirectConversationDurationSetting setting(model);
    EXPECT_FALSE(setting.known());
    EXPECT_EQ(setting.title(), QStringLiteral("Messages éphémères"));
    EXPECT_EQ(setting.value(), QStringLiteral("—"));
    EXPECT_FALSE(setting.enabled());

    model->setTimer(ConversationTimer::oneDay);
    EXPECT_TRUE(setting.known());
    EXPECT_TRUE(setting.enabled());
    EXPECT_EQ(setting.value(), QStringLiteral("1 jour"));
    EXPECT_TRUE(setting.button()->inSettings());
    EXPECT_EQ(setting.button()->rows().size(), 6);
    EXPECT_FALSE(setting.showsError());
}
