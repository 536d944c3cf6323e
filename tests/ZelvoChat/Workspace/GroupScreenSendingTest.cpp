// Writing into a group from its screen: the rules of a failed send and of the call buttons, then
// three devices on the loopback relay, Alice writing from her screen while Bob's shows what
// arrives.

#include <gtest/gtest.h>

#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Build/ApplicationError.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Composer/AttachmentSendSheetCaption.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::GroupConversationViewModel;
using zelvo::GroupSendFailure;
using zelvo::VerifiedGroup;
namespace Rules = zelvo::GroupSendRules;

namespace {

// Each row feeds failure() one exception and whether the send was scheduled, and expects both what
// is reset and the text shown. The flag matters: a 404 gives Reset::scheduled for a scheduled send
// but Reset::none for a send now, while a 410 ends as expired either way.
TEST(GroupSendRulesTest, AFailedSendKeepsItsMessageForARetryUnlessTheRelayRefusedItForGood)
{
    using Reset = GroupSendFailure::Reset;
    // Named once so that the rows can expect the error's own description(). The test then checks
    // that the rule passes the wording through, without a second copy of the text here.
    const MessagingError invalidFile(MessagingError::Case::invalidFile);
    const MessagingError notFound = MessagingError::relayStatus(404);
    struct Row {
        const char* name;
        // MessagingError and TransportError share this column as exception pointers, so failure()
        // has to find the concrete type itself, as it would with whatever a send threw.
        std::exception_ptr error;
        bool scheduled;
        GroupSendFailure expected;
    };
    const Row rows[] = {
        {"too long",
         std::make_exception_ptr(MessagingError(MessagingError::Case::invalidMessage)),
         false,
         {Reset::message, Rules::tooLongText}},
        {"a file refused", std::make_exception_ptr(invalidFile), false, {Reset::message, invalidFile.description()}},
        {"expired",
         std::make_exception_ptr(MessagingError::relayStatus(410)),
         false,
         {Reset::expired, Rules::expiredText}},
        {"expired, scheduled",
         std::make_exception_ptr(MessagingError::relayStatus(410)),
         true,
         {Reset::expired, Rules::expiredText}},
        {"no scheduling on this relay",
         std::make_exception_ptr(notFound),
         true,
         {Reset::scheduled, Rules::scheduleUnsupportedText}},
        {"a date out of range",
         std::make_exception_ptr(MessagingError::relayStatus(422)),
         true,
         {Reset::scheduled, Rules::scheduleRefusedText}},
        {"404 of a send now waits", std::make_exception_ptr(notFound), false, {Reset::none, notFound.description()}},
        {"422 of a send now waits",
         std::make_exception_ptr(MessagingError::relayStatus(422)),
         false,
         {Reset::none, MessagingError::relayStatus(422).description()}},
        {"relay out of reach",
         std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "timed out")),
         false,
         {Reset::none, zelvo::sendFailureText(
                           std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "timed out")))}},
    };
    for (const Row& row : rows) {
        // The trace puts the row's name in a failure's output. The checks are EXPECTs, so one bad
        // row does not hide those after it.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rules::failure(row.error, row.scheduled), row.expected);
    }
}

// The two functions are read side by side. callUnavailability() says why the buttons are disabled,
// with nullopt when no rule holds, and callDetail() gives the line shown with them. Rows where
// several rules hold at once fix their order.
TEST(GroupSendRulesTest, TheCallButtonsGiveTheFirstRuleThatHolds)
{
    using State = zelvo::VideoCallModel::State;
    // Only the availability is set and the other fields keep their defaults, so a row using this
    // state has no objection from the call model and tests the rules about the group alone.
    const State ready{.available = true};
    struct Row {
        const char* name;
        bool receivedThread;
        // Before the first page the count is 0, which is also too few. The first row expects the
        // checking text all the same, so the missing page has to be tested before the count.
        std::size_t members;
        // A default State has no calls available. With one member both that rule and the member
        // rule hold, and the third row expects the member text. An active call and a working model
        // lead to the same text, each being enough alone.
        State call;
        // This reaches callDetail() only. A running group call changes the line but disables
        // nothing, since the buttons are then used to join it.
        bool groupCall;
        // Two members are enough: the last row has 2 and expects no help, while the rows with 1
        // expect the too few text.
        std::optional<QString> help;
        std::optional<QString> detail;
    };
    const Row rows[] = {
        {"before the first page", false, 0, ready, false, Rules::checkingMembersText, std::nullopt},
        {"one member", true, 1, ready, false, Rules::tooFewMembersText, Rules::tooFewMembersDetailText},
        {"the member rule before the relay's", true, 1, State{}, false, Rules::tooFewMembersText,
         Rules::tooFewMembersDetailText},
        {"checking calls", true, 3, State{.checkingAvailability = true}, false, Rules::checkingCallsText, std::nullopt},
        {"no calls on this relay", true, 3, State{}, false, Rules::callsUnavailableText, std::nullopt},
        {"in a direct call", true, 3, State{.activeCallID = QUuid::createUuid(), .available = true}, false,
         Rules::callRunningText, std::nullopt},
        {"the call model busy", true, 3, State{.working = true, .available = true}, false, Rules::callRunningText,
         std::nullopt},
        {"the group's call runs", true, 3, ready, true, std::nullopt, Rules::groupCallText},
        {"ready", true, 2, ready, false, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rules::callUnavailability(row.receivedThread, row.members, row.call), row.help);
        EXPECT_EQ(Rules::callDetail(row.receivedThread, row.members, row.groupCall), row.detail);
    }
}

// A mention needs three things at once: an entry in the map, a current membership, and the name or
// the other string of the entry standing in the text after an at sign.
TEST(GroupSendRulesTest, OnlyCurrentMembersStillNamedInTheTextAreMentioned)
{
    const QUuid bob = QUuid::createUuid();
    const QUuid carol = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    // The map is ordered by random ids, so its order changes between runs. Bob's entry has a
    // second string that the text can use in place of his name; the two others have only their
    // names.
    const std::map<QUuid, zelvo::ComposerMention> mentions{
        {bob, {bob, QStringLiteral("Bob"), QStringLiteral("bob_b")}},
        {carol, {carol, QStringLiteral("Carol"), std::nullopt}},
        {gone, {gone, QStringLiteral("Dave"), std::nullopt}},
    };
    // Carol comes before Bob here although the text names Bob first. The expected result can then
    // come neither from the text's order nor, reliably, from the map's.
    const std::vector<QUuid> members{carol, bob};
    // Traced: Carol is found by "@Carol", Bob by "@bob_b", and "@Dave" has an entry in the map but
    // no place among the members, so the result is Carol then Bob.
    EXPECT_EQ(Rules::mentionedMembers(members, mentions, QStringLiteral("@bob_b et @Carol, et @Dave ?")),
              (std::vector<QUuid>{carol, bob}))
        << "in the members' order; one who left is not mentioned";
    EXPECT_EQ(Rules::mentionedMembers(members, mentions, QStringLiteral("Bob et @Carol")), (std::vector<QUuid>{carol}))
        << "a name without its at sign is no mention";
}

