// The participants panel: its rules on their own (order, search, the line under a name, who may
// be called), then the panel over Alice's call with Bob on the loopback relay, on Alice's manual
// clock: the availability asked at each opening and every 15 s after, each opening afresh, and
// one action at a time with its failure shown.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallGuestsViewModel.h"
#include "ZelvoChat/Calls/CallMeeting.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"

#include <QQmlEngine>
#include <QQuickWindow>

using namespace parlume;
using namespace parlume::testing;
using namespace parlume::testing::calls;
using namespace std::chrono_literals;
using zelvo::CallGuestRowsModel;
using zelvo::CallGuestsViewModel;
namespace callguests = zelvo::callguests;
using Availability = callguests::Availability;

namespace {

// Each contact gets a new random id, so two contacts never share one even with equal names, and a
// test that searches by id has to read it back from the contact it made.
ConversationSettings::Contact named(const QString& name)
{
    return {QUuid::createUuid(), QString(), name, {}, {}};
}

// Keeps the order of the contacts, so comparing its result checks the sorting as well as which
// contacts were found.
QStringList names(const std::vector<ConversationSettings::Contact>& contacts)
{
    QStringList out;
    for (const auto& contact : contacts)
        out << contact.name;
    return out;
}

// Sets the identity and the serial and leaves every other field at its default. The ordering test
// dereferences the identity, so a participant built for it needs one.
zelvo::MediaParticipant participant(const QString& identity, std::uint64_t serial)
{
    zelvo::MediaParticipant p;
    p.identity = identity;
    p.serial = serial;
    return p;
}

// Counts every such request the relay has kept, including those made while the meeting was set up.
// Tests therefore compare it with a count taken earlier instead of with a fixed number.
int friendRefreshes(const TestRelay& relay)
{
    int count = 0;
    for (const auto& request : relay.requests())
        count += request.method == "GET" && request.path == "/v1/friends";
    return count;
}

} // namespace

