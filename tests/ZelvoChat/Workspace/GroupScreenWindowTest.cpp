// The group screen as the running application shows it: Bob's profile composed as the entry point
// does (DesktopServices, the application object, its QML window) on the loopback relay, Alice and
// Carol writing into the group from devices of their own. Bob selects the group, its rows come
// with their authors' names, a quote click brings the quoted row into view, and the relay's refusal
// takes the group out of the window. And a group thread drawn: the picture is saved where
// ZELVO_SCREENSHOT_DIR says (tests/ZelvoChat/Workspace/group-screenshot.sh runs it under Xvfb for
// the user guide), else in a temporary folder.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Build/ApplicationError.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationPerformance.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"
#include "ZelvoChat/GroupViews/GroupSettingsPanelModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Transcript/DesktopConversationTranscript.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/MessageViewport.h"
#include "ZelvoChat/Transcript/ReadAcknowledgement.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/GroupPanelsModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TranscriptListDriving.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Every visible item of that name under `item`.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found)
{
    if (!item->isVisible()) return;
    if (item->objectName() == name) found.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

class GroupScreenWindowTest : public ::testing::Test {
protected:
    GroupScreenWindowTest()
    {
        // Saturday 13 June 2026, 11:40 in Paris: the times the bubbles show.
        relay.setNow(1781343600);
        enrolAsFriends(relay, relay.address(), a, b);
        relay.addDevice(c.configuration(relay.address()));
        alices =
            std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), {b.contact(), c.contact()}));
        // The group's members are named by their pseudonyms.
        runTask((*alices)->profiles().refreshOwnProfile());
        runTask((*alices)->profiles().saveProfile({.displayName = QStringLiteral("Alice Martin")}));
        group = runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Pique-nique"),
                                                               {b.contact(), c.contact()}));
        runTask(GroupClient(b.configuration(relay.address())).respondToInvitation(group, true));
        runTask(GroupClient(c.configuration(relay.address())).respondToInvitation(group, true));
        runTask((*alices)->groupSync().refreshGroups());
    }

    ~GroupScreenWindowTest() override
    {
        // What the profiles sent as they went (a sheet's withdrawn uploads) is answered while the
        // clock its resends sleep on is still there.
        bobs.reset();
        alices.reset();
        // What the profiles sent as they closed leaves its connections idle in the sessions' caches
        // once answered: they are closed as they go idle, so the relay's count falls to zero.
        const auto closed = [&] {
            closeIdleRelayConnections();
            return relay.openConnections() == 0;
        };
        processEventsUntil(closed);
        drainEvents(20);
        // A resend still asleep would wake when the clock goes and resume on a clock already
        // freed: it wakes now and ends while the clock is there.
        // A request not yet on the wire shows neither as a connection nor as a sleeper: the
        // profiles are quiet only after a few turns with neither.
        for (int turn = 0, quiet = 0; turn < 60 && quiet < 5; ++turn) {
            processEventsUntil(closed);
            drainEvents(20);
            if (const auto next = clock.nextDeadline()) {
                quiet = 0;
                clock.advanceTo(*next);
            } else {
                // A resend woken by the last advance may still be connecting: it shows as a
                // connection only once the relay has taken it, so a quiet turn lets events come.
                ++quiet;
                processEventsUntil([] { return false; }, 50ms);
            }
        }
    }

    DesktopProfile& startBob()
    {
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        EXPECT_TRUE(processEventsUntil([&] { return bobs->directory().context().relayEvents().connected(); }));
        runTask(bobs->directory().groupSync().refreshGroups());
        QQuickWindow& window = bobs->window();
        window.resize(900, 640);
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return *bobs;
    }

    QUuid write(const TestDevice& from, const QString& text, GroupPost::Options options = {})
    {
        runTask((*alices)->groupSync().refreshGroups());
        const auto& groups = (*alices)->context().groups();
        const auto known = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id() == group; });
        const QUuid id = QUuid::createUuid();
        runTask(
            GroupClient(from.configuration(relay.address()))
                .send(GroupPost::make(text, options), id, known->details.group, known->details.active, from.identity));
        return id;
    }

    zelvo::GroupConversationViewModel* screen() { return bobs->app().workspace()->layout()->groupConversation(); }
    std::vector<QQuickItem*> drawn(const QString& name)
    {
        std::vector<QQuickItem*> found;
        collect(bobs->window().contentItem(), name, found);
        return found;
    }
    // The one item drawn under that name; none when there is none or several.
    QQuickItem* one(const char* name)
    {
        const auto found = drawn(QString::fromLatin1(name));
        return found.size() == 1 ? found.front() : nullptr;
    }
    void clickOn(QQuickItem* item)
    {
        QTest::mouseClick(&bobs->window(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // The group's messages as Carol opens them.
    std::vector<zelvo::OfflineHistoryRow> carolsCopies()
    {
        const auto& groups = (*alices)->context().groups();
        const auto chat = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id() == group; });
        std::vector<zelvo::OfflineHistoryRow> rows;
        for (const auto& message : runTask(GroupClient(c.configuration(relay.address())).thread(group, 0, 0)).messages)
            if (auto row = zelvo::OfflineHistoryRow::fromGroupMessage(message, chat->details.group, c.id, c.identity,
                                                                      QDateTime::currentDateTimeUtc()))
                rows.push_back(std::move(*row));
        return rows;
    }
    // The window's picture, saved where ZELVO_SCREENSHOT_DIR says (else a temporary folder).
    void saveScreenshot(const QString& name)
    {
        const QImage picture = bobs->window().grabWindow();
        ASSERT_FALSE(picture.isNull());
        QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        EXPECT_TRUE(picture.save(folder.filePath(name)));
    }
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            drainEvents();
            (void)bobs->window().grabWindow();
            drainEvents();
        }
    }
    // As `settle`, with the clock running: the list's pins and restores after their waits.
    void settleRunning()
    {
        for (int round = 0; round < 3; ++round) {
            settle();
            clock.advance(150ms);
        }
        settle();
    }
    QQuickItem& list() { return driving.list(); }
    zelvo::MessageViewport& viewport() { return driving.viewport(); }

    QtWarnings warnings;
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    ManualClock clock;
    std::unique_ptr<TestInstallation> alices;
    std::unique_ptr<DesktopProfile> bobs;
    QUuid group;
    const TranscriptListDriving driving{
        [this]() -> QQuickWindow& { return bobs->window(); }, QStringLiteral("groupTranscript"),
        [this]() -> zelvo::TranscriptRowsModel& { return *screen()->rows(); }, [this] { settleRunning(); }};
};

} // namespace