// Alice writes from her screen; Bob's screen shows what arrives.
class GroupSendingTest : public ::testing::Test {
public:
    // Members are destroyed in reverse order, so the relay, declared first, outlives both
    // installations that were given its address.
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    const TestDevice d = dave();
    // Only Alice and Bob have an installation, and so a screen. Carol and Dave act through a
    // GroupClient built from their configuration, which changes the relay without telling either
    // installation.
    std::unique_ptr<TestInstallation> alices;
    std::unique_ptr<TestInstallation> bobs;
    QUuid group;
    // Filled by the callback that openScreen() gives to Alice's screens. A screen built by hand in
    // a test, or Bob's, adds nothing here.
    std::vector<QString> sounds;

    // The order counts: the devices must be known to the relay before accounts use it, the group
    // must exist before it can be accepted, and the answers must be in before the two
    // installations read their groups.
    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        relay.addDevice(c.configuration(relay.address()));
        // Dave is registered and is one of Alice's contacts but is not invited below. He is kept
        // for the test where a member joins later, and until then the group has three members.
        relay.addDevice(d.configuration(relay.address()));
        alices = std::make_unique<TestInstallation>(
            a.identity, accountOf(a, relay.address(), {b.contact(), c.contact(), d.contact()}));
        bobs = std::make_unique<TestInstallation>(b.identity, accountOf(b, relay.address(), {a.contact()}));
        group = runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Randonnée"),
                                                               {b.contact(), c.contact()}));
        // Both answers go straight to the relay, so neither installation learns of them by itself.
        // The two refreshes below bring the group into the lists that entryOf() searches; without
        // them openScreen() would find no group.
        runTask(GroupClient(b.configuration(relay.address())).respondToInvitation(group, true));
        runTask(GroupClient(c.configuration(relay.address())).respondToInvitation(group, true));
        runTask((*bobs)->groupSync().refreshGroups());
        runTask((*alices)->groupSync().refreshGroups());
    }

    // Returns a copy of the installation's current entry, so a test can keep it as a snapshot
    // while the group changes. It has to be called again after a refresh to see new members.
    static VerifiedGroup entryOf(const TestInstallation& installation, const QUuid& id)
    {
        for (const auto& g : installation->context().groups())
            if (g.id() == id) return g;
        // This marks the test as failed but does not stop it, so an empty entry is still returned
        // and the caller goes on with it.
        ADD_FAILURE() << "no group";
        return {};
    }

    // Starts a screen and runs the event loop until its first page is in, so tests begin with the
    // members known. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<GroupConversationViewModel> openScreen(TestInstallation& installation)
    {
        // The environment borrows the installation's directory and clock as plain pointers, so the
        // installation has to outlive the screen. The fixture owns the installations and the tests
        // hold their screens as locals, which gives that order.
        GroupConversationViewModel::Environment environment{.directory = installation.directory.get(),
                                                            .clock = &installation.clock};
        if (&installation == alices.get())
            environment.playSound = [this](const QString& slot) { sounds.push_back(slot); };
        auto screen = std::make_unique<GroupConversationViewModel>(entryOf(installation, group), environment);
        screen->start();
        EXPECT_TRUE(processEventsUntil([&] { return screen->state().receivedThread; }));
        return screen;
    }

    // Only signals that groups have news. The fetch runs later on the event loop, so a check of
    // Bob's screen has to wait with processEventsUntil() after this call.
    void wakeBob() const { (*bobs)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups}); }

    // Alice's review of Carol's key no longer matches it.
    void markCarolsKeyChanged() const
    {
        // A review is filed under this account's own fingerprint, a slash and the other member's
        // id. An entry under another key would not be found for Carol and the sends would go
        // through.
        const auto own = zelvo::keyFingerprint(a.key());
        const std::string key = (*own + QLatin1Char('/') + uuidText(c.id)).toStdString();
        // Dave's fingerprint is well formed but is not Carol's, so the mismatch is the only thing
        // wrong. The compromised flag stays false to keep that other reason for a refusal out of
        // the test.
        const Json reviews{
            {key, {{"fingerprint", zelvo::keyFingerprint(dave().key())->toStdString()}, {"compromised", false}}}};
        alices->store.setValue(zelvo::ConversationIdentityReview::storageKey,
                               QByteArray::fromStdString(reviews.dump()));
    }

    // Everything a send of the screen can post.
    std::size_t posts() const
    {
        // Meant to be read before and after an action and compared. Attachments are counted for
        // both methods, so an upload shows up whichever one it uses.
        return relay.hits("POST", "/v1/group-thread") + relay.hits("POST", "/v1/message-extras") +
               relay.hits("POST", "/v1/scheduled-messages") + relay.hits("PUT", "/v1/attachments") +
               relay.hits("POST", "/v1/attachments");
    }

    static std::vector<QString> texts(const GroupConversationViewModel& screen)
    {
        // Texts come in the order of the rows, not of the stored messages: a preview counts as a
        // row, and an album of several photos gives one text.
        std::vector<QString> out;
        for (const auto& row : screen.rows()->rows())
            out.push_back(row.text);
        return out;
    }

    static void type(GroupConversationViewModel& screen, const QString& text)
    {
        // Replaces the whole draft, so text left by an earlier step, such as a failed send that
        // gave its text back, does not need clearing first.
        screen.composerArea()->draft().setText(text);
    }
};

