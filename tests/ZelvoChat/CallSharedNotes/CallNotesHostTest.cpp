// The hosts of the shared notes and the button of their content: which host a button acts on,
// whether it shows, and where the notes go as hosts come, go and nest.

#include <gtest/gtest.h>

#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "support/LoopbackNotesRoom.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallNotesHostModel;
using zelvo::CallSharedNotes;

namespace {

const QString openTitle = QStringLiteral("Ouvrir les notes partagées");
const QString closeTitle = QStringLiteral("Fermer les notes partagées");

struct HostFixture : ::testing::Test {
    HostFixture() { notes.setPageFactory(pages.factory()); }
    void attach(bool encrypts = true)
    {
        auto room = std::make_shared<LoopbackNotesRoom>();
        room->encrypts = encrypts;
        notes.attach(room, false);
    }

    ManualClock clock;
    ScriptedPages pages;
    CallSharedNotes notes{clock};
};

} // namespace

TEST_F(HostFixture, AButtonActsOnItsHostOrOnTheEnabledHostAroundIt)
{
    struct Case {
        const char* name;
        bool encrypts;
        bool outerEnabled;
        bool innerEnabled;
        bool shown;
        // The host the button opens the notes on: 0 none, 1 the outer, 2 the inner.
        int opensOn;
    };
    const Case cases[] = {
        {"no host around the button", true, false, false, false, 0},
        {"an enabled host", true, false, true, true, 2},
        {"an enabled host of notes that cannot be used", false, false, true, false, 0},
        {"a disabled host inside an enabled one", true, true, false, true, 1},
        {"an enabled host inside an enabled one", true, true, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(c.encrypts);
        CallNotesHostModel outer(notes, 0);
        CallNotesHostModel inner(notes, 1);
        inner.setParentHost(&outer);
        outer.setEnabled(c.outerEnabled);
        inner.setEnabled(c.innerEnabled);
        EXPECT_EQ(inner.buttonShown(), c.shown);
        EXPECT_EQ(inner.buttonTitle(), openTitle);
        inner.pressButton();
        CallNotesHostModel* expected = c.opensOn == 1 ? &outer : c.opensOn == 2 ? &inner : nullptr;
        EXPECT_EQ(outer.showsOverlay(), expected == &outer);
        EXPECT_EQ(inner.showsOverlay(), expected == &inner);
        EXPECT_EQ(inner.buttonSelected(), expected != nullptr);
        EXPECT_EQ(inner.buttonTitle(), expected ? closeTitle : openTitle);
        inner.pressButton();
        EXPECT_FALSE(notes.open()) << "pressed again, the button closes them";
        notes.reset();
    }

    // A host never stands inside its own content.
    CallNotesHostModel a(notes, 0);
    CallNotesHostModel b(notes, 0);
    b.setParentHost(&a);
    a.setParentHost(&b);
    EXPECT_EQ(a.parentHost(), nullptr);
}

TEST_F(HostFixture, TheNotesStayOnTheHostThatHasThemAndMoveWhenItGoes)
{
    attach();
    auto shell = std::make_unique<CallNotesHostModel>(notes, 1);
    CallNotesHostModel workspace(notes, 0);
    shell->setEnabled(true);
    workspace.setEnabled(true);
    workspace.pressButton();
    EXPECT_TRUE(workspace.showsOverlay()) << "pressed on the workspace, shown there over the preferred shell";

    // Wanted but shown nowhere, the notes go to the first host to come, and stay there.
    workspace.setEnabled(false);
    EXPECT_TRUE(shell->showsOverlay()) << "the host that showed them went: the next one shows them";
    shell->setEnabled(false);
    EXPECT_FALSE(notes.open());
    workspace.setEnabled(true);
    shell->setEnabled(true);
    EXPECT_TRUE(workspace.showsOverlay()) << "the first host keeps them when a preferred one comes";
    EXPECT_EQ(notes.preferredHost(), shell->id()) << "the end-of-meeting question goes to the shell";

    // Pressed on another host, they move; a host gone takes its registration along.
    shell->pressButton();
    EXPECT_TRUE(shell->showsOverlay());
    EXPECT_FALSE(workspace.showsOverlay());
    const QUuid gone = *shell->id();
    shell.reset();
    EXPECT_TRUE(workspace.showsOverlay());
    EXPECT_NE(notes.preferredHost(), gone);

    // A host made again is a new host; a priority changed while registered is the new one.
    CallNotesHostModel again(notes, 0);
    again.setEnabled(true);
    again.setPriority(2);
    EXPECT_EQ(notes.preferredHost(), again.id());
    EXPECT_NE(again.id(), gone);
}
