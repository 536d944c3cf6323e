// The end-of-meeting question of the shared notes and its sheet, without a call: which answers a
// question allows, what a second hang-up, a failure and a dismissal while the notes are kept do
// to it, and the sheet's choices: what it offers, the lifetime kept while the retention changes,
// a new question starting afresh.

#include "ZelvoChat/CallSharedNotes/CallNotesEnd.h"
#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/TaskRunner.h"

#include <vector>

using parlume::MessageLifetime;
using parlume::MessagingError;
using parlume::testing::runTask;
using zelvo::CallNotesEnd;
using zelvo::CallNotesRetentionSheetModel;
using Retention = CallNotesEnd::Retention;

namespace {

// The end action of the tests: records each run, and fails or waits when told to.
struct Action {
    // Each run is recorded before the wait and before the throw, so a run that failed or is still
    // held at the gate counts as well. The retry test relies on this: one failed run and one held
    // run make 2.
    std::vector<std::pair<Retention, MessageLifetime>> runs;
    bool fails = false;
    // Null means that a run does not wait. When set, a run stays suspended until the test resolves
    // it, which holds the question in its keeping state for as long as the test needs.
    std::shared_ptr<parlume::Completion<>> gate;

    CallNotesEnd::Action make()
    {
        // The callback holds only `this` and reads `fails` and `gate` when it runs, not when it is
        // made. A test can therefore change both after request() has taken the callback, as the
        // retry does. The Action has to outlive any run still in progress.
        return [this](Retention retention, MessageLifetime lifetime) -> QCoro::Task<void> {
            runs.emplace_back(retention, lifetime);
            if (gate) {
                // The coroutine awaits its own copy, so the wait does not depend on what `gate`
                // points to later. Resolving the original wakes the copy.
                const parlume::Completion<> opened = *gate;
                co_await opened;
            }
            if (fails) throw MessagingError(MessagingError::Case::invalidFile);
        };
    }
};

} // namespace

TEST(CallNotesEnd, AQuestionTakesOnlyTheAnswersItAllows)
{
    struct Case {
        const char* name;
        bool canSave;
        bool canShare;
        Retention retention;
        bool runs;
    };
    // Personal needs canSave, conversation needs canShare and discard needs neither. Each refused
    // row grants only the other permission, so a mix-up of the two flags would show as a run that
    // should not have happened.
    const std::vector<Case> cases{
        {"nobody, always", false, false, Retention::discard, true},
        {"this device, when it can be kept here", true, false, Retention::personal, true},
        {"this device, when it cannot", false, true, Retention::personal, false},
        {"the conversation, when it can be posted", false, true, Retention::conversation, true},
        {"the conversation, when it cannot", true, false, Retention::conversation, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallNotesEnd end;
        Action first;
        Action second;
        EXPECT_FALSE(end.request(false, c.canSave, c.canShare, first.make())) << "no content leaves at once";
        EXPECT_FALSE(end.pending());
        ASSERT_TRUE(end.request(true, c.canSave, c.canShare, first.make()));
        // Copied, because the pending question is compared with it after further calls and is gone
        // once answered.
        const CallNotesEnd::Request asked = *end.pending();
        // The second request allows both answers whatever the row allows. As the pending question
        // must still equal the first, a second hang-up cannot widen what may be answered.
        EXPECT_TRUE(end.request(true, true, true, second.make())) << "a second hang-up waits too";
        EXPECT_EQ(end.pending(), asked) << "and keeps the first question";
        // Discard is allowed for any question, so the only thing that can stop this answer is its
        // request, whose fresh UUID is not the pending one.
        runTask(end.finish(CallNotesEnd::Request{QUuid::createUuid(), true, true}, Retention::discard,
                           MessageLifetime::oneHour));
        EXPECT_TRUE(first.runs.empty()) << "an answer to another question";
        runTask(end.finish(asked, c.retention, MessageLifetime::oneDay));
        EXPECT_TRUE(second.runs.empty());
        EXPECT_EQ(first.runs.size(), c.runs ? 1u : 0u);
        EXPECT_EQ(end.pending().has_value(), !c.runs) << "a refused answer leaves the question";
    }
}

TEST(CallNotesEnd, AFailureKeepsTheQuestionAndWhileTheNotesAreKeptNothingElseIsAnswered)
{
    CallNotesEnd end;
    Action action;
    action.fails = true;
    ASSERT_TRUE(end.request(true, true, true, action.make()));
    const CallNotesEnd::Request asked = *end.pending();
    // The action throws, yet the exception does not come out of the task: finish() turns it into
    // error() and leaves the question pending for another try.
    runTask(end.finish(asked, Retention::personal, MessageLifetime::oneWeek));
    EXPECT_EQ(end.pending(), asked);
    EXPECT_EQ(end.error(), MessagingError(MessagingError::Case::invalidFile).description());
    EXPECT_FALSE(end.keeping());

    // Tried again: the old failure goes as the new run starts; meanwhile the question can be
    // neither withdrawn nor answered twice.
    action.fails = false;
    action.gate = std::make_shared<parlume::Completion<>>();
    // Held as a running task, since the gate opens only further down and waiting here for the end
    // would block the test.
    QCoro::Task<void> running = end.finish(asked, Retention::conversation, MessageLifetime::oneDay);
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return end.keeping(); }));
    EXPECT_FALSE(end.error());
    end.dismiss();
    // This answer has to return without running the action. Had it run, it would wait at the gate
    // too, and the count of 2 runs at the end would be 3.
    runTask(end.finish(asked, Retention::discard, MessageLifetime::oneHour));
    EXPECT_EQ(end.pending(), asked) << "« Revenir à l’appel » while the notes are kept";
    action.gate->resolve();
    runTask(std::move(running));
    EXPECT_EQ(action.runs.size(), 2u);
    EXPECT_FALSE(end.pending()) << "answered";
    EXPECT_FALSE(end.keeping());
}