TEST_F(GroupSendingTest, AMentionAndAReplyReachTheOtherMembersAndThePreviewShowsAtOnce)
{
    auto alicesScreen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    type(*alicesScreen, QStringLiteral("On part à 9 h @"));
    // The "@" word offers the members but this device.
    auto* bar = alicesScreen->composerArea()->composer();
    // Suggestions depend on the word at the caret. An empty range at the end of the draft puts it
    // just after the "@" typed above.
    bar->setCaret(zelvo::ComposerTextRange{bar->draft().size(), 0});
    // Three members less Alice leaves Bob and Carol. Dave is her contact but not in the group, so
    // a list built from contacts would give three.
    ASSERT_EQ(bar->suggestions().size(), 2);
    // Bob is searched by name so that the test does not depend on the order of the suggestions.
    // His position is what pickMention() takes.
    const auto bobsEntry = std::find_if(bar->suggestions().begin(), bar->suggestions().end(),
                                        [&](const auto& s) { return s.name == b.name; });
    ASSERT_NE(bobsEntry, bar->suggestions().end());
    // The field applies the bar's insertion, as the window does.
    QObject::connect(bar, &zelvo::ChatComposerBarModel::insertionRequested, bar,
                     [&](const zelvo::ComposerInsertion& insertion) {
                         // The range counts positions in the current draft, so the replacement is
                         // made on a copy of it and written back whole. The connection has to
                         // exist before pickMention(), which reports its insertion only through
                         // this signal.
                         QString text = bar->draft();
                         text.replace(insertion.replacement->location, insertion.replacement->length, insertion.text);
                         bar->setDraft(text);
                     });
    bar->pickMention(int(bobsEntry - bar->suggestions().begin()));
    // Read right after the pick: the signal is delivered directly within the same thread, so the
    // draft already holds the inserted name.
    const QString sent = alicesScreen->composerArea()->draft().text();
    ASSERT_TRUE(sent.startsWith(QStringLiteral("On part à 9 h @")));

    // The send is started without waiting. runTask() would return only once it had ended, and the
    // preview in its sending state could no longer be seen.
    parlume::detach(alicesScreen->groupSender().send());
    // The row holds the text without outer spaces, hence trimmed(). The same form is expected
    // further down in the quote of Bob's reply.
    ASSERT_EQ(texts(*alicesScreen), std::vector<QString>{sent.trimmed()})
        << "the preview shows before the relay answers";
    EXPECT_TRUE(alicesScreen->rows()->rows().front().sending);
    EXPECT_TRUE(alicesScreen->composerArea()->draft().text().isEmpty());
    // The end of the send does the rest: the sound is played once, no message stays pending, and
    // the mentions are emptied so that the next message does not mention Bob again.
    ASSERT_TRUE(processEventsUntil([&] { return !alicesScreen->composerArea()->state().sending; }));
    EXPECT_EQ(sounds, std::vector<QString>{QStringLiteral("sent")});
    EXPECT_FALSE(alicesScreen->composerArea()->state().pendingID);
    EXPECT_TRUE(alicesScreen->composerArea()->state().mentions.empty());

    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 1; }));
    EXPECT_TRUE(bobsScreen->rows()->rows().front().mentionsYou) << "Bob is told he is mentioned";

    // Bob answers Alice's message.
    bobsScreen->rowMenu()->replyToRow(0);
    type(*bobsScreen, QStringLiteral("J’y serai"));
    runTask(bobsScreen->groupSender().send());
    (*alices)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
    ASSERT_TRUE(processEventsUntil([&] { return alicesScreen->rowCount() == 2; }));
    // Alice's own message is the first row and Bob's answer the last. The quote is compared with
    // her text, which shows that the reply points at her message; being answered does not count as
    // being mentioned.
    const auto& reply = alicesScreen->rows()->rows().back();
    EXPECT_EQ(reply.text, QStringLiteral("J’y serai"));
    EXPECT_EQ(reply.quote, sent.trimmed());
    EXPECT_FALSE(alicesScreen->rows()->rows().back().mentionsYou);
}

// All paths run against one screen whose review of Carol's key has been spoilt. The proof is the
// same for each: posts() does not move, so neither an upload nor a message was attempted.
TEST_F(GroupSendingTest, EverySendPathStopsAtAChangedKeyBeforeAnythingLeaves)
{
    auto screen = openScreen(*alices);
    type(*screen, QStringLiteral("Avant"));
    // This one has to go out while the keys still match. It gives the reaction, the edit and the
    // dropped sticker a real message to refer to, so a refusal cannot come from a missing target.
    runTask(screen->groupSender().send());
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
    const QUuid earlier = screen->state().messages.begin()->first;
    markCarolsKeyChanged();
    const QString refused = zelvo::ConversationSender::identityRejectedText;
    const auto photo = [] {
        zelvo::DraftAttachment draft;
        draft.name = QStringLiteral("photo.png");
        draft.data = QByteArray(64, 'p');
        return draft;
    };
    struct Path {
        const char* name;
        std::function<void(GroupConversationViewModel&)> run;
    };
    // For the paths that hand their error to the caller. The task is moved into runTask(), where
    // the exception comes out again; ending without one is a failure, and so is a MessagingError
    // of another case.
    const auto throwsRefusal = [&](QCoro::Task<void> task) {
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "sent";
        } catch (const MessagingError& error) {
            EXPECT_TRUE(error.is(MessagingError::Case::conversationIdentityRejected));
        }
    };
    // The paths through the composer bar and the picked sticker return nothing to wait for and may
    // report on the screen. The others return a task and throw the refusal, which throwsRefusal()
    // checks.
    const Path paths[] = {
        {"text", [](auto& s) { s.composerArea()->composer()->send(); }},
        {"silent", [](auto& s) { s.composerArea()->composer()->sendSilently(); }},
        {"scheduled",
         [](auto& s) {
             s.composerArea()->composer()->operations().schedule(QDateTime::currentDateTimeUtc().addSecs(3600));
         }},
        {"voice",
         [](auto& s) {
             zelvo::DraftAttachment voice;
             voice.kind = MessageFile::Kind::voice;
             voice.name = QStringLiteral("vocal.m4a");
             voice.data = QByteArray(64, 'v');
             s.composerArea()->setAttachment(voice);
             s.composerArea()->composer()->send();
             // The voice draft is taken out again so that the later paths do not start with an
             // attachment in the composer.
             s.composerArea()->setAttachment(std::nullopt);
         }},
        {"sheet file",
         [&](auto& s) { throwsRefusal(s.groupSender().sendSheetDraft(photo(), QString(), std::nullopt, false, {})); }},
        {"picked sticker",
         [](auto& s) {
             zelvo::DraftAttachment sticker;
             sticker.isSticker = true;
             sticker.stickerCatalogID = QStringLiteral("Sticker-Photo-36");
             s.groupSender().sendSticker(sticker);
             // sendSticker() gives no task back, so the events are run here to let it reach its
             // refusal before the posts are counted.
             drainEvents();
         }},
        {"dropped sticker",
         [&](auto& s) {
             zelvo::DraftAttachment sticker;
             sticker.isSticker = true;
             sticker.stickerCatalogID = QStringLiteral("Sticker-Photo-36");
             // A position is set here, unlike in the picked sticker above, and the earlier message
             // is passed along with the draft as the one it belongs to.
             sticker.stickerPosition = StickerPosition{};
             throwsRefusal(s.groupSender().sendDraft(sticker, earlier));
         }},
        {"reaction",
         [&](auto& s) {
             throwsRefusal(s.groupSender().sendExtra(QStringLiteral("👍"), MessageExtra::Kind::reaction, earlier));
         }},
        {"edit",
         [&](auto& s) {
             throwsRefusal(s.groupSender().sendExtra(QStringLiteral("Après"), MessageExtra::Kind::edit, earlier));
         }},
        {"wizz", [&](auto& s) { throwsRefusal(s.groupSender().sendWizz()); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        // Text is set again for each path so that an empty composer cannot be the reason why
        // nothing left. The count is taken after it, just before the path runs.
        type(*screen, QStringLiteral("Le plan"));
        const std::size_t before = posts();
        path.run(*screen);
        drainEvents();
        EXPECT_EQ(posts(), before) << "nothing reached the relay";
        // A refusal over a key leaves no pending message, so the next path starts from a composer
        // that is not waiting for a retry.
        EXPECT_FALSE(screen->composerArea()->state().pendingID);
        // The alert is checked only when there is one, since some paths throw to their caller
        // instead. Acknowledging it keeps it from being taken for the next path's error.
        if (screen->showsError()) {
            EXPECT_EQ(screen->errorText(), refused);
            screen->acknowledgeError();
        }
    }
    EXPECT_EQ(screen->groupSender().prepareUpload(photo()), nullptr) << "no photo is staged ahead either";
}

// The first attempt's id and options are held as the pending message, and the next send uses them
// again. The id is compared on Bob's side and the options in the request itself.
TEST_F(GroupSendingTest, AFailedSendWaitsAndItsRetryIsTheSameMessage)
{
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    // The relay fails the first attempt.
    relay.failNext("POST", "/v1/group-thread", 500);
    type(*screen, QStringLiteral("Rendez-vous au col"));
    runTask(screen->groupSender().send());
    // Copied now, because the successful retry clears the pending id and the comparison with what
    // Bob received comes after that.
    const auto id = screen->composerArea()->state().pendingID;
    ASSERT_TRUE(id);
    EXPECT_TRUE(screen->showsError());
    EXPECT_EQ(screen->composerArea()->draft().text(), QStringLiteral("Rendez-vous au col")) << "the text comes back";
    EXPECT_EQ(screen->rowCount(), 0) << "the preview goes";
    // The inputs are locked while the message is pending, so what the retry sends is still the
    // text of the first attempt.
    EXPECT_TRUE(screen->composerArea()->composer()->inputs().locked);
    EXPECT_TRUE(sounds.empty());

    // The retry, even silent, is the first attempt again.
    screen->acknowledgeError();
    runTask(screen->groupSender().send({.silent = true}));
    EXPECT_FALSE(screen->showsError());
    EXPECT_FALSE(screen->composerArea()->state().pendingID);
    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 1; }));
    // The same id on Bob's side shows that the retry was not made into a new message.
    EXPECT_EQ(bobsScreen->state().messages.begin()->first, *id);
    const auto& requests = relay.requests();
    // Searched from the newest request back, so the retry is found before the failed attempt. The
    // body is tested too because this path also takes posts that are not sends, such as deletions.
    const auto sent = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
        return r.method == "POST" && r.path == "/v1/group-thread" && r.body.find("\"send\"") != std::string::npos;
    });
    ASSERT_NE(sent, requests.rend());
    EXPECT_EQ(sent->body.find("\"silent\""), std::string::npos) << "not silent, as the first attempt";
}