TEST(CallGuestsViewRules, FriendsAreFoundAndListedInAFileManagersNameOrder)
{
    // Kept in a variable of its own because one case below searches by a piece of its id.
    const auto unnamed = named(QString());
    const std::vector<ConversationSettings::Contact> people = {
        named(QStringLiteral("Zoé")),     named(QStringLiteral("amélie")),
        named(QStringLiteral("Bob")),     named(QStringLiteral("item 10")),
        named(QStringLiteral("item 9")),  named(QStringLiteral("Alice")),
        named(QStringLiteral("Natalie")), unnamed,
    };
    // Six characters taken from inside the id, not from its start, so the search has to match
    // anywhere in it. They are computed here because the id changes at each run.
    const QString idPart = uuidText(unnamed.id).mid(10, 6).toLower();
    // Case is ignored, so « amélie » falls between Alice and Bob, and digits compare as numbers,
    // so 9 comes before 10. A plain comparison of characters would put « amélie » after « Zoé »
    // and « item 10 » before « item 9 ».
    const QStringList everyone = {QStringLiteral("Alice"),  QStringLiteral("amélie"),  QStringLiteral("Bob"),
                                  QStringLiteral("item 9"), QStringLiteral("item 10"), QStringLiteral("Natalie"),
                                  QStringLiteral("Zoé")};
    struct Case {
        const char* name;
        QString search;
        QStringList expected; // the named ones
        // Only the presence of the contact without a name is checked, not its place in the list.
        bool unnamedFound;
    };
    // « ali » and « xyz » hold letters that are not hexadecimal digits, so neither can match a
    // random id by chance. « ali » also finds Natalie, which shows that a name matches from its
    // middle too.
    const std::vector<Case> cases = {
        {"no search", {}, everyone, true},
        {"ali, any case, trimmed",
         QStringLiteral("  ALI "),
         {QStringLiteral("Alice"), QStringLiteral("Natalie")},
         false},
        {"only spaces", QStringLiteral("   "), everyone, true},
        {"a piece of the id of one without a name", idPart, {}, true},
        {"nobody", QStringLiteral("xyz"), {}, false},
    };
    for (const Case& c : cases) {
        QStringList got = names(callguests::filteredContacts(people, c.search));
        // removeAll does two things: it returns how many empty names there were, and it takes them
        // out of the list. It has to run before the next comparison, whose expected lists hold the
        // named contacts alone.
        EXPECT_EQ(got.removeAll(QString()), c.unnamedFound ? 1 : 0) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Nobody here lacks a name, so the whole result is compared as it comes, with nothing removed
    // first.
    const std::vector<ConversationSettings::Contact> five = {
        named(QStringLiteral("Zoé")), named(QStringLiteral("amélie")), named(QStringLiteral("Bob")),
        named(QStringLiteral("item 10")), named(QStringLiteral("item 9"))};
    EXPECT_EQ(names(callguests::filteredContacts(five, {})),
              (QStringList{QStringLiteral("amélie"), QStringLiteral("Bob"), QStringLiteral("item 9"),
                           QStringLiteral("item 10"), QStringLiteral("Zoé")}));

    EXPECT_EQ(callguests::noFriendText({}), QStringLiteral("Aucun ami disponible à appeler"));
    // Two spaces count as a search for this text, while filteredContacts above lists everyone for
    // a search made of spaces.
    EXPECT_EQ(callguests::noFriendText(QStringLiteral("  ")), QStringLiteral("Aucun résultat"));
    EXPECT_EQ(callguests::noFriendText(QStringLiteral("xyz")), QStringLiteral("Aucun résultat"));
}

TEST(CallGuestsViewRules, TheLineUnderANameAndWhoMayBeCalled)
{
    // An absent value, as opposed to an empty string. The difference matters for the subtitle:
    // with the handle « claire », an absent one gives « @claire », while an empty one gives an
    // empty line.
    const std::optional<QString> none;
    const QString claire = QStringLiteral("claire");
    struct Case {
        const char* name;
        std::optional<QString> pseudo;
        std::optional<QString> subtitle;
        bool admin;
        QString expected;
    };
    // For an administrator the handle wins over the subtitle; for anyone else a subtitle that is
    // present wins, even when empty, and the handle serves only when there is none. An empty
    // handle gives an empty line, not a lone « @ ».
    const std::vector<Case> cases = {
        {"a handle alone", claire, none, false, QStringLiteral("@claire")},
        {"a subtitle before the handle", claire, QStringLiteral("Toi"), false, QStringLiteral("Toi")},
        {"an administrator's handle before the subtitle", claire, QStringLiteral("Toi"), true,
         QStringLiteral("@claire")},
        {"an available friend: nothing, not even the handle", claire, QString(), false, QString()},
        {"an empty handle", QString(), none, false, QString()},
        {"a subtitle without a handle", none, QStringLiteral("En congé"), false, QStringLiteral("En congé")},
        {"nothing at all", none, none, true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callguests::secondaryLine(c.pseudo, c.subtitle, c.admin), c.expected) << c.name;

    struct Status {
        std::optional<Availability> availability;
        QString text;
        bool callable;
    };
    // Only a call in progress, audio or video, prevents calling. Someone away, on holiday or of
    // unknown availability can still be called, which is what lets the panel offer friends before
    // the first answer and after a failed one.
    const std::vector<Status> statuses = {
        {std::nullopt, QString(), true},
        {Availability::none, QString(), true},
        {Availability::away, QStringLiteral("Temporairement indisponible"), true},
        {Availability::vacation, QStringLiteral("En congé"), true},
        {Availability::audio, QStringLiteral("Déjà en appel audio"), false},
        {Availability::video, QStringLiteral("Déjà en appel vidéo"), false},
    };
    for (const Status& s : statuses) {
        EXPECT_EQ(callguests::callable(s.availability), s.callable) << s.text.toStdString();
        // availabilityText takes a value, not an optional, so the row without an availability is
        // checked for callable alone.
        if (s.availability) EXPECT_EQ(callguests::availabilityText(*s.availability), s.text);
    }
}

TEST(CallGuestsViewRules, AdministratorsComeFirstThenThisDeviceThenTheOthersByIdentity)
{
    // The remotes are given in the order of their serials, z, b, a, B, which differs from every
    // expected order: a sort by serial or by arrival would fail here.
    const auto local = participant(QStringLiteral("m"), 1);
    const std::vector<zelvo::MediaParticipant> remotes = {
        participant(QStringLiteral("z"), 2), participant(QStringLiteral("b"), 3), participant(QStringLiteral("a"), 4),
        participant(QStringLiteral("B"), 5)};
    struct Case {
        const char* name;
        QStringList admins;
        QStringList expected;
    };
    // Within a group, identities compare by character code, so « B » comes before « a ». This
    // device keeps second place behind a remote administrator; when it is an administrator itself,
    // it leads the administrators, as « m » before « b » shows.
    const std::vector<Case> cases = {
        {"no administrator", {}, {"m", "B", "a", "b", "z"}},
        {"a remote administrator before this device", {"z"}, {"z", "m", "B", "a", "b"}},
        {"this device and another", {"m", "b"}, {"m", "b", "B", "a", "z"}},
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const auto& p : callguests::orderedParticipants(
                 local, remotes, [&](const zelvo::MediaParticipant& who) { return c.admins.contains(*who.identity); }))
            got << *p.identity;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

namespace {

// Alice's call with Bob and its participants panel, on Alice's clock.
struct Panel {
    // The order of these members matters: the shell is built from the meeting, and the panel is
    // taken from the shell. Destruction runs the other way, so the shell goes before the model and
    // the clock it was given.
    Meeting m;
    zelvo::VideoCallViewModel shell{m.a.model, nullptr, nullptr, {}, &m.a.installation.clock};
    CallGuestsViewModel& panel = *shell.guestsPanel();

    // Gives the first friend's row, or null when no friend is offered. The pointer leads into the
    // model's own rows, which change with each refresh, so tests call this again at each check and
    // don't keep the result.
    const CallGuestRowsModel::Row* friendRow() const
    {
        const auto& rows = panel.friends()->rows();
        return rows.empty() ? nullptr : &rows.front();
    }
};

} // namespace

TEST(CallGuestsView, AsksTheFriendsAvailabilityAtEachOpeningAndEvery15SecondsWhileOpenWithARoster)
{
    Panel p;
    ASSERT_TRUE(p.panel.available());
    // No roster yet: the participants only, and nothing asked.
    const int before = friendRefreshes(p.m.relay);
    p.panel.show();
    EXPECT_FALSE(p.panel.showsGuestSections());
    EXPECT_EQ(p.panel.inCallTitle(), QStringLiteral("Dans l’appel · 2"));
    // Gives anything that show() may have queued a turn, so that the unchanged count below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(friendRefreshes(p.m.relay), before);

    // The roster comes: the friends' box, asked at once.
    p.m.a.guestStep();
    ASSERT_TRUE(p.panel.showsGuestSections());
    ASSERT_TRUE(processEventsUntil([&] { return friendRefreshes(p.m.relay) == before + 1; }));
    // A second wait is needed: the relay counts the request when it arrives, before the panel has
    // read the answer.
    ASSERT_TRUE(processEventsUntil([&] { return p.panel.statuses().size() == 1; }));
    ASSERT_TRUE(p.friendRow());
    EXPECT_EQ(p.friendRow()->text, QStringLiteral("Carol"));
    EXPECT_TRUE(p.friendRow()->actionable);
    EXPECT_EQ(p.friendRow()->trailingTitle, QStringLiteral("Appeler Carol"));

    // Then again 15 s after the answer, on the clock, and again.
    p.m.relay.tamperNextAnswer("/v1/friends", [&](nlohmann::json& status) {
        // The innermost braces are key and value pairs, the next ones make them an object, and the
        // outermost hold the array's single element. With the camera false, the panel reads this
        // as an audio call.
        status["calls"] = nlohmann::json::array({{{"peer", uuidText(carol().id).toStdString()}, {"camera", false}}});
    });
    // The manual clock stood still while the answer came, so the 15 s run from its present time:
    // 14 s must ask nothing, and one more second reaches the limit.
    p.m.a.advance(14s);
    QCoreApplication::processEvents();
    EXPECT_EQ(friendRefreshes(p.m.relay), before + 1);
    p.m.a.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return friendRefreshes(p.m.relay) == before + 2; }));
    ASSERT_TRUE(processEventsUntil([&] { return p.friendRow()->detail == QStringLiteral("Déjà en appel audio"); }));
    EXPECT_FALSE(p.friendRow()->actionable) << "a friend already in a call cannot be called";

    // A failed refresh clears every status: Carol can be called again.
    p.m.relay.failNext("GET", "/v1/friends", 500);
    p.m.a.advance(15s);
    ASSERT_TRUE(processEventsUntil([&] { return friendRefreshes(p.m.relay) == before + 3; }));
    // Waiting for the count alone would be too early, since the statuses go only once the failure
    // has reached the panel.
    ASSERT_TRUE(processEventsUntil([&] { return p.panel.statuses().empty(); }));
    EXPECT_TRUE(p.friendRow()->actionable);

    // Closed, it asks no more.
    p.panel.close();
    // Four periods of 15 s, so a timer left running would show in the count.
    p.m.a.advance(60s);
    QCoreApplication::processEvents();
    EXPECT_EQ(friendRefreshes(p.m.relay), before + 3);
}