TEST_F(GroupScreenWindowTest, SelectingAGroupShowsItsThreadWithAuthorsAndAQuoteJumps)
{
    const QUuid first = write(a, QStringLiteral("Rendez-vous samedi à midi au parc"));
    for (int n = 1; n <= 30; ++n)
        write(n % 2 ? c : a, QStringLiteral("Message %1, assez long pour remplir une ligne entière").arg(n));
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    // The newest rows first; the top of the list brings the earlier ones in above them.
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 24; }));
    settle();
    EXPECT_TRUE(screen()->hasEarlier());
    QQuickItem* list = &this->list();
    // Home goes to the top of the rows, which brings the earlier ones in above them.
    ASSERT_TRUE(processEventsUntil([&] {
        driving.press(Qt::Key_Home);
        return screen()->rowCount() == 31;
    })) << screen()->rowCount()
        << " rows, earlier " << screen()->hasEarlier() << " y " << list->property("contentY").toReal() << " origin "
        << list->property("originY").toReal();
    EXPECT_FALSE(screen()->hasEarlier());
    driving.press(Qt::Key_End);
    EXPECT_TRUE(viewport().following());
    std::vector<QString> names;
    for (QQuickItem* item : drawn(QStringLiteral("authorName")))
        names.push_back(item->property("text").toString());
    ASSERT_FALSE(names.empty());
    const auto& members = (*alices)->context().groups().front().details.group;
    EXPECT_TRUE(std::find(names.begin(), names.end(), members.findMember(c.id)->name) != names.end());

    // What Bob has on screen reaches its authors as read; the reads settle before the story goes on.
    ASSERT_TRUE(processEventsUntil([&] {
        clock.advance(50ms);
        const auto& reads = *screen()->reads();
        return !reads.seen().empty() && std::includes(reads.confirmed().begin(), reads.confirmed().end(),
                                                      reads.seen().begin(), reads.seen().end());
    }));
    const auto receipts = runTask(GroupClient(a.configuration(relay.address())).receipts(group, 0));
    EXPECT_TRUE(std::any_of(receipts.begin(), receipts.end(), [](const auto& r) { return r.read.value_or(false); }));

    // A reply to the first message arrives at the end; a click on its quote scrolls back up to it.
    write(c, QStringLiteral("Je prends les boissons"),
          {.replyTo = first, .replyText = QStringLiteral("Rendez-vous samedi à midi au parc")});
    ASSERT_TRUE(processEventsUntil([&] { return screen()->rowCount() == 32; }));
    settle();
    EXPECT_TRUE(list->property("atYEnd").toBool()) << "the list follows its end";
    EXPECT_FALSE(list->property("atYBeginning").toBool());
    // The list keeps rows laid out beyond its edges: the quote clicked is one on screen.
    QQuickItem* quote = nullptr;
    for (QQuickItem* item : drawn(QStringLiteral("quote"))) {
        const QRectF frame = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        if (item->height() > 0 && frame.top() >= 0 && frame.bottom() <= list->height()) quote = item;
    }
    ASSERT_TRUE(quote);
    QTest::mouseClick(&bobs->window(), Qt::LeftButton, Qt::NoModifier,
                      quote->mapToScene(QPointF(quote->width() / 2, quote->height() / 2)).toPoint());
    settle();
    ASSERT_EQ(screen()->jumpRow(), 0);
    EXPECT_TRUE(list->property("atYBeginning").toBool()) << "the quoted first row is in view";

    // Bob is removed: the relay refuses him, the screen empties and the group leaves the window.
    runTask(GroupClient(a.configuration(relay.address())).remove(group, b.id));
    write(a, QStringLiteral("Au revoir Bob"));
    ASSERT_TRUE(processEventsUntil([&] { return screen() == nullptr; }));
    const auto& left = profile.directory().context().groups();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const auto& g) { return g.id() == group; }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupScreenWindowTest, TypingAMentionAndReturnSendsIntoTheGroupAndTheWizzGoesFromTheHeader)
{
    write(a, QStringLiteral("Qui apporte le pain ?"));
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    // The header: the group's picture, no call running, the call buttons usable once the relay
    // answered that it takes calls.
    EXPECT_EQ(drawn(QStringLiteral("groupHeaderAvatar")).size(), 1u);
    EXPECT_TRUE(drawn(QStringLiteral("groupCallBadge")).empty());
    const auto calls = drawn(QStringLiteral("groupAudioCall"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(processEventsUntil([&] { return calls.front()->isEnabled(); }))
        << screen()->header()->callButtons().help.toStdString();
    EXPECT_EQ(screen()->header()->callButtons().help, QString());
    auto fields = drawn(QStringLiteral("composer"));
    ASSERT_EQ(fields.size(), 1u);
    clickOn(fields.front());
    type(&bobs->window(), "Moi, et @car");
    settle();
    // The "@" word offers the members it matches: Carol.
    auto suggestions = drawn(QStringLiteral("mentionSuggestion"));
    ASSERT_EQ(suggestions.size(), 1u);
    clickOn(suggestions.front());
    settle();
    QTest::keyClick(&bobs->window(), Qt::Key_Return);
    ASSERT_TRUE(
        processEventsUntil([&] { return screen()->rowCount() == 2 && !screen()->composerArea()->state().sending; }));
    EXPECT_EQ(screen()->composerArea()->draft().text(), QString());
    EXPECT_FALSE(screen()->showsError()) << screen()->errorText().toStdString();

    // Carol's copy says she is mentioned.
    const auto& groups = (*alices)->context().groups();
    const auto chat = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id() == group; });
    const auto page = runTask(GroupClient(c.configuration(relay.address())).thread(group, 0, 0));
    ASSERT_EQ(page.messages.size(), 2u);
    const auto carols = zelvo::OfflineHistoryRow::fromGroupMessage(page.messages.back(), chat->details.group, c.id,
                                                                   c.identity, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(carols);
    EXPECT_TRUE(carols->mentionsYou);
    EXPECT_TRUE(carols->message.content.text.startsWith(QStringLiteral("Moi, et @")))
        << carols->message.content.text.toStdString();

    // A right click on Bob's own message offers its deletion for the whole group once its stored
    // copy is in; confirmed, it goes from the relay and the screen.
    ASSERT_TRUE(processEventsUntil([&] { return screen()->state().messages.size() == 2; }));
    settle();
    QQuickItem* own = nullptr;
    for (QQuickItem* item : drawn(QStringLiteral("bubbleFrame")))
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (const QVariant outgoing = up->property("outgoing"); outgoing.isValid()) {
                if (outgoing.toBool()) own = item;
                break;
            }
    ASSERT_TRUE(own);
    QTest::mouseClick(&bobs->window(), Qt::RightButton, Qt::NoModifier,
                      own->mapToScene(QPointF(own->width() / 2, own->height() / 2)).toPoint());
    settle();
    auto deletion = drawn(QStringLiteral("groupRowDelete"));
    ASSERT_EQ(deletion.size(), 1u);
    clickOn(deletion.front());
    settle();
    ASSERT_TRUE(screen()->rowMenu()->showsDeletion());
    auto confirm = drawn(QStringLiteral("confirmGroupDeletion"));
    ASSERT_EQ(confirm.size(), 1u);
    clickOn(confirm.front());
    ASSERT_TRUE(processEventsUntil([&] { return screen()->rowCount() == 1; }));
    EXPECT_FALSE(screen()->showsError()) << screen()->errorText().toStdString();
    const auto left = runTask(GroupClient(c.configuration(relay.address())).thread(group, 0, 0));
    EXPECT_TRUE(std::none_of(left.messages.begin(), left.messages.end(), [](const auto& m) {
        return m.sequence == 2 && m.packet;
    })) << "the relay no longer holds it";

    // The header's wizz goes to the group.
    auto wizz = drawn(QStringLiteral("wizzButton"));
    ASSERT_EQ(wizz.size(), 1u);
    ASSERT_TRUE(wizz.front()->isEnabled());
    clickOn(wizz.front());
    ASSERT_TRUE(processEventsUntil([&] {
        const auto thread = runTask(GroupClient(c.configuration(relay.address())).thread(group, 0, 0));
        return std::any_of(thread.messages.begin(), thread.messages.end(),
                           [](const auto& m) { return m.sequence == 3; });
    }));
    settle();
    EXPECT_FALSE(wizz.front()->isEnabled()) << "one wizz, then the cool-down";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The group's lifetime shows on its composer's button, which changes it, and the inline editor
// carries the same button; Bob corrects his message in place, and the « Modifié » under it opens
// its versions.
TEST_F(GroupScreenWindowTest, TheComposerCarriesTheGroupsLifetimeAndTheEditedMarkOpensTheVersions)
{
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    std::vector<QQuickItem*> buttons = drawn(QStringLiteral("conversationDuration"));
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.front()->property("text").toString(), parlume::label(screen()->state().timer));
    clickOn(buttons.front());
    settle();
    QQuickItem* hour = nullptr;
    for (QQuickItem* choice : drawn(QStringLiteral("durationChoice")))
        if (choice->property("text").toString() == QStringLiteral("1 heure")) hour = choice;
    ASSERT_TRUE(hour);
    clickOn(hour);
    ASSERT_TRUE(processEventsUntil(
        [&] { return screen()->state().timer == MessageLifetime::oneHour && !screen()->state().updatingTimer; }));
    EXPECT_EQ(runTask(GroupClient(c.configuration(relay.address())).thread(group, 0, 0)).seconds,
              MessageLifetime::oneHour)
        << "the relay keeps the group's new lifetime";

    screen()->composerArea()->draft().setText(QStringLiteral("On part à 9 h"));
    runTask(screen()->groupSender().send());
    ASSERT_TRUE(processEventsUntil([&] { return screen()->rowCount() == 1 && screen()->rowMenu()->rowEditable(0); }));

    // « Modifier la durée… » of the message: the group's five lifetimes, its own checked; one
    // minute goes to the relay.
    screen()->rowMenu()->changeRowLifetime(0);
    std::vector<QQuickItem*> lifetimes;
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return (lifetimes = drawn(QStringLiteral("lifetimeChoice"))).size() == 5;
    }));
    QStringList offered;
    for (QQuickItem* choice : lifetimes)
        offered << choice->property("text").toString();
    EXPECT_EQ(offered,
              (QStringList{parlume::label(MessageLifetime::permanent), parlume::label(MessageLifetime::oneWeek),
                           parlume::label(MessageLifetime::thirtyHours), parlume::label(MessageLifetime::oneHour),
                           parlume::label(MessageLifetime::oneMinute)}));
    const auto checked = screen()->lifetimeChooser()->choices();
    ASSERT_EQ(checked.size(), 5);
    EXPECT_TRUE(checked[3].selected) << "sent under the group's hour";
    const QUuid sentID = screen()->rows()->rows().front().message->id;
    clickOn(lifetimes.back());
    ASSERT_TRUE(processEventsUntil([&] {
        const auto held = screen()->state().messages.find(sentID);
        return held != screen()->state().messages.end() && held->second.message.expiresAt &&
               held->second.message.sentAt &&
               held->second.message.expiresAt->toSecsSinceEpoch() - *held->second.message.sentAt == 60;
    })) << screen()->errorText().toStdString();
    EXPECT_FALSE(screen()->lifetimeChooser()->choosing());
    zelvo::InlineMessageEditor& editor = *screen()->composerArea()->editor();
    screen()->rowMenu()->editRow(0);
    settle();
    buttons = drawn(QStringLiteral("conversationDuration"));
    ASSERT_EQ(buttons.size(), 1u) << "the editing composer's own";
    EXPECT_EQ(buttons.front()->property("text").toString(), QStringLiteral("1 heure"));
    editor.setText(QStringLiteral("On part à 10 h"));
    editor.save();
    ASSERT_TRUE(processEventsUntil([&] { return !editor.active(); })) << editor.errorText().toStdString();
    settle();
    std::vector<QQuickItem*> marks;
    ASSERT_TRUE(processEventsUntil([&] { return !(marks = drawn(QStringLiteral("editedMark"))).empty(); }));
    clickOn(marks.front());
    ASSERT_TRUE(processEventsUntil([&] { return screen()->sheets()->showsDetail(); }));
    EXPECT_EQ(screen()->sheets()->detail()->page(), zelvo::MessageDetailSheet::history);
    ASSERT_TRUE(
        processEventsUntil([&] { return drawnTexts(bobs->window(), QStringLiteral("versionText")).size() == 2; }));
    EXPECT_EQ(drawnTexts(bobs->window(), QStringLiteral("versionLabel")),
              (QStringList{QStringLiteral("Original"), QStringLiteral("Version actuelle")}));
    EXPECT_EQ(drawnTexts(bobs->window(), QStringLiteral("versionText")),
              (QStringList{QStringLiteral("On part à 9 h"), QStringLiteral("On part à 10 h")}));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Alice's voice message shows its transcript on Bob's screen; « Modifier la transcription… » of the