// The same rules as in the table of GroupSendRulesTest, now through a whole send: besides the text
// of the error, each row checks whether a message stays pending and what the composer holds
// afterwards.
TEST_F(GroupSendingTest, TheRelaysRefusalsEndThePendingMessageAsTheTableSays)
{
    auto screen = openScreen(*alices);
    struct Row {
        const char* name;
        // Without a status the relay is not told to fail. The row with 9000 letters uses this, its
        // text being refused for its length.
        std::optional<int> status;
        QString text;
        bool scheduled;
        QString error;
        bool keepsPending;
        // An expired message leaves the composer empty, while the other failures give the text
        // back. For the 404 of a send now the text is back and also still pending.
        QString composerAfter;
    };
    const QString tooLong(9000, QLatin1Char('a'));
    const Row rows[] = {
        {"too long", std::nullopt, tooLong, false, Rules::tooLongText, false, tooLong},
        {"expired", 410, QStringLiteral("Vieux"), false, Rules::expiredText, false, QString()},
        {"no scheduling", 404, QStringLiteral("Demain"), true, Rules::scheduleUnsupportedText, false,
         QStringLiteral("Demain")},
        {"a date out of range", 422, QStringLiteral("Dans deux ans"), true, Rules::scheduleRefusedText, false,
         QStringLiteral("Dans deux ans")},
        {"404 of a send now", 404, QStringLiteral("Maintenant"), false, MessagingError::relayStatus(404).description(),
         true, QStringLiteral("Maintenant")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A scheduled send posts to a path of its own. The failure has to be armed on that one, or
        // the send would succeed and the armed failure would wait for a later row.
        const char* path = row.scheduled ? "/v1/scheduled-messages" : "/v1/group-thread";
        if (row.status) relay.failNext("POST", path, *row.status);
        type(*screen, row.text);
        std::optional<QDateTime> date;
        // The date is an hour ahead on the relay's own clock, so it is a plain one. The refusal in
        // the 422 row comes from the armed status, not from the date.
        if (row.scheduled) date = QDateTime::fromSecsSinceEpoch(relay.now() + 3600, Qt::UTC);
        runTask(screen->groupSender().send({.scheduledAt = date}));
        EXPECT_EQ(screen->errorText(), row.error);
        EXPECT_EQ(screen->composerArea()->state().pendingID.has_value(), row.keepsPending);
        EXPECT_EQ(screen->composerArea()->draft().text(), row.composerAfter);
        EXPECT_EQ(screen->rowCount(), 0);
        screen->acknowledgeError();
        // Only the last row stays pending. Its successful send adds a row to the screen, so a row
        // placed after it in the table would no longer find the rowCount() of 0 checked above.
        if (row.keepsPending) {
            // Given up by hand for the next row: it goes out now.
            runTask(screen->groupSender().send());
            EXPECT_FALSE(screen->composerArea()->state().pendingID);
            ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1; }));
        }
    }
}

TEST_F(GroupSendingTest, AScheduledTextShowsNoPreviewAndTheRelaysClockReleasesIt)
{
    // The relay's clock is fixed before the screens open, so the due time and the later jump are
    // both counted from a known second.
    relay.setNow(1800000000);
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    type(*screen, QStringLiteral("Bonne année !"));
    screen->composerArea()->composer()->operations().schedule(
        QDateTime::fromSecsSinceEpoch(relay.now() + 600, Qt::UTC));
    EXPECT_EQ(screen->rowCount(), 0) << "no preview for a scheduled send";
    // schedule() returns no task to wait for. The revision going from its first value to 1 is the
    // sign that the scheduled send has been taken.
    ASSERT_TRUE(processEventsUntil([&] { return screen->composerArea()->state().scheduleRevision == 1; }));
    EXPECT_TRUE(sounds.empty()) << "a scheduled text plays nothing";
    EXPECT_TRUE(screen->composerArea()->draft().text().isEmpty());
    // The composer's list of scheduled sends reads it back from the relay.
    const auto held = runTask(GroupClient(a.configuration(relay.address())).scheduledMessages(group).list());
    ASSERT_EQ(held.size(), 1u);
    // The text is due 600 seconds after the fixed time, so 601 goes one second past it.
    relay.advanceNow(601);
    wakeBob();
    // Bob is woken on each turn of the wait, because his first look may come before the relay has
    // released the text.
    ASSERT_TRUE(processEventsUntil([&] {
        wakeBob();
        return bobsScreen->rowCount() == 1;
    }));
    EXPECT_EQ(texts(*bobsScreen), std::vector<QString>{QStringLiteral("Bonne année !")});
}