TEST(CallGuestsView, RunsOneActionAtATimeShowsItsFailureAndStartsAfreshAtEachOpening)
{
    Panel p;
    p.m.a.guestStep();
    // The roster is already there, so this opening asks for the availability at once, with no
    // further step.
    p.panel.show();
    ASSERT_TRUE(processEventsUntil([&] { return p.panel.statuses().size() == 1; }));
    // A copy of the key, because the row it comes from is rebuilt or gone after the actions below.
    const QString carolKey = p.friendRow()->target;

    // A failed call-in: every control waits while it runs, then its text shows and they are back.
    p.m.relay.failNext("POST", "/v1/call-guests", 500);
    // The action counts as pending as soon as called() returns, before runTask drives it to its
    // end. Holding the task in a variable is what lets the waiting state be checked in between.
    auto failing = p.panel.called(carolKey);
    EXPECT_TRUE(p.panel.pending());
    EXPECT_FALSE(p.friendRow()->actionable);
    runTask(std::move(failing));
    EXPECT_FALSE(p.panel.pending());
    EXPECT_FALSE(p.panel.error().isEmpty());
    EXPECT_TRUE(p.friendRow()->actionable);

    // Carol called in: her invitation rings, cancellable from here; the error is gone.
    runTask(p.panel.called(carolKey));
    EXPECT_TRUE(p.panel.error().isEmpty());
    ASSERT_EQ(p.panel.invitations()->count(), 1);
    // Copied whole, since its target is needed for the cancellation further down, after the panel
    // has been closed and opened again.
    const CallGuestRowsModel::Row ringing = p.panel.invitations()->rows().front();
    EXPECT_EQ(ringing.text, QStringLiteral("Carol"));
    EXPECT_EQ(ringing.detail, CallGuestsViewModel::ringingText);
    EXPECT_EQ(ringing.trailing, CallGuestRowsModel::Trailing::remove);
    EXPECT_EQ(ringing.trailingTitle, QStringLiteral("Annuler l’invitation"));
    EXPECT_TRUE(p.panel.friends()->rows().empty()) << "an invited friend is no longer offered";
    EXPECT_EQ(p.panel.noFriendText(), QStringLiteral("Aucun ami disponible à appeler"));

    // A search that finds nobody, then a new opening: the search is gone.
    p.panel.setSearch(QStringLiteral("zz"));
    EXPECT_EQ(p.panel.noFriendText(), QStringLiteral("Aucun résultat"));
    p.panel.close();
    p.panel.show();
    EXPECT_TRUE(p.panel.search().isEmpty());
    // Checked before any event is processed: the new opening has dropped the old statuses, and the
    // answer to its own request cannot have been read yet.
    EXPECT_TRUE(p.panel.statuses().empty());

    // Cancelled: the section goes with the last pending invitation.
    runTask(p.panel.removed(ringing.target));
    EXPECT_TRUE(p.panel.error().isEmpty());
    EXPECT_EQ(p.panel.invitations()->count(), 0);
    // Once her invitation is cancelled, Carol is offered among the friends again.
    ASSERT_TRUE(p.friendRow());
}