// row's menu opens the inline editor on it and the saved correction stays in Bob's cache.
TEST_F(GroupScreenWindowTest, AVoiceTranscriptOfTheGroupIsCorrectedInPlace)
{
    const auto voice = sealed(QByteArray(2048, 'v'), QStringLiteral("vocal.m4a"), MessageFile::Kind::voice, false);
    const QUuid id = QUuid::createUuid();
    runTask((*alices)->groupSync().refreshGroups());
    const auto& known = (*alices)->context().groups().front();
    runTask(GroupClient(a.configuration(relay.address()))
                .send(GroupPost::make({}, {.file = voice.file}), id, known.details.group, known.details.active,
                      a.identity, {.sealedFile = voice.body}));
    DesktopProfile& profile = startBob();
    zelvo::VoiceTranscriptCache& cache = zelvo::VoiceTranscriptCache::shared();
    runTask(cache.store(VoiceTranscript::make(QStringLiteral("Je suis en route"), {}), id, voice.file, std::nullopt,
                        cache.account()));
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 1; }));
    ASSERT_TRUE(processEventsUntil([&] {
        (void)profile.window().grabWindow();
        return screen()->rowMenu()->rowTranscriptCorrectable(0);
    }));
    settle();
    const auto texts = drawn(QStringLiteral("voiceTranscript"));
    ASSERT_EQ(texts.size(), 1u);
    QTest::mouseClick(&bobs->window(), Qt::RightButton, Qt::NoModifier,
                      texts.front()->mapToScene(QPointF(6, texts.front()->height() / 2)).toPoint());
    settle();
    const auto entries = drawn(QStringLiteral("groupRowTranscript"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(drawn(QStringLiteral("groupRowEdit")).empty()) << "another member's message";
    clickOn(entries.front());
    zelvo::InlineMessageEditor& editor = *screen()->composerArea()->editor();
    ASSERT_TRUE(processEventsUntil([&] { return editor.active(); }));
    EXPECT_TRUE(editor.editingTranscript());
    EXPECT_EQ(editor.text(), QStringLiteral("Je suis en route"));
    editor.setText(QStringLiteral("Je suis en route, à tout de suite"));
    editor.save();
    ASSERT_TRUE(processEventsUntil([&] { return !editor.active(); })) << editor.errorText().toStdString();
    EXPECT_TRUE(cache.entries().value(id).corrected);
    EXPECT_EQ(screen()->attachments()->voice(id)->transcriptText(),
              QStringLiteral("Je suis en route, à tout de suite"));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupScreenWindowTest, AGroupThreadDrawn)
{
    const QUuid plan = write(a, QStringLiteral("Qui vient au pique-nique samedi ?"));
    write(c, QStringLiteral("Moi ! J’apporte une tarte aux pommes."));
    write(a, QStringLiteral("Super. On se retrouve à midi devant l’entrée nord."));
    write(c, QStringLiteral("Je prends aussi la grande nappe"),
          {.replyTo = plan, .replyText = QStringLiteral("Qui vient au pique-nique samedi ?")});
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 4; }));
    // Bob answers Carol's tart in the composer, not sent yet.
    screen()->rowMenu()->replyToRow(1);
    screen()->composerArea()->draft().setText(QStringLiteral("Génial, j’apporte le pain et le fromage"));
    settle();
    saveScreenshot(QStringLiteral("group-thread.png"));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Alice posts a photo and an album of two into the group: Bob's screen shows the photo's preview