TEST_F(GroupSendingTest, ExtrasGoToTheMembersTheRelayNamesAndAStrangerStopsThem)
{
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    type(*screen, QStringLiteral("On part à 9 h"));
    runTask(screen->groupSender().send());
    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 1; }));
    // A message has the same id on both devices, so the one read from Bob's screen can be used for
    // Alice's extras.
    const QUuid id = bobsScreen->state().messages.begin()->first;
    runTask(screen->groupSender().sendExtra(QStringLiteral("On part à 10 h"), MessageExtra::Kind::edit, id));
    EXPECT_GT(screen->state().extraCursor, 0) << "an edit is fetched back at once";
    EXPECT_EQ(texts(*screen), std::vector<QString>{QStringLiteral("On part à 10 h")});
    wakeBob();
    ASSERT_TRUE(processEventsUntil(
        [&] { return texts(*bobsScreen) == std::vector<QString>{QStringLiteral("On part à 10 h")}; }));

    const std::string stranger = uuidText(QUuid::createUuid()).toStdString();
    // The relay's answer listing who gets the extra is given one id more, which belongs to no
    // member. The lambda copies the string because it runs later, when the answer is made.
    relay.tamperNextAnswer("/v1/message-extras", [=](nlohmann::json& answer) { answer.push_back(stranger); });
    const std::size_t before = relay.hits("POST", "/v1/message-extras");
    try {
        runTask(screen->groupSender().sendExtra(QStringLiteral("👍"), MessageExtra::Kind::reaction, id));
        ADD_FAILURE() << "sent";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(MessagingError::Case::invalidGroup));
    }
    // The count was taken before the attempt. It stays the same, so the list is checked before the
    // reaction is posted, not after.
    EXPECT_EQ(relay.hits("POST", "/v1/message-extras"), before);
}

// The screen's inline editor: offered on this account's own text only, saved as an edit extra to
// the members, ended by the success; the other member's row shows the new text marked edited.
TEST_F(GroupSendingTest, AnOwnMessageEditedInPlaceReachesTheMembers)
{
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    type(*screen, QStringLiteral("On part à 9 h"));
    runTask(screen->groupSender().send());
    wakeBob();
    // Alice's row can be edited once her send has settled and her screen holds the relay's copy.
    ASSERT_TRUE(processEventsUntil(
        [&] { return bobsScreen->rowCount() == 1 && screen->rowCount() == 1 && screen->rowMenu()->rowEditable(0); }));
    EXPECT_FALSE(bobsScreen->rowMenu()->rowEditable(0)) << "another member's message";

    // The editor belongs to the composer area and is reused for each edit. editRow() fills it with
    // the row's present text, and active() tells whether an edit is open.
    zelvo::InlineMessageEditor& editor = *screen->composerArea()->editor();
    screen->rowMenu()->editRow(0);
    ASSERT_TRUE(editor.active());
    EXPECT_EQ(editor.text(), QStringLiteral("On part à 9 h"));
    // While the edit is open no sticker goes: neither dropped on a message nor from the drawer.
    EXPECT_FALSE(screen->composerArea()->canSendSticker());
    EXPECT_FALSE(screen->composerArea()->drawer()->stickersEnabled());
    // Counts this one path and hides the fixture's posts() for the rest of the test.
    const std::size_t posts = relay.hits("POST", "/v1/group-thread");
    zelvo::DraftAttachment sticker;
    sticker.isSticker = true;
    sticker.stickerCatalogID = QStringLiteral("Sticker-Photo-01");
    // The current revision is passed, so the drop is not turned away as coming from an outdated
    // row; the open edit is left as the reason. The task ends without an exception, and only the
    // unchanged count shows that nothing went.
    runTask(screen->groupSender().dropSticker(sticker, StickerPosition{},
                                              screen->composerArea()->state().attachmentRevision,
                                              screen->state().messages.begin()->first));
    EXPECT_EQ(relay.hits("POST", "/v1/group-thread"), posts) << "a sticker went out during the edit";
    editor.setText(QStringLiteral("On part à 10 h"));
    const std::size_t before = relay.hits("POST", "/v1/message-extras");
    editor.save();
    // save() only starts the work. The editor closes when the edit has succeeded and stays open on
    // a failure, so the wait would then time out and print the editor's error.
    ASSERT_TRUE(processEventsUntil([&] { return !editor.active(); })) << editor.errorText().toStdString();
    EXPECT_EQ(relay.hits("POST", "/v1/message-extras"), before + 1);
    EXPECT_EQ(texts(*screen), std::vector<QString>{QStringLiteral("On part à 10 h")});
    wakeBob();
    ASSERT_TRUE(processEventsUntil(
        [&] { return texts(*bobsScreen) == std::vector<QString>{QStringLiteral("On part à 10 h")}; }));
    EXPECT_TRUE(bobsScreen->rows()->rows().front().edited);
}

// One failed deletion must neither stop the others nor be forgotten: the rest of the list is still
// worked through and the error is shown at the end.
TEST_F(GroupSendingTest, DeletingForEveryoneGoesMessageByMessageAndAFailureStopsNone)
{
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    for (const char* text : {"Un", "Deux", "Trois"}) {
        type(*screen, QString::fromUtf8(text));
        runTask(screen->groupSender().send());
    }
    wakeBob();
    // The stored copies are in on both sides, in place of Alice's previews.
    ASSERT_TRUE(processEventsUntil([&] {
        (*alices)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
        // For Alice the stored messages are counted, not the rows, since a preview is already a
        // row before the relay's copy is in.
        return screen->state().messages.size() == 3 && bobsScreen->rowCount() == 3;
    }));
    // Taken in row order, so index 0 is "Un", 1 is "Deux" and 2 is "Trois".
    std::vector<QUuid> ids;
    for (const auto& row : screen->rows()->rows())
        ids.push_back(row.message->id);
    // Marking only opens the question and cancelling closes it again. Nothing is deleted by the
    // two, as the three messages are still there for the call below.
    screen->rowMenu()->markForDeletion(ids);
    EXPECT_TRUE(screen->rowMenu()->showsDeletion());
    screen->rowMenu()->cancelDeletion();
    EXPECT_FALSE(screen->rowMenu()->showsDeletion());
    // The relay refuses the first one asked; the two after it still go.
    relay.failNext("POST", "/v1/group-thread", 500);
    // "Deux" is asked first and so meets the single armed failure. "Un" and "Trois" then succeed,
    // which leaves "Deux" as the one text on both screens.
    runTask(screen->groupSender().deleteForEveryone({ids[1], ids[0], ids[2]}));
    EXPECT_TRUE(screen->showsError()) << "the refused one shows its error";
    EXPECT_EQ(screen->errorText(), MessagingError::relayStatus(500).description());
    EXPECT_EQ(texts(*screen), std::vector<QString>{QStringLiteral("Deux")}) << "the others went";
    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 1; }));
    EXPECT_EQ(texts(*bobsScreen), std::vector<QString>{QStringLiteral("Deux")});
}