TEST(CallGuestsView, NamesThisDeviceAndTheOthersAndMarksTheAdministrator)
{
    Panel p;
    // These rows need neither show() nor a roster: they come from the call itself.
    const auto& rows = p.panel.participants()->rows();
    ASSERT_EQ(rows.size(), 2u);
    // Alice called: she administers the call and comes first; without a profile she is « Toi »
    // with nothing under it.
    EXPECT_EQ(rows[0].text, CallGuestsViewModel::ownName);
    EXPECT_TRUE(rows[0].detail.isEmpty());
    EXPECT_TRUE(rows[0].admin);
    EXPECT_TRUE(rows[0].volumeIdentity.isEmpty()) << "no volume for this device's own voice";
    EXPECT_FALSE(rows[1].admin);
    EXPECT_FALSE(rows[1].volumeIdentity.isEmpty());
    EXPECT_EQ(rows[1].trailing, CallGuestRowsModel::Trailing::none) << "a direct call's peer is not excluded";
}

// The participants button and its popover as the call's controls draw them, on the offscreen
// platform: no warning; each click opens or closes it, « Fermer » closes it, a search is gone at
// the next opening, and « Appeler » calls the friend in.
TEST(CallGuestsView, TheButtonsPopoverShowsThePanelAfreshAtEachOpening)
{
    // Created before the QML is loaded, so that warnings raised by the loading are also in the
    // list checked at the end.
    QtWarnings warnings;
    Panel p;
    p.m.a.guestStep();
    // Declared after the panel and before the window: the window goes first, then the engine, and
    // the panel that the QML refers to outlives both.
    QQmlEngine engine;
    const QmlWindow loaded = loadQmlWindow(engine, R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property CallGuestsViewModel guests
            width: 500
            height: 600
            visible: true
            CallParticipantsButton { anchors.bottom: parent.bottom; guests: window.guests }
        }
    )",
                                           {{QStringLiteral("guests"), QVariant::fromValue(&p.panel)}});
    // The guests property is required, so the window exists only if the map above supplies it;
    // otherwise the loading errors are printed by the assertion.
    QQuickWindow* window = loaded.window();
    ASSERT_TRUE(window) << loaded.errors.toStdString();
    const auto panelShown = [&] { return shown(window, QStringLiteral("Participants")) != nullptr; };

    ASSERT_TRUE(click(window, QStringLiteral("Gérer les participants")));
    ASSERT_TRUE(processEventsUntil(panelShown));
    EXPECT_TRUE(p.panel.open());
    EXPECT_TRUE(shown(window, QStringLiteral("Dans l’appel · 2")));
    EXPECT_TRUE(shown(window, QStringLiteral("Créer un lien de réunion")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Appeler Carol")) != nullptr; }));
    p.panel.setSearch(QStringLiteral("zz"));
    EXPECT_TRUE(shown(window, QStringLiteral("Aucun résultat")));
    ASSERT_TRUE(click(window, QStringLiteral("Fermer")));
    // The popover takes some turns of the event loop to disappear. The model must follow the
    // button too, hence the check of open() after it.
    ASSERT_TRUE(processEventsUntil([&] { return !panelShown(); }));
    EXPECT_FALSE(p.panel.open());

    ASSERT_TRUE(click(window, QStringLiteral("Gérer les participants")));
    ASSERT_TRUE(processEventsUntil(panelShown));
    EXPECT_TRUE(p.panel.search().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Appeler Carol")) != nullptr; }));
    ASSERT_TRUE(click(window, QStringLiteral("Appeler Carol")));
    ASSERT_TRUE(processEventsUntil([&] { return shown(window, QStringLiteral("Invitations en cours")) != nullptr; }));
    EXPECT_TRUE(shown(window, CallGuestsViewModel::ringingText));
    EXPECT_TRUE(clickable(window, QStringLiteral("Annuler l’invitation")));
    // A second click on the button closes the popover.
    ASSERT_TRUE(click(window, QStringLiteral("Gérer les participants")));
    ASSERT_TRUE(processEventsUntil([&] { return !panelShown(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Bob is in the call too, but Alice's device rang Carol: Bob sees her ring with no way to end it,
// and a removal asked of his panel anyway sends nothing.
TEST(CallGuestsView, AnInvitationSentFromAnotherDeviceRingsWithoutACancelButton)
{
    Panel p;
    // A second shell, on Bob's model and Bob's own clock. It is declared after the meeting, so it
    // is destroyed first.
    zelvo::VideoCallViewModel bobsShell{p.m.b.model, nullptr, nullptr, {}, &p.m.b.installation.clock};
    CallGuestsViewModel& bobs = *bobsShell.guestsPanel();
    // Sent through Alice's model, without her panel, and run to its end before Bob's step, which
    // brings him the invitation. His row is read right after show(), with no wait, so it must
    // already be known by then.
    runTask(p.m.a.model.guests().inviteGuest(carol().contact()));
    p.m.b.guestStep();
    bobs.show();
    ASSERT_EQ(bobs.invitations()->count(), 1);
    const CallGuestRowsModel::Row ringing = bobs.invitations()->rows().front();
    EXPECT_EQ(ringing.text, QStringLiteral("Carol"));
    EXPECT_EQ(ringing.detail, CallGuestsViewModel::ringingText);
    EXPECT_EQ(ringing.trailing, CallGuestRowsModel::Trailing::none);
    // Taken just before the attempt, so that the comparison after it shows whether a removal
    // command reached the relay.
    const int removals = p.m.commands("/v1/call-guests", "remove");
    runTask(bobs.removed(ringing.key));
    EXPECT_EQ(p.m.commands("/v1/call-guests", "remove"), removals);
    EXPECT_EQ(bobs.invitations()->count(), 1);
}