// and the album as one mosaic of two tiles, the pictures fetched through the group's client.
TEST_F(GroupScreenWindowTest, PhotosOfTheGroupShowInItsThread)
{
    const auto post = [&](const QByteArray& bytes, const QString& name, std::optional<PhotoAlbum> album) {
        const auto file = sealed(bytes, name, MessageFile::Kind::image, false, std::nullopt, album);
        const QUuid id = QUuid::createUuid();
        const GroupClient alicesClient(a.configuration(relay.address()));
        runTask((*alices)->groupSync().refreshGroups());
        const auto& known = (*alices)->context().groups().front();
        runTask(alicesClient.send(GroupPost::make({}, {.file = file.file}), id, known.details.group,
                                  known.details.active, a.identity, {.sealedFile = file.body}));
        return id;
    };
    const QUuid photo = post(encodedImage(640, 480, "png", QColor(40, 120, 200)), QStringLiteral("lac.png"), {});
    const QUuid album = QUuid::createUuid();
    const QUuid first = post(encodedImage(300, 300, "png", Qt::red), QStringLiteral("a.png"),
                             PhotoAlbum{.id = album, .index = 0, .count = 2});
    const QUuid second = post(encodedImage(300, 300, "png", Qt::green), QStringLiteral("b.png"),
                              PhotoAlbum{.id = album, .index = 1, .count = 2});
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 2; }));
    const auto shows = [&](const QUuid& id) {
        const auto* bubble = screen()->attachments()->find(zelvo::AttachmentBubbleStore::key(id));
        return bubble && bubble->showsPreview();
    };
    ASSERT_TRUE(processEventsUntil([&] {
        (void)profile.window().grabWindow();
        return shows(photo) && shows(first) && shows(second);
    }));
    settle();
    EXPECT_EQ(drawn(QStringLiteral("photoMosaic")).size(), 1u);
    EXPECT_EQ(drawn(QStringLiteral("mosaicTile")).size(), 2u);
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// A thread short enough to fit the window never scrolls: its rows are read all the same.
// The reader of a long thread: an earlier page comes in above the row on screen without moving it;
// each way of scrolling up (wheel, paging and arrow keys, the scroll bar) stops following the end,
// so a new message leaves the row in place; End follows the end again and the next message shows;
// a message the reader sends brings the list back to the end.
TEST_F(GroupScreenWindowTest, TheReadersRowStaysAsEarlierRowsComeAndTheEndIsFollowedUntilTheReaderScrolls)
{
    for (int n = 1; n <= 40; ++n)
        write(n % 2 ? c : a, QStringLiteral("Message %1 du groupe").arg(n));
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 24; }));
    settleRunning();
    EXPECT_TRUE(viewport().following());
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);
    // The height the header covers is the frame's.
    EXPECT_EQ(viewport().topInset(), screen()->host()->topInset());

    std::optional<std::pair<QString, qreal>> shownWhenLoading;
    QObject::connect(screen()->rows(), &QAbstractItemModel::rowsAboutToBeInserted, screen()->rows(),
                     [&](const QModelIndex&, int first) {
                         if (first == 0 && !shownWhenLoading) shownWhenLoading = driving.firstVisibleRow();
                     });
    for (int turn = 0; turn < 200 && screen()->rowCount() == 24; ++turn)
        driving.wheelUp();
    ASSERT_EQ(screen()->rowCount(), 40) << "wheeling up never loaded the earlier rows";
    EXPECT_FALSE(viewport().following());
    ASSERT_TRUE(shownWhenLoading);
    const auto frame = viewport().rowFrame(shownWhenLoading->first);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->top(), shownWhenLoading->second, 1);

    const auto pressScrollBar = [&] {
        auto* bar = list().findChild<QQuickItem*>(QStringLiteral("transcriptScrollBar"));
        ASSERT_TRUE(bar);
        const QPoint middle = bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
        QTest::mousePress(&bobs->window(), Qt::LeftButton, Qt::NoModifier, middle);
        QTest::mouseRelease(&bobs->window(), Qt::LeftButton, Qt::NoModifier, middle);
        settleRunning();
    };
    const struct {
        const char* way;
        std::function<void()> scrollUp;
    } ways[] = {
        {"wheel", [&] { driving.wheelUp(); }},
        {"page up", [&] { driving.press(Qt::Key_PageUp); }},
        {"arrow up", [&] { driving.press(Qt::Key_Up); }},
        {"scroll bar", pressScrollBar},
    };
    int written = 0;
    const auto arrives = [&] {
        const QString text = QStringLiteral("Nouveau %1").arg(++written);
        write(a, text);
        EXPECT_TRUE(processEventsUntil([&] { return screen()->rows()->rows().back().text == text; }));
        settleRunning();
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        driving.press(Qt::Key_End);
        ASSERT_TRUE(viewport().following());
        way.scrollUp();
        EXPECT_FALSE(viewport().following());
        const auto before = driving.firstVisibleRow();
        arrives();
        const auto after = driving.firstVisibleRow();
        EXPECT_EQ(after.first, before.first);
        EXPECT_NEAR(after.second, before.second, 1);
        EXPECT_GT(viewport().distanceFromBottom(), 2);

        driving.press(Qt::Key_End);
        EXPECT_TRUE(viewport().following());
        arrives();
        EXPECT_LE(viewport().distanceFromBottom(), 0.5);
    }

    // Scrolled up, Bob's own message brings the list back to the end.
    driving.wheelUp();
    ASSERT_FALSE(viewport().following());
    auto fields = drawn(QStringLiteral("composer"));
    ASSERT_EQ(fields.size(), 1u);
    clickOn(fields.front());
    type(&bobs->window(), "Je suis la");
    QTest::keyClick(&bobs->window(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] {
        settleRunning();
        return screen()->rows()->rows().back().text == QStringLiteral("Je suis la") &&
               !screen()->composerArea()->state().sending;
    }));
    settleRunning();
    EXPECT_TRUE(viewport().following());
    EXPECT_LE(viewport().distanceFromBottom(), 0.5);
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// A group without a message: « Aucun message » under its symbol, below the header.
TEST_F(GroupScreenWindowTest, AnEmptyGroupShowsItsPlaceholderBelowTheHeader)
{
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    EXPECT_EQ(drawnTexts(bobs->window(), QStringLiteral("groupPlaceholder")),
              QStringList{QStringLiteral("Aucun message")});
    const auto symbols = drawn(QStringLiteral("groupPlaceholderSymbol"));
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols.front()->property("status").toInt(), 1) << "the symbol's picture did not load";
    const auto headers = drawn(QStringLiteral("groupHeader"));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_GE(symbols.front()->mapToScene({0, 0}).y(), headers.front()->mapToScene({0, headers.front()->height()}).y());
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupScreenWindowTest, AShortThreadIsReadWithoutScrolling)
{
    write(a, QStringLiteral("On part à 9 h ?"));
    write(c, QStringLiteral("Pensez aux gourdes"));
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 2; }));
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        clock.advance(50ms);
        return screen()->acknowledged() == 2;
    })) << screen()->reads()->seen().size()
        << " seen";
}