// A pending message comes first: while it waits, a file from the sheet is refused with an error
// instead of being sent or silently exchanged for the retry.
TEST_F(GroupSendingTest, AFileFromTheSheetWaitsWhileAFailedMessageAwaitsItsRetry)
{
    auto screen = openScreen(*alices);
    relay.failNext("POST", "/v1/group-thread", 500);
    type(*screen, QStringLiteral("Premier"));
    runTask(screen->groupSender().send());
    ASSERT_TRUE(screen->composerArea()->state().pendingID);
    screen->acknowledgeError();
    zelvo::DraftAttachment file;
    file.kind = MessageFile::Kind::document;
    file.name = QStringLiteral("plan.pdf");
    file.data = QByteArray(128, 'd');
    const std::size_t before = posts();
    try {
        runTask(screen->groupSender().sendSheetDraft(file, QStringLiteral("Le plan"), std::nullopt, false, {}));
        ADD_FAILURE() << "reported sent";
    } catch (const zelvo::ApplicationError& error) {
        EXPECT_EQ(error.description(), zelvo::ApplicationError::pendingRetryText);
    }
    EXPECT_EQ(posts(), before) << "neither the file nor the old message went out in its place";
    // The refused file is not left in the composer, and the failed text is still there, so the
    // retry can go on as before.
    EXPECT_FALSE(screen->composerArea()->state().attachment);
    EXPECT_EQ(screen->composerArea()->draft().text(), QStringLiteral("Premier"));
}

TEST_F(GroupSendingTest, AStickerStuckOnAMessageAnswersItAndADroppedOneGoesAtOnce)
{
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    type(*bobsScreen, QStringLiteral("Regardez le sommet !"));
    runTask(bobsScreen->groupSender().send());
    ASSERT_TRUE(processEventsUntil([&] {
        (*alices)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
        return screen->rowCount() == 1;
    }));
    const QUuid summit = screen->state().messages.begin()->first;
    const auto stickerOf = [](const char* id) {
        zelvo::DraftAttachment sticker;
        sticker.isSticker = true;
        sticker.stickerCatalogID = QString::fromLatin1(id);
        return sticker;
    };
    // Bob's screen is woken until the message is in: a send that is still on its way when he
    // looks is found by the next look.
    const auto received = [&](std::size_t count) {
        // Waits for an exact number of messages, so the counts below also show what was not sent:
        // one message too many makes the wait fail just as one too few does.
        return processEventsUntil([&] {
            wakeBob();
            return bobsScreen->state().messages.size() == count;
        });
    };
    // The sticker of the catalogue as the reader opens it: its id and where it sits.
    const auto stickerFile = [&](const QUuid& id) { return bobsScreen->state().messages.at(id).message.content.file; };

    // The composer's sticker stuck onto Bob's message: the send answers it, the sticker placed.
    const zelvo::DraftAttachment mountain = stickerOf("Sticker-Photo-36");
    screen->composerArea()->setAttachment(mountain);
    screen->composerArea()->setChoosingStickerTarget(true);
    EXPECT_THROW(screen->composerArea()->placeSticker(QUuid::createUuid(), StickerPosition{}, summit), MessagingError)
        << "only the composer's own sticker";
    const StickerPosition corner = StickerPosition::make(900, 100, 80, 0);
    // Placing does several things at once: it makes the message the reply, ends the choice of a
    // target and locks the text. The checks below go through them in turn.
    screen->composerArea()->placeSticker(mountain.stickerID, corner, summit);
    EXPECT_EQ(screen->composerArea()->state().reply, summit);
    EXPECT_FALSE(screen->composerArea()->state().choosingStickerTarget);
    EXPECT_TRUE(screen->composerArea()->composer()->inputs().textLocked)
        << "no text beside a sticker stuck on a message";
    // Remembered to be compared twice. Sending the stuck sticker must leave it unchanged, and the
    // sticker picked alone later must change it.
    const auto followed = screen->composerArea()->state().transcriptLocalSend;
    runTask(screen->groupSender().send());
    EXPECT_FALSE(screen->showsError()) << screen->errorText().toStdString();
    EXPECT_EQ(screen->composerArea()->state().transcriptLocalSend, followed) << "the transcript stays where it is";
    ASSERT_TRUE(received(2));
    // Only two messages are held at this point, so the one that is not Bob's own is the sticker.
    const auto stuck = std::find_if(bobsScreen->state().messages.begin(), bobsScreen->state().messages.end(),
                                    [&](const auto& held) { return held.first != summit; });
    EXPECT_EQ(stuck->second.message.replyTo, summit);
    const auto file = stickerFile(stuck->first);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->catalogStickerID, QStringLiteral("Sticker-Photo-36"));
    EXPECT_EQ(file->stickerPosition, corner);

    // Dropped from the drawer onto the message while the composer is free: it goes at once; a row
    // drawn before the composer changed drops nothing.
    const std::int64_t revision = screen->composerArea()->state().attachmentRevision;
    // The first drop carries a revision one too low and is ignored; the second carries the current
    // one. Two messages were there, so received(3) proves that just one of the drops went out.
    runTask(screen->groupSender().dropSticker(stickerOf("Sticker-Photo-01"), corner, revision - 1, summit));
    runTask(screen->groupSender().dropSticker(stickerOf("Sticker-Photo-01"), corner, revision, summit));
    ASSERT_TRUE(received(3));
    EXPECT_FALSE(screen->composerArea()->state().sending);

    // Picked alone, a sticker goes without reply and the transcript follows it.
    screen->groupSender().sendSticker(stickerOf("Sticker-Photo-02"));
    ASSERT_TRUE(received(4));
    // The sender follows once the relay has answered its send, which may be after Bob has it.
    EXPECT_TRUE(processEventsUntil([&] { return screen->composerArea()->state().transcriptLocalSend != followed; }));

    // The drawer of the group's composer sends the sticker chosen in it the same way.
    ASSERT_TRUE(processEventsUntil([&] { return screen->composerArea()->drawer()->stickersEnabled(); }));
    screen->composerArea()->drawer()->chooseSticker(0);
    ASSERT_TRUE(received(5));

    // Removing a placed sticker takes its reply with it.
    const zelvo::DraftAttachment another = stickerOf("Sticker-Photo-03");
    screen->composerArea()->setAttachment(another);
    screen->composerArea()->placeSticker(another.stickerID, corner, summit);
    // The draft is passed back as the composer holds it now, after the placing, instead of the
    // local copy made before it.
    screen->composerArea()->removeDraft(*screen->composerArea()->state().attachment);
    EXPECT_FALSE(screen->composerArea()->state().reply);
    EXPECT_FALSE(screen->composerArea()->state().attachment);
    // With an attachment in the composer the drawer's sticker tab is disabled.
    screen->composerArea()->setAttachment(another);
    EXPECT_FALSE(screen->composerArea()->drawer()->stickersEnabled());
}