TEST(CallNotesRetentionSheet, OffersWhatTheQuestionAllowsAndKeepsTheLifetimeAcrossChoices)
{
    struct Case {
        const char* name;
        bool canSave;
        bool canShare;
        QStringList titles;
    };
    const std::vector<Case> cases{
        {"nothing to keep them with", false, false, {QStringLiteral("Personne")}},
        {"the conversation alone",
         false,
         true,
         {QStringLiteral("Personne"), QStringLiteral("Membres de la conversation")}},
        {"this device alone", true, false, {QStringLiteral("Personne"), QStringLiteral("Moi sur cet appareil")}},
        {"both",
         true,
         true,
         {QStringLiteral("Personne"), QStringLiteral("Moi sur cet appareil"),
          QStringLiteral("Membres de la conversation")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallNotesEnd end;
        // Built before any question exists: the model follows the pending question of `end`, so
        // the same sheet shows and hides as questions come and go.
        CallNotesRetentionSheetModel sheet(end);
        EXPECT_FALSE(sheet.shown());
        Action action;
        ASSERT_TRUE(end.request(true, c.canSave, c.canShare, action.make()));
        EXPECT_TRUE(sheet.shown());
        EXPECT_EQ(sheet.retentionTitles(), c.titles);
        EXPECT_EQ(sheet.retention(), Retention::discard);
        EXPECT_FALSE(sheet.showsLifetime());
        EXPECT_TRUE(sheet.explanation().isEmpty());
        EXPECT_EQ(sheet.lifetime(), MessageLifetime::oneHour);
        EXPECT_EQ(sheet.lifetimeTitles(),
                  (QStringList{QStringLiteral("1 heure"), QStringLiteral("1 jour"), QStringLiteral("7 jours")}));
        // The size is one past the last index: with only « Personne » offered that is 1, with all
        // three it is 3. Such an index leaves the current choice alone.
        sheet.setRetentionIndex(int(c.titles.size()));
        EXPECT_EQ(sheet.retention(), Retention::discard) << "a choice not offered";
        if (c.titles.size() > 1) {
            // Another choice shows the duration; back to nobody hides it but keeps what was chosen.
            sheet.setRetentionIndex(1);
            EXPECT_TRUE(sheet.showsLifetime());
            EXPECT_FALSE(sheet.explanation().isEmpty());
            // Index 1 of the lifetimes is « 1 jour », a value other than the starting hour, so the
            // later check can tell a kept choice from a reset one.
            sheet.setLifetimeIndex(1);
            sheet.setRetentionIndex(0);
            EXPECT_FALSE(sheet.showsLifetime());
            EXPECT_TRUE(sheet.explanation().isEmpty());
            sheet.setRetentionIndex(1);
            EXPECT_EQ(sheet.lifetime(), MessageLifetime::oneDay);
            sheet.setRetentionIndex(0);
        }
        // The retention is back at nobody here in every row. The lifetime is one day where the
        // branch above ran, and still the initial hour where nobody was the only choice.
        runTask(sheet.finishNow());
        ASSERT_EQ(action.runs.size(), 1u);
        EXPECT_EQ(action.runs.front().first, Retention::discard);
        EXPECT_EQ(action.runs.front().second, c.titles.size() > 1 ? MessageLifetime::oneDay : MessageLifetime::oneHour)
            << "the lifetime goes along with nobody too";
        EXPECT_FALSE(sheet.shown());

        // A new question starts again from nobody and one hour; « Revenir à l’appel » (Escape)
        // withdraws it.
        ASSERT_TRUE(end.request(true, c.canSave, c.canShare, action.make()));
        // The same sheet object is used again, so these starting values come from the new question
        // and not from a newly built model.
        EXPECT_EQ(sheet.retention(), Retention::discard);
        EXPECT_EQ(sheet.lifetime(), MessageLifetime::oneHour);
        sheet.dismiss();
        EXPECT_FALSE(sheet.shown());
        EXPECT_EQ(action.runs.size(), 1u);
    }
}