// Three photos dropped on the group's field open the send sheet; its caption and send button send
// them to the members as one album, the caption on the first. A sheet sent while a failed message
// waits for its retry says so and keeps its files.
TEST_F(GroupScreenWindowTest, PhotosDroppedOnTheFieldGoFromTheSendSheetAsOneAlbum)
{
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    QTemporaryDir folder;
    const auto photos = [&](const QString& prefix, int count) {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            QFile out(folder.filePath(QStringLiteral("%1-%2.png").arg(prefix).arg(i)));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(encodedImage(40 + i, 30, "png"));
            urls.append(QUrl::fromLocalFile(out.fileName()));
        }
        return urls;
    };
    const auto shown = [&](const char* name) -> QQuickItem* {
        const auto found = drawn(QString::fromLatin1(name));
        return found.size() == 1 ? found.front() : nullptr;
    };
    ASSERT_TRUE(screen()->composerArea()->composer()->dropFiles(photos(QStringLiteral("plage"), 3)));
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        QQuickItem* title = shown("sendSheetTitle");
        return title && title->property("text").toString() == QStringLiteral("3 photos");
    }));
    EXPECT_FALSE(screen()->composerArea()->state().attachment) << "the sheet holds the files, not the composer";
    clickOn(shown("sendSheetCaption"));
    type(&profile.window(), "Pour samedi");
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return shown("sendSheetPreview") && shown("sendSheetPreview")->property("status").toInt() == 1 /* Ready */;
    }));
    saveScreenshot(QStringLiteral("group-send-sheet.png"));
    clickOn(shown("sendSheetSend"));
    ASSERT_TRUE(processEventsUntil([&] { return screen()->composerArea()->sendSheet() == nullptr; }, 30s))
        << (screen()->composerArea()->sendSheet() ? screen()->composerArea()->sendSheet()->error().toStdString()
                                                  : std::string());
    EXPECT_FALSE(screen()->showsError()) << screen()->errorText().toStdString();
    const auto copies = carolsCopies();
    ASSERT_EQ(copies.size(), 3u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const auto& file = copies[i].message.content.file;
        ASSERT_TRUE(file && file->album) << i;
        EXPECT_EQ(file->album->count, 3) << i;
        EXPECT_EQ(file->album->index, std::int64_t(i));
        EXPECT_EQ(file->album->id, copies[0].message.content.file->album->id);
        EXPECT_EQ(copies[i].message.content.text, i == 0 ? QStringLiteral("Pour samedi") : QString()) << i;
    }

    // Two more photos on the sheet, then a text the relay fails, which waits for its retry.
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        return shown("sendSheetTitle") == nullptr;
    }));
    ASSERT_TRUE(screen()->composerArea()->composer()->dropFiles(photos(QStringLiteral("lac"), 2)));
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return screen()->composerArea()->sendSheet() && shown("sendSheetSend");
    }));
    relay.failNext("POST", "/v1/group-thread", 500);
    screen()->composerArea()->draft().setText(QStringLiteral("On se retrouve où ?"));
    runTask(screen()->groupSender().send());
    ASSERT_TRUE(screen()->composerArea()->state().pendingID);
    screen()->acknowledgeError();
    settle();
    clickOn(shown("sendSheetSend"));
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return shown("sendSheetError") != nullptr && !screen()->composerArea()->sendSheet()->sendBusy();
    }));
    EXPECT_EQ(screen()->composerArea()->sendSheet()->error(), zelvo::ApplicationError::pendingRetryText);
    EXPECT_EQ(screen()->composerArea()->sendSheet()->files().size(), 2u) << "the files stay";
    EXPECT_EQ(carolsCopies().size(), 3u) << "neither the files nor the waiting text went out";
    // The one warning is the relay's refusal of the waiting text.
    EXPECT_EQ(warnings.list(), QStringList{QStringLiteral("POST /v1/group-thread failed: relayStatus 500")});
}