// The reaction comes from somebody Bob's device does not know yet. His screen must read the groups
// again to accept it, not drop it for good as coming from a stranger.
TEST_F(GroupSendingTest, AReactionOfAMemberJustAddedIsNotLost)
{
    auto bobsScreen = openScreen(*bobs);
    // A snapshot from before Dave joins. It serves both the send and addMember(), which needs the
    // group as it was.
    const VerifiedGroup before = entryOf(*alices, group);
    runTask(GroupClient(a.configuration(relay.address()))
                .send(GroupPost::make(QStringLiteral("Qui vient ?")), QUuid::createUuid(), before.details.group,
                      before.details.active, a.identity));
    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 1; }));
    const QUuid message = bobsScreen->state().messages.begin()->first;
    // Dave joins; Bob's device has not read the groups since.
    runTask(
        GroupClient(a.configuration(relay.address())).addMember({d.id, d.name, d.key()}, before.details, a.identity));
    runTask(GroupClient(d.configuration(relay.address())).respondToInvitation(group, true));
    // Alice's list is read again so that the entry taken next includes Dave, who is not in the
    // earlier snapshot. Bob's installation is deliberately not refreshed.
    runTask((*alices)->groupSync().refreshGroups());
    const auto members = entryOf(*alices, group).details.group.members;
    const MessageExtrasClient extras(d.configuration(relay.address()), group);
    // The relay names the recipients by id only. They are matched with the group's members, which
    // gives the full Member entries send() takes; an id without a member is left out.
    std::vector<GroupChat::Member> recipients;
    for (const QUuid& id : runTask(extras.recipients(message)))
        for (const auto& member : members)
            if (member.id == id) recipients.push_back(member);
    runTask(extras.send(QStringLiteral("👍"), MessageExtra::Kind::reaction, message, recipients, d.identity));
    wakeBob();
    // The screen reads the groups again before it opens the page, a second on the clock later.
    ASSERT_TRUE(processEventsUntil([&] {
        // The test clock moves only when told to. It jumps to the next deadline if that is at most
        // one second away, so the short wait before the second read passes while later timers stay
        // untouched.
        if (const auto next = bobs->clock.nextDeadline(); next && *next <= bobs->clock.now() + std::chrono::seconds(1))
            bobs->clock.advanceTo(*next);
        return bobsScreen->state().decorations.contains(message);
    })) << "the reaction was skipped";
}

TEST_F(GroupSendingTest, TheHeaderFollowsTheGroupsCallAndACallThatCannotStartSaysSo)
{
    // Declared before the screen, which keeps a plain pointer to it, so that it is destroyed after
    // the screen. openScreen() sets no call model, so this test builds its screen by hand.
    zelvo::VideoCallModel video;
    video.setState({.available = true});
    GroupConversationViewModel::Environment environment{
        .directory = bobs->directory.get(), .clock = &bobs->clock, .video = &video};
    GroupConversationViewModel screen(entryOf(*bobs, group), environment);
    // Checked between construction and start(): no page can have arrived, so the first rule of the
    // table holds and neither a call nor a wizz is possible.
    EXPECT_EQ(screen.header()->callButtons().help, Rules::checkingMembersText) << "before the first page";
    EXPECT_EQ(screen.header()->callDetail(), QString());
    EXPECT_FALSE(screen.header()->wizz()->canSend());
    screen.start();
    ASSERT_TRUE(processEventsUntil([&] { return screen.state().receivedThread; }));
    EXPECT_TRUE(screen.header()->callButtons().enabled);
    EXPECT_TRUE(screen.header()->wizz()->canSend());
    EXPECT_FALSE(screen.header()->callButtons().joining);

    // Carol starts the group's call: Bob's buttons join it and the line under the title says so.
    const VerifiedGroup known = entryOf(*alices, group);
    runTask(GroupClient(c.configuration(relay.address()))
                .startCall(known.details.group, known.details.active, c.identity, false));
    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return screen.header()->callButtons().joining; }));
    EXPECT_EQ(screen.header()->callDetail(), Rules::groupCallText);
    EXPECT_TRUE(screen.header()->callButtons().enabled);

    // Busy in another call: the buttons wait.
    video.setState({.activeCallID = QUuid::createUuid(), .available = true});
    EXPECT_EQ(screen.header()->callButtons().help, Rules::callRunningText);
    // The header checks its own rules again before it starts anything. The call model's error
    // stays empty, so the request did not get as far as it.
    screen.header()->startCall(false);
    EXPECT_FALSE(video.state().error) << "a disabled button starts nothing";
    // Free again, a start where group calls cannot run yet is told by the call model.
    video.setState({.available = true});
    // Now the header lets the start through, and the answer comes back later in the call model's
    // state, hence the wait. The header itself shows no error of its own here.
    screen.header()->startCall(true);
    ASSERT_TRUE(processEventsUntil([&] { return video.state().error.has_value(); }));
    EXPECT_EQ(*video.state().error, zelvo::ApplicationError::groupCallsUnavailableText);
}

TEST_F(GroupSendingTest, AVoiceMessageCarriesItsTranscriptToTheNotificationsUnlessSentSilently)
{
    // Counts the calls of the transcriber. It must be declared before the screen, since the
    // callback below holds a reference to it.
    int transcriptions = 0;
    GroupConversationViewModel::Environment environment{.directory = alices->directory.get(), .clock = &alices->clock};
    environment.transcribeVoice = [&](zelvo::DraftAttachment, QString) -> QCoro::Task<std::optional<QString>> {
        ++transcriptions;
        co_return QStringLiteral("On part à neuf heures");
    };
    GroupConversationViewModel screen(entryOf(*alices, group), environment);
    screen.start();
    ASSERT_TRUE(processEventsUntil([&] { return screen.state().receivedThread; }));
    const auto voice = [] {
        zelvo::DraftAttachment draft;
        draft.kind = MessageFile::Kind::voice;
        draft.name = QStringLiteral("vocal.m4a");
        draft.data = QByteArray(2048, 'v');
        return draft;
    };
    // Gives the body of the newest send, or an empty string when there is none, in which case the
    // check for the transcript fails as it should. The list of requests is a local copy, so the
    // body is returned by value.
    const auto lastSend = [&] {
        const auto requests = relay.requests();
        const auto found = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
            return r.method == "POST" && r.path == "/v1/group-thread" && r.body.find("\"send\"") != std::string::npos;
        });
        return found == requests.rend() ? std::string() : found->body;
    };
    screen.composerArea()->setAttachment(voice());
    runTask(screen.groupSender().send());
    EXPECT_FALSE(screen.showsError()) << screen.errorText().toStdString();
    EXPECT_EQ(transcriptions, 1);
    EXPECT_NE(lastSend().find("voiceNotifications"), std::string::npos) << "a preview for the others";

    // A fresh draft with the same content, so silence is the only difference from the first send.
    // The counter stays at 1 and the newest body has no transcript field.
    screen.composerArea()->setAttachment(voice());
    runTask(screen.groupSender().send({.silent = true}));
    EXPECT_EQ(transcriptions, 1) << "a silent voice message is not transcribed";
    EXPECT_EQ(lastSend().find("voiceNotifications"), std::string::npos);
}

} // namespace