// The group's microphone records with the composer's recording panel; slid up before the release,
// the take goes to the members as one voice message.
TEST_F(GroupScreenWindowTest, HoldingTheGroupsMicrophoneAndSlidingUpSendsAVoiceMessage)
{
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    zelvo::VoiceRecorder& recorder = *screen()->composerArea()->recorder();
    const auto microphones = drawn(QStringLiteral("microphoneButton"));
    ASSERT_EQ(microphones.size(), 1u);
    QQuickItem* microphone = microphones.front();
    const QPoint centre = microphone->mapToScene(QPointF(microphone->width() / 2, microphone->height() / 2)).toPoint();
    QTest::mousePress(&profile.window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.recording(); }));
    ASSERT_TRUE(processEventsUntil([&] {
        clock.advance(100ms);
        return recorder.levels()->elapsed() > 2;
    }));
    settle();
    EXPECT_EQ(drawn(QStringLiteral("voiceRecordingPanel")).size(), 1u);
    saveScreenshot(QStringLiteral("group-voice-recording.png"));
    QTest::mouseMove(&profile.window(), centre - QPoint(0, 40));
    QTest::mouseRelease(&profile.window(), Qt::LeftButton, {}, centre - QPoint(0, 80));
    ASSERT_TRUE(processEventsUntil([&] { return !carolsCopies().empty(); }, 30s))
        << screen()->errorText().toStdString();
    const auto copies = carolsCopies();
    ASSERT_EQ(copies.size(), 1u);
    const auto& file = copies.front().message.content.file;
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, QStringLiteral("Message vocal.m4a"));
    EXPECT_EQ(file->kind, MessageFile::Kind::voice);
    EXPECT_FALSE(recorder.active());
    EXPECT_FALSE(screen()->showsError()) << screen()->errorText().toStdString();
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The header's band shows the lowest level of the other members' keys, and follows a key marked
// changed at once; a panel over the screen holds a running recording, which the user takes up
// again where it stopped.
TEST_F(GroupScreenWindowTest, TheHeaderShowsTheMembersKeysAndACoveredScreenHoldsItsRecording)
{
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    const auto avatars = drawn(QStringLiteral("groupHeaderAvatar"));
    ASSERT_EQ(avatars.size(), 1u);
    const auto tip = [&] { return avatars.front()->property("tip").toString(); };
    EXPECT_EQ(tip(), QStringLiteral("Sécurité de la conversation · À vérifier"));
    ASSERT_EQ(drawn(QStringLiteral("securityBevel")).size(), 1u);

    // Carol's key, as Bob last verified it, was another one.
    const auto own = zelvo::keyFingerprint(b.key());
    const std::string key = (*own + QLatin1Char('/') + uuidText(c.id)).toStdString();
    const Json reviews{
        {key, {{"fingerprint", zelvo::keyFingerprint(dave().key())->toStdString()}, {"compromised", false}}}};
    profile.store.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray::fromStdString(reviews.dump()));
    ASSERT_TRUE(
        processEventsUntil([&] { return tip() == QStringLiteral("Sécurité de la conversation · Très faible"); }));
    EXPECT_EQ(screen()->header()->security()->tint(),
              zelvo::ConversationSecurity::tint(parlume::ConversationSecurity::Level::critical,
                                                screen()->header()->security()->dark()));

    zelvo::VoiceRecorder& recorder = *screen()->composerArea()->recorder();
    const auto microphones = drawn(QStringLiteral("microphoneButton"));
    ASSERT_EQ(microphones.size(), 1u);
    clickOn(microphones.front());
    ASSERT_TRUE(processEventsUntil([&] { return recorder.recording(); }));
    EXPECT_TRUE(recorder.handsFree());
    struct Cover {
        const char* name;
        std::function<void(bool)> set;
    };
    const Cover covers[] = {
        {"the new chat panel",
         [&](bool shown) {
             if (shown)
                 profile.root().panels().openNewChatPanel();
             else
                 profile.root().panels().setChatPanel(std::nullopt);
         }},
        {"the preferences", [&](bool shown) { profile.root().covers().setShowPreferences(shown); }},
    };
    for (const Cover& cover : covers) {
        SCOPED_TRACE(cover.name);
        cover.set(true);
        ASSERT_TRUE(processEventsUntil([&] { return recorder.paused(); }));
        EXPECT_TRUE(recorder.active()) << "the take is held, not thrown away";
        EXPECT_FALSE(screen()->conversationEnabled());
        cover.set(false);
        ASSERT_TRUE(processEventsUntil([&] { return screen()->conversationEnabled(); }));
        EXPECT_TRUE(recorder.paused()) << "the user takes it up again";
        recorder.resume();
        EXPECT_TRUE(recorder.recording());
    }
    recorder.reset();

    // « Plus d’actions », last of the header: its entry names the level and opens the members'
    // identities in the group's settings.
    const auto menus = drawn(QStringLiteral("groupSecurityMenu"));
    ASSERT_EQ(menus.size(), 1u);
    clickOn(menus.front());
    std::vector<QQuickItem*> entries;
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return (entries = drawn(QStringLiteral("conversation-security"))).size() == 1;
    }));
    EXPECT_EQ(entries.front()->property("text").toString(), QStringLiteral("Sécurité · Très faible"));
    clickOn(entries.front());
    zelvo::DesktopWorkspaceModel& layout = *profile.app().workspace()->layout();
    ASSERT_TRUE(processEventsUntil([&] {
        return layout.groupPanels()->groupSettings() &&
               layout.groupPanels()->groupSettings()->management()->security()->showing();
    }));
    // The settings panel's row « Sécurité de la conversation » shows the same level.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto values = drawn(QStringLiteral("conversationSecurityValue"));
        return values.size() == 1 && values.front()->property("text").toString() == QStringLiteral("Très faible");
    }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The composer's paperclip opens the desktop's file chooser; a photo chosen there becomes the