// The relay refuses a file of the sheet: the sheet says why and keeps it to send it again itself,
// so the composer holds no message of its own waiting for a retry (that would send it twice).
TEST_F(GroupSendingTest, AFileTheRelayRefusedStaysInTheSheetAndLeavesTheComposerFree)
{
    auto screen = openScreen(*alices);
    zelvo::DraftAttachment file;
    file.kind = MessageFile::Kind::document;
    file.name = QStringLiteral("plan.pdf");
    file.data = QByteArray(128, 'd');
    // The failure is armed for the group's thread, where the message about the file is posted, and
    // it serves for one request only. The second attempt below therefore gets through.
    relay.failNext("POST", "/v1/group-thread", 500);
    EXPECT_THROW(
        runTask(screen->groupSender().sendSheetDraft(file, QStringLiteral("Le plan"), std::nullopt, false, {})),
        zelvo::ApplicationError);
    EXPECT_FALSE(screen->composerArea()->state().pendingID);
    EXPECT_FALSE(screen->composerArea()->state().attachment);
    EXPECT_EQ(screen->composerArea()->draft().text(), QString());
    EXPECT_FALSE(screen->showsError()) << "the sheet shows the failure, not the screen's alert";
    const std::size_t before = relay.hits("POST", "/v1/group-thread");
    runTask(screen->groupSender().sendSheetDraft(file, QStringLiteral("Le plan"), std::nullopt, false, {}));
    // Exactly one more post: had the first attempt left a pending message in the composer, it
    // would have blocked this send or gone out as well.
    EXPECT_EQ(relay.hits("POST", "/v1/group-thread"), before + 1) << "the file alone, once";
    EXPECT_FALSE(screen->composerArea()->state().pendingID);
    EXPECT_FALSE(screen->showsError());
}

// Three devices: a photo Alice stages while she writes goes up once, before the send; an album of
// three from the sheet reaches Bob's screen as one row and Carol's device as three photos of one
// album; Alice deletes the album for everyone, and both lose it.
TEST_F(GroupSendingTest, APhotoStagedAheadAndAnAlbumFromTheSheetReachBothAndTheAlbumGoesForEveryone)
{
    auto screen = openScreen(*alices);
    auto bobsScreen = openScreen(*bobs);
    // A real encoded image, unlike the plain bytes used in other tests. The width follows the
    // number, from 40 to 43, so the four photos differ in content as well as in name.
    const auto photo = [](int n) {
        zelvo::DraftAttachment draft;
        draft.kind = MessageFile::Kind::image;
        draft.name = QStringLiteral("photo-%1.png").arg(n);
        draft.data = encodedImage(40 + n, 30, "png");
        return draft;
    };
    // Carol has no screen, so her view is read directly: her client fetches the thread, each
    // message is opened with her identity, and those that give no row or carry no file are passed
    // over.
    const auto carolsFiles = [&] {
        std::vector<MessageFile> files;
        const auto chat = entryOf(*alices, group).details.group;
        for (const auto& message : runTask(GroupClient(c.configuration(relay.address())).thread(group, 0, 0)).messages)
            if (auto row = zelvo::OfflineHistoryRow::fromGroupMessage(message, chat, c.id, c.identity,
                                                                      QDateTime::currentDateTimeUtc());
                row && row->message.content.file)
                files.push_back(*row->message.content.file);
        return files;
    };
    // Only the attachment traffic, without the posts of the messages, so that a photo sent up
    // twice can be told from a message being sent.
    const auto uploads = [&] { return relay.hits("PUT", "/v1/attachments") + relay.hits("POST", "/v1/attachments"); };

    // Staged while the caption is written: the upload is done before the send, and not repeated.
    const zelvo::DraftAttachment staged = photo(0);
    auto upload = screen->groupSender().prepareUpload(staged);
    ASSERT_TRUE(upload);
    // The upload is handed over together with the photo it was made for, so the send can use its
    // result.
    screen->composerArea()->setAttachment(staged, std::nullopt, upload);
    ASSERT_TRUE(processEventsUntil([&] { return upload->finished(); }));
    const std::size_t staging = uploads();
    EXPECT_GT(staging, 0u);
    type(*screen, QStringLiteral("Le sommet"));
    runTask(screen->groupSender().send());
    EXPECT_FALSE(screen->showsError()) << screen->errorText().toStdString();
    EXPECT_EQ(uploads(), staging) << "the staged photo is not sent up again";

    // Three photos through the sheet, with one caption.
    screen->composerArea()->openSendSheet({photo(1), photo(2), photo(3)});
    ASSERT_TRUE(screen->composerArea()->sendSheet());
    screen->composerArea()->sendSheet()->caption()->setText(QStringLiteral("La descente"));
    screen->composerArea()->sendSheet()->startSending();
    // The sheet disappears once all its photos are sent. It stays open on a failure, so the wait
    // then runs out; it is given 30 seconds for the three photos.
    ASSERT_TRUE(
        processEventsUntil([&] { return screen->composerArea()->sendSheet() == nullptr; }, std::chrono::seconds(30)));
    EXPECT_FALSE(screen->showsError()) << screen->errorText().toStdString();

    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 2; }));
    EXPECT_EQ(texts(*bobsScreen), (std::vector<QString>{QStringLiteral("Le sommet"), QStringLiteral("La descente")}));
    const auto files = carolsFiles();
    // The staged photo and the three of the sheet make four files for Carol, where Bob's screen
    // shows two rows. The first belongs to no album.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_FALSE(files[0].album);
    for (std::size_t i = 1; i < 4; ++i) {
        ASSERT_TRUE(files[i].album) << i;
        EXPECT_EQ(files[i].album->count, 3);
        // The index counts from 0 within the album: files 1, 2 and 3 of the thread have index 0, 1
        // and 2, and all three carry the same album id.
        EXPECT_EQ(files[i].album->index, std::int64_t(i - 1));
        EXPECT_EQ(files[i].album->id, files[1].album->id);
    }

    // The album's row, deleted for everyone from Alice's menu.
    ASSERT_TRUE(processEventsUntil([&] {
        (*alices)->context().relayEvents().signal({zelvo::RelayEvents::Topic::groups});
        // Both counts are needed: four stored messages show that the relay's copies are in, and
        // two rows that the three photos have been joined into one.
        return screen->state().messages.size() == 4 && screen->rowCount() == 2;
    }));
    ASSERT_TRUE(screen->rowMenu()->rowDeletable(1));
    screen->rowMenu()->askRowDeletion(1);
    ASSERT_TRUE(screen->rowMenu()->showsDeletion());
    screen->rowMenu()->confirmDeletion();
    // The row going and the question closing are waited for together, so the error is looked at
    // only when the whole deletion has ended.
    ASSERT_TRUE(processEventsUntil([&] { return screen->rowCount() == 1 && !screen->rowMenu()->showsDeletion(); }));
    EXPECT_FALSE(screen->showsError()) << screen->errorText().toStdString();
    wakeBob();
    ASSERT_TRUE(processEventsUntil([&] { return bobsScreen->rowCount() == 1; }));
    EXPECT_EQ(texts(*bobsScreen), std::vector<QString>{QStringLiteral("Le sommet")});
    // The one row deleted stood for three messages. Carol's four files go down to one, which shows
    // that each photo of the album was deleted and not just the first.
    EXPECT_EQ(carolsFiles().size(), 1u);
}