// composer's attachment, and two open the send sheet, as a drop does.
TEST_F(GroupScreenWindowTest, ThePaperclipTakesFilesFromTheFileChooser)
{
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    QTemporaryDir folder;
    const auto photo = [&](const QString& name) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(encodedImage(40, 30, "png"));
        return QUrl::fromLocalFile(out.fileName());
    };
    const auto buttons = drawn(QStringLiteral("attachButton"));
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.front()->property("text").toString(), QStringLiteral("Joindre un fichier"));
    QObject* chooser = buttons.front()->findChild<QObject*>(QStringLiteral("composerFilePicker"));
    ASSERT_TRUE(chooser);
    clickOn(buttons.front());
    ASSERT_TRUE(processEventsUntil([&] { return chooser->property("visible").toBool(); }));
    ASSERT_TRUE(chooseInFileDialog(profile.window(), photo(QStringLiteral("plage.png"))));
    ASSERT_TRUE(processEventsUntil([&] { return screen()->composerArea()->state().attachment.has_value(); }))
        << screen()->errorText().toStdString();
    EXPECT_EQ(screen()->composerArea()->state().attachment->name, QStringLiteral("plage.png"));
    EXPECT_FALSE(screen()->composerArea()->sendSheet());

    // The chooser's answer for two files is the drop's: the sheet reviews them.
    screen()->composerArea()->setAttachment(std::nullopt);
    ASSERT_TRUE(screen()->composerArea()->composer()->attachFiles(
        {photo(QStringLiteral("a.png")), photo(QStringLiteral("b.png"))}));
    ASSERT_TRUE(processEventsUntil([&] { return screen()->composerArea()->sendSheet() != nullptr; }));
    EXPECT_EQ(screen()->composerArea()->sendSheet()->files().size(), 2u);
    screen()->composerArea()->closeSendSheet();

    // The desktop's own chooser takes several files at once, from the Documents folder: the
    // paperclip asks it first, and its two files open the sheet.
    ASSERT_TRUE(processEventsUntil([&] { return screen()->composerArea()->sendSheet() == nullptr; }));
    profile.fileChooser.answer = QList<QUrl>{photo(QStringLiteral("c.png")), photo(QStringLiteral("d.png"))};
    // The button's own click (the closing sheet's overlay would take a mouse click still).
    QMetaObject::invokeMethod(buttons.front(), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return screen()->composerArea()->sendSheet() != nullptr; }))
        << screen()->errorText().toStdString();
    EXPECT_EQ(screen()->composerArea()->sendSheet()->files().size(), 2u);
    ASSERT_FALSE(profile.fileChooser.requests.empty());
    EXPECT_TRUE(profile.fileChooser.requests.back().multiple);
    EXPECT_EQ(profile.fileChooser.requests.back().folder, zelvo::chooserFolder(zelvo::documentsFolder()));
    EXPECT_FALSE(chooser->property("visible").toBool()) << "the application's own dialog showed as well";
    screen()->composerArea()->closeSendSheet();
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// A message of Alice's while the group shows: her card rests on the group's composer, no wider
// than it, and leaves the field in view.
TEST_F(GroupScreenWindowTest, TheInAppNoticeRestsOnTheGroupsComposer)
{
    DesktopProfile& profile = startBob();
    profile.store.setValue(QStringLiteral("zelvochat.notifications.quiet-hours.enabled"), false);
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    ASSERT_TRUE(processEventsUntil([&] {
        return profile.inbox().unreadState().state().has_value() &&
               profile.directory().context().relayEvents().waiterCount() > 0;
    }));
    settle();
    runTask(RelayClient(a.configurationWith(b, relay.address()), clock)
                .send(a.text(b, QStringLiteral("Tu viens samedi ?")), {}));
    QQuickItem* card = bobs->window().findChild<QQuickItem*>(QStringLiteral("messageNotice"));
    ASSERT_TRUE(card);
    ASSERT_TRUE(processEventsUntil([&] { return card->isVisible(); })) << "no card for Alice's message";
    const auto composers = drawn(QStringLiteral("groupComposer"));
    ASSERT_EQ(composers.size(), 1u);
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        const QRectF field = composers.front()->mapRectToScene(composers.front()->boundingRect());
        const QRectF placed = card->mapRectToScene(card->boundingRect());
        return placed.width() <= field.width() && std::abs(placed.bottom() - field.top()) < 1;
    })) << "card "
        << card->mapRectToScene(card->boundingRect()).bottom() << " " << card->width() << ", composer "
        << composers.front()->mapRectToScene(composers.front()->boundingRect()).top() << " "
        << composers.front()->width();
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The group's bubbles take stickers as the direct pane's do: one dragged from the drawer onto
// Alice's message reaches Carol where it was dropped and shows on that bubble; the composer's
// sticker goes onto her message from the bubble's menu (« Poser l’autocollant ici… ») or from
// the keyboard while Bob chooses its message, each through the editor over her message, and the
// composer's send takes it to the group as the answer to her message.
TEST_F(GroupScreenWindowTest, StickersGoOntoTheGroupsMessagesByDragMenuOrKeyboard)
{
    const QUuid alicesMessage = write(a, QStringLiteral("Qui apporte le pain ?"));
    DesktopProfile& profile = startBob();
    QQuickWindow& window = profile.window();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 1; }));
    settle();
    const auto stickersOnAlices = [&] {
        std::vector<zelvo::OfflineHistoryRow> placed;
        for (auto& copy : carolsCopies())
            if (copy.message.replyTo == alicesMessage && copy.message.content.file &&
                copy.message.content.file->stickerPosition)
                placed.push_back(std::move(copy));
        return placed;
    };

    // Dragged from the drawer's third sticker to a quarter across and 40 % down Alice's bubble.
    clickOn(one("emojiButton"));
    ASSERT_TRUE(processEventsUntil([&] { return one("stickerTab") != nullptr; }));
    clickOn(one("stickerTab"));
    QQuickItem* first = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        QQuickItem* grid = one("stickerGrid");
        if (!grid) return false;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 2));
        return first != nullptr;
    }));
    std::vector<QQuickItem*> drags;
    collect(first, QStringLiteral("stickerDrag"), drags);
    ASSERT_FALSE(drags.empty());
    QQuickItem* area = one("bubbleFrame");
    ASSERT_TRUE(area);
    const QPointF start = drags.front()->mapToScene(QPointF(drags.front()->width() / 2, drags.front()->height() / 2));
    const QPointF end = area->mapToScene(QPointF(area->width() * 0.25, area->height() * 0.4));
    QTest::mousePress(&window, Qt::LeftButton, {}, start.toPoint());
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(&window, (start + (end - start) * step / 10).toPoint());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, end.toPoint());
    ASSERT_TRUE(processEventsUntil([&] { return stickersOnAlices().size() == 1; }, 30s))
        << screen()->errorText().toStdString();
    const StickerPosition dropped = *stickersOnAlices().front().message.content.file->stickerPosition;
    EXPECT_NEAR(double(dropped.x), 250, 5);
    EXPECT_NEAR(double(dropped.y), 400, 5);
    const QString third = zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table()[2]);
    EXPECT_EQ(stickersOnAlices().front().message.content.file->catalogStickerID, third);
    ASSERT_TRUE(processEventsUntil([&] {
        return screen()->composerArea()->drawer()->stickers().front().stickerId == third;
    })) << "the drawer does not list the sticker just used first";
    ASSERT_TRUE(processEventsUntil(
        [&] {
            settle();
            return drawn(QStringLiteral("placedSticker")).size() == 1;
        },
        30s))
        << "Bob's bubble does not show the sticker he dropped";

    // The composer's sticker, from the bubble's menu.
    const QString id = zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table()[3]);
    ASSERT_TRUE(screen()->composerArea()->takeStickerDraft(id, true));
    EXPECT_FALSE(screen()->composerArea()->takeStickerDraft(id, false)) << "a drag from another program was taken";
    settle();
    QQuickItem* text = one("bubbleText");
    ASSERT_TRUE(text);
    QTest::mouseClick(&window, Qt::RightButton, {}, text->mapToScene(QPointF(6, text->height() / 2)).toPoint());
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return (entry = one("groupRowSticker")) != nullptr && entry->height() > 0;
    }));
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Poser l’autocollant ici…"));
    clickOn(entry);
    const auto save = [&] {
        QQuickItem* button = nullptr;
        if (!processEventsUntil([&] {
                settle();
                button = one("stickerEditorSave");
                return button && button->isEnabled();
            }))
            return false;
        clickOn(button);
        return processEventsUntil([&] {
            const auto& draft = screen()->composerArea()->state().attachment;
            return draft && draft->stickerPosition.has_value();
        });
    };
    ASSERT_TRUE(save());
    EXPECT_EQ(screen()->composerArea()->state().reply, alicesMessage);
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return one("draftStickerPreview") != nullptr;
    })) << "Alice's bubble does not show the stuck draft";
    saveScreenshot(QStringLiteral("group-placed-stickers.png"));

    // Unstuck, then chosen from the keyboard.
    screen()->composerArea()->setReply(std::nullopt);
    ASSERT_FALSE(screen()->composerArea()->state().attachment->stickerPosition);
    settle();
    clickOn(one("chooseStickerTarget"));
    ASSERT_TRUE(processEventsUntil([&] { return screen()->composerArea()->choosingStickerTarget(); }));
    QQuickItem* key = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return (key = one("stickerTargetKey")) != nullptr;
    }));
    for (int presses = 0; presses < 40 && !key->hasActiveFocus(); ++presses)
        QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(key->hasActiveFocus()) << "Shift+Tab never reaches Alice's bubble";
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(save());
    EXPECT_EQ(screen()->composerArea()->state().reply, alicesMessage);

    clickOn(one("sendButton"));
    ASSERT_TRUE(processEventsUntil([&] { return stickersOnAlices().size() == 2; }, 30s))
        << screen()->errorText().toStdString();
    EXPECT_EQ(stickersOnAlices().back().message.content.file->catalogStickerID, id);
    EXPECT_FALSE(screen()->showsError()) << screen()->errorText().toStdString();
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The header's « Signaler un problème… » opens the report sheet with the composer's timings of
// the last quarter of an hour: Bob's send, its time on the clock and how it ended. Past 900 s the
// sheet opened again holds none.
TEST_F(GroupScreenWindowTest, TheProblemReportCarriesTheComposersRecentTimings)
{
    zelvo::ConversationPerformance::shared().clear();
    write(a, QStringLiteral("On part à 9 h"));
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->rowCount() == 1; }));
    settle();
    screen()->composerArea()->draft().setText(QStringLiteral("Ça marche"));
    runTask(screen()->groupSender().send());
    ASSERT_EQ(carolsCopies().size(), 2u) << screen()->errorText().toStdString();

    // The form's description as it would be sent, read from « Voir les données envoyées ».
    const auto openReport = [&]() -> QString {
        QQuickItem* button = one("problemReport");
        if (!button) return QStringLiteral("(no button)");
        clickOn(button);
        // As the user does: the sheet's content scrolled with the wheel until the item shows.
        const auto press = [&](const char* name) {
            QQuickItem* item = nullptr;
            if (!processEventsUntil([&] {
                    settle();
                    return (item = one(name)) != nullptr;
                }))
                return false;
            QQuickItem* scroll = one("bugReportScroll");
            if (!scroll) return false;
            const QRectF area = scroll->mapRectToScene(scroll->boundingRect());
            const bool inView = processEventsUntil([&] {
                settle();
                const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                if (!scroll->isAncestorOf(item)) return true;
                // A press on content still moving only stops it.
                const auto* content = scroll->property("contentItem").value<QObject*>();
                if (content && content->property("moving").toBool()) return false;
                if (area.contains(centre)) return true;
                const QPointF at = area.center();
                QWheelEvent wheel(at, bobs->window().mapToGlobal(at), {},
                                  QPoint(0, centre.y() > area.bottom() ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&bobs->window(), &wheel);
                return false;
            });
            if (inView) clickOn(item);
            return inView;
        };
        if (!press("bugReportTabOptions")) return QStringLiteral("(no sheet)");
        if (!press("showReportPreview")) return QStringLiteral("(no preview)");
        QQuickItem* preview = nullptr;
        if (!processEventsUntil([&] {
                settle();
                return (preview = one("bugReportPreview")) != nullptr;
            }))
            return QStringLiteral("(preview not shown)");
        const QJsonObject sent = QJsonDocument::fromJson(preview->property("text").toString().toUtf8()).object();
        return sent.value(QStringLiteral("description")).toString();
    };
    const QString heading = QStringLiteral("Mesures récentes de ZelvoChat\n");
    const QString report = openReport();
    ASSERT_TRUE(report.startsWith(heading)) << report.toStdString();
    const QString timings = report.mid(heading.size());
    EXPECT_TRUE(timings.startsWith(QStringLiteral("Envoi d’un message · "))) << report.toStdString();
    EXPECT_TRUE(timings.endsWith(QStringLiteral(" ms · Terminé"))) << report.toStdString();
    EXPECT_FALSE(timings.contains(u'\n')) << report.toStdString();
    EXPECT_TRUE(one("conversationReportNote"));
    saveScreenshot(QStringLiteral("conversation-report.png"));
    profile.root().sheets().closeSheet();
    ASSERT_TRUE(processEventsUntil([&] {
        settle();
        return one("bugReportPreview") == nullptr;
    }));

    clock.advance(900s);
    EXPECT_EQ(openReport(), QString());
    EXPECT_FALSE(one("conversationReportNote"));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupScreenWindowTest, AGroupRowOpensTheGroupOverAnOpenDirectConversation)
{
    write(a, QStringLiteral("Qui apporte le pain ?"));
    DesktopProfile& profile = startBob();
    zelvo::WorkspaceModel& workspace = *profile.app().workspace();
    const auto clickRow = [&](const QUuid& conversation) {
        for (QQuickItem* row : drawn(QStringLiteral("conversationRow")))
            if (QUuid::fromString(row->property("conversationId").toString()) == conversation) return clickOn(row);
        ADD_FAILURE() << "no row for " << conversation.toString().toStdString();
    };
    // Bob reads Alice's direct conversation, then clicks the group's row, and back.
    ASSERT_TRUE(processEventsUntil([&] { return drawn(QStringLiteral("conversationRow")).size() == 2; }));
    clickRow(a.id);
    ASSERT_TRUE(processEventsUntil([&] { return workspace.showsDirectPane(); }));
    clickRow(group);
    EXPECT_EQ(profile.root().selection(), group);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->state().receivedThread; }));
    settle();
    EXPECT_FALSE(workspace.showsDirectPane()) << "the direct conversation leaves the pane";
    EXPECT_TRUE(one("groupConversation"));
    clickRow(a.id);
    EXPECT_TRUE(processEventsUntil([&] { return workspace.showsDirectPane(); }));
    EXPECT_FALSE(one("groupConversation"));

    // The group Bob makes himself opens over the direct conversation too.
    const QUuid created = runTask(profile.directory().groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("Covoiturage"), {a.contact()}));
    profile.root().navigation().openCreatedConversation(created);
    ASSERT_TRUE(processEventsUntil([&] { return screen() && screen()->group() == created; }));
    settle();
    EXPECT_FALSE(workspace.showsDirectPane());
    EXPECT_TRUE(one("groupConversation"));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(GroupScreenWindowTest, EachAuthorIsNamedAsTheirProfileSays)
{
    // Carol, whom Bob knows only through the group, names herself too.
    runTask(TestInstallation(c.identity, accountOf(c, relay.address(), {a.contact()}))
                ->profiles()
                .saveProfile({.displayName = QStringLiteral("Carole Dupont")}));
    write(a, QStringLiteral("Qui apporte le pain ?"));
    write(c, QStringLiteral("Moi !"));
    DesktopProfile& profile = startBob();
    profile.root().setSelection(group);
    const auto authors = [&] {
        std::vector<QString> names;
        for (QQuickItem* item : drawn(QStringLiteral("authorName")))
            names.push_back(item->property("text").toString());
        return names;
    };
    const std::vector<QString> expected{QStringLiteral("Alice Martin"), QStringLiteral("Carole Dupont")};
    EXPECT_TRUE(processEventsUntil([&] {
        clock.advance(100ms);
        settle();
        return authors() == expected;
    })) << authors().size()
        << " names, " << profile.directory().profiles().groupProfiles().size() << " group profiles";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
