// The composer under an open conversation, driven through the application's own QML with Alice's
// and Bob's profiles on the loopback relay: Bob types and sends with Return, sends silently and
// with a one-minute lifetime from the send button's menu, answers one of Alice's messages from the
// reply strip, picks Alice after an "@", schedules two sends, cancels one from the list (its text
// comes back to the field), and the relay's clock releases the other to Alice. The composer with a
// reply strip and a lifetime row is drawn where ZELVO_SCREENSHOT_DIR says
// (tests/ZelvoChat/Workspace/composer-screenshot.sh runs it under Xvfb), else in a temporary folder.

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <set>

#include "ParlumeCore/Direct/TypingClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/BubbleStickerEdges.h"
#include "ZelvoChat/Composer/AttachmentSendSheetCaption.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerAttachmentModel.h"
#include "ZelvoChat/Composer/ComposerFieldLook.h"
#include "ZelvoChat/Composer/ComposerLifetimeRowModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"
#include "ZelvoChat/Composer/ComposerSendOptionsModel.h"
#include "ZelvoChat/Composer/ScheduleSendSheetModel.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneComposerArea.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneSendSheet.h"
#include "ZelvoChat/DirectScreen/DirectPaneStickers.h"
#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "ZelvoChat/Platform/SoundDevices.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Voice/VoicePlayback.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

QQuickItem* item(QQuickWindow& window, const char* name)
{
    // A sheet closed a moment ago may still be in the window, hidden, until its items are
    // deleted: the one on show is the one meant.
    const QList<QQuickItem*> found = window.findChildren<QQuickItem*>(QString::fromLatin1(name));
    for (QQuickItem* candidate : found)
        if (candidate->isVisible()) return candidate;
    return found.isEmpty() ? nullptr : found.front();
}

// Clicks the middle of `target` as laid out now.
void click(QQuickWindow& window, QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_TRUE(target);
    window.grabWindow();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, button, {}, centre.toPoint());
}

QQuickItem* row(QQuickItem* list, int index)
{
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, index));
    return delegate;
}

QQuickItem* named(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = named(child, name)) return found;
    }
    return nullptr;
}

// Alice and Bob friends on one relay, their profiles on one clock; Bob alone when `withAlice` is
// false. Each opens the conversation with the other: through the sidebar of its shown window when
// `shown`, else straight through its pane.
struct Friends {
    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;

    explicit Friends(bool withAlice = true)
    {
        enrolAsFriends(relay, relay.address(), a, b);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
        if (withAlice)
            alices = std::make_unique<DesktopProfile>(a, accountOf(a, relay.address(), {b.contact()}), clock, start);
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock, start);
    }

    // Whether every profile opened its conversation.
    bool open(bool shown)
    {
        for (DesktopProfile* profile : {alices.get(), bobs.get()}) {
            if (!profile) continue;
            if (!processEventsUntil([&] { return profile->directory().context().relayEvents().connected(); }))
                return false;
            if (shown) {
                QQuickWindow& window = profile->window();
                window.resize(1000, 700);
                window.show();
                if (!QTest::qWaitForWindowExposed(&window)) return false;
                click(window, row(item(window, "conversationList"), 0));
            } else {
                profile->app().directPane()->openPeer(profile == alices.get() ? b.id : a.id);
            }
            if (!processEventsUntil([&] { return profile->app().directPane()->isOpen(); })) return false;
        }
        return true;
    }
};

// Draws the window, once it stopped changing, where ZELVO_SCREENSHOT_DIR says.
void saveScreenshot(QQuickWindow& window, const QString& name)
{
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    folder.mkpath(QStringLiteral("."));
    QImage picture = window.grabWindow();
    ASSERT_TRUE(processEventsUntil([&] { return std::exchange(picture, window.grabWindow()) == picture; }));
    EXPECT_TRUE(picture.save(folder.filePath(name)));
}

} // namespace

TEST(ComposerViewTest, BobWritesSendsSilentlyEphemerallyAndLaterAndAliceReceives)
{
    WarningWatch watch;
    Friends friends;
    ASSERT_TRUE(friends.open(true));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    DesktopProfile& alices = *alicesProfile;
    DesktopProfile& bobs = *bobsProfile;
    zelvo::DirectPaneModel& alicesPane = *alices.app().directPane();
    zelvo::DirectPaneModel& bobsPane = *bobs.app().directPane();
    zelvo::ChatComposerBarModel& bar = *bobsPane.composer();
    QQuickWindow& window = bobs.window();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QQuickItem* field = item(window, "composer");
    ASSERT_TRUE(field);
    // Alice can read a message before Bob's send of it has ended (her stream may beat his answer),
    // and his field takes no keys until it has: both are waited for.
    const auto receives = [&](const QString& text) {
        return processEventsUntil([&] {
            return !alicesPane.messages().isEmpty() && alicesPane.messages().last().endsWith(text) && bar.editable();
        });
    };
    const auto stored = [&] { return relay.seeding().storedMessages(a.id, b.id).back(); };
    const auto menu = [&](const char* entry) {
        click(window, item(window, "sendButton"), Qt::RightButton);
        QObject* options = window.findChild<QObject*>(QStringLiteral("sendOptions"));
        EXPECT_TRUE(processEventsUntil([&] { return options->property("opened").toBool(); }));
        click(window, item(window, entry));
    };

    // The opened conversation's field has the keyboard; typed text and Return reach Alice, and
    // the field empties.
    ASSERT_TRUE(processEventsUntil([&] { return field->hasActiveFocus(); }));
    type(&window, "Salut Alice");
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(receives(QStringLiteral("Salut Alice")));
    EXPECT_TRUE(field->property("text").toString().isEmpty());
    EXPECT_FALSE(stored().envelope.silent.value_or(false));

    // A silent send from the menu.
    type(&window, "Chut");
    menu("silentSend");
    ASSERT_TRUE(receives(QStringLiteral("Chut")));
    EXPECT_EQ(stored().envelope.silent, true);

    // The next message lives a minute: the row and the placeholder say so until it is cleared.
    type(&window, "Vite");
    menu("nextLifetime");
    click(window, clickable(&window, QStringLiteral("1 minute")));
    QQuickItem* lifetimeRow = item(window, "lifetimeRow");
    ASSERT_TRUE(processEventsUntil([&] { return lifetimeRow->isVisible(); }));
    EXPECT_EQ(lifetimeRow->property("text").toString(), QStringLiteral("Durée de ce message · 1 minute"));
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Message (1min)"));
    field->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(receives(QStringLiteral("Vite")));
    ASSERT_TRUE(stored().expiresAt && stored().sentAt);
    EXPECT_EQ(*stored().expiresAt - *stored().sentAt, 60);

    // Alice writes; Bob answers her message: the strip names her and quotes it as plain text.
    alicesPane.setDraft(QStringLiteral("On se voit <demain> ?"));
    alicesPane.send();
    zelvo::ConversationModel& bobsModel =
        *bobs.directory().conversationModels().model(*bobs.directory().names().activeContact(a.id));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !bobsModel.state().messages.empty() && !bobsModel.state().messages.back().outgoing; }));
    bobsModel.setReplyTo(bobsModel.state().messages.back().id);
    QQuickItem* strip = item(window, "composerReplyPreview");
    ASSERT_TRUE(processEventsUntil([&] { return strip->isVisible(); }));
    EXPECT_EQ(item(window, "replyTitle")->property("text").toString(), bobsPane.title());
    EXPECT_EQ(item(window, "replyExcerpt")->property("text").toString(), QStringLiteral("On Se VoIt <DeMaIn> ?"));
    EXPECT_EQ(item(window, "replyExcerpt")->property("textFormat").toInt(), Qt::PlainText);
    // She corrects it: the strip quotes what she wrote last.
    zelvo::ConversationModel& alicesModel =
        *alices.directory().conversationModels().model(*alices.directory().names().activeContact(b.id));
    runTask(alicesModel.sendExtra(bobsModel.state().messages.back().id, parlume::MessageExtra::Kind::edit,
                                  QStringLiteral("On se voit jeudi ?")));
    EXPECT_TRUE(processEventsUntil([&] {
        clock.advance(std::chrono::seconds(1));
        return item(window, "replyExcerpt")->property("text").toString().toLower() ==
               QStringLiteral("on se voit jeudi ?");
    })) << item(window, "replyExcerpt")->property("text").toString().toStdString();

    // "@" lists Alice; picking her writes her pseudonym.
    field->forceActiveFocus();
    type(&window, "Merci @");
    QQuickItem* suggestions = item(window, "mentionSuggestions");
    ASSERT_TRUE(processEventsUntil([&] { return suggestions->isVisible(); }));
    // Pressed and released with the event loop turning in between, as a hand does: the field keeps
    // its focus, and the suggestion stays under the pointer.
    QQuickItem* suggestion = named(suggestions, QStringLiteral("mentionSuggestion"));
    ASSERT_TRUE(suggestion);
    // Aimed where the list is drawn: the window lays a newly shown list out only for its next
    // frame, which a loaded machine may not have drawn yet.
    window.grabWindow();
    const QPoint centre = suggestion->mapToScene(QPointF(suggestion->width() / 2, suggestion->height() / 2)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, centre);
    drainEvents();
    QTest::mouseRelease(&window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Merci @alice_a "));

    // The composer as it stands, with its strip and a lifetime row.
    menu("nextLifetime");
    click(window, clickable(&window, QStringLiteral("1 heure")));
    ASSERT_TRUE(processEventsUntil([&] { return lifetimeRow->isVisible(); }));
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    folder.mkpath(QStringLiteral("."));
    QImage picture = window.grabWindow();
    ASSERT_TRUE(processEventsUntil([&] { return std::exchange(picture, window.grabWindow()) == picture; }));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("composer.png"))));

    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(receives(QStringLiteral("Merci @alice_a")));
    ASSERT_TRUE(processEventsUntil([&] { return !strip->isVisible(); }));
    click(window, item(window, "lifetimeRow"));
    ASSERT_TRUE(processEventsUntil([&] { return !lifetimeRow->isVisible(); }));

    // Two sends scheduled: one for the next minute, one an hour on.
    zelvo::ScheduleSendSheetModel& sheet = *bar.scheduleSheet();
    const auto schedule = [&](const char* text, std::int64_t ahead) {
        field->forceActiveFocus();
        type(&window, text);
        menu("scheduleSend");
        EXPECT_TRUE(processEventsUntil([&] { return sheet.shown(); }));
        sheet.setDate(QDateTime::fromSecsSinceEpoch(relay.now() + ahead, Qt::UTC));
        click(window, item(window, "scheduleConfirm"));
        EXPECT_TRUE(processEventsUntil([&] { return bar.draft().isEmpty() && !bobsPane.sending(); }));
    };
    const std::size_t before = alicesPane.messages().size();
    schedule("Plus tard", 90);
    schedule("Bien plus tard", 3600);
    ASSERT_EQ(relay.seeding().scheduledDirectCount(), 2u);
    zelvo::ScheduledSendsModel& sends = *bar.scheduledSends();
    ASSERT_TRUE(processEventsUntil([&] { return sends.entries().size() == 2; }));
    QQuickItem* clock_ = item(window, "scheduledSendsButton");
    ASSERT_TRUE(processEventsUntil([&] { return clock_->isVisible(); }));

    // The list: the later one is cancelled.
    click(window, clock_);
    ASSERT_TRUE(processEventsUntil([&] { return sends.sheetShown() && !sends.loading(); }));
    QQuickItem* list = item(window, "scheduledSendsList");
    ASSERT_TRUE(processEventsUntil([&] { return row(list, 1) != nullptr; }));
    EXPECT_EQ(row(list, 0)->findChild<QQuickItem*>(QStringLiteral("cancelScheduled"))->property("text").toString(),
              QStringLiteral("Annuler l’envoi"));
    click(window, named(row(list, 1), QStringLiteral("cancelScheduled")));
    ASSERT_TRUE(
        processEventsUntil([&] { return relay.seeding().scheduledDirectCount() == 1 && sends.entries().size() == 1; }));
    EXPECT_TRUE(sends.error().isEmpty());
    // Its text is given back to the field, not lost with it.
    EXPECT_EQ(bar.draft(), QStringLiteral("Bien plus tard"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Bien plus tard"));
    // Open, the list reloads every 30 seconds on the clock.
    relay.seeding().markScheduledFailed(sends.entries()[0].id);
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(processEventsUntil([&] { return sends.entries()[0].state == ScheduledMessage::State::failed; }));
    EXPECT_EQ(row(list, 0)->findChild<QQuickItem*>(QStringLiteral("cancelScheduled"))->property("text").toString(),
              QStringLiteral("Retirer"));
    sends.closeSheet();
    EXPECT_EQ(alicesPane.messages().size(), before);
}

// The relay's clock releases a send scheduled for the next minute to Alice; the conversation's
// lifetime button changes how long its messages live.
TEST(ComposerViewTest, TheRelaysClockReleasesAScheduledSend)
{
    Friends friends;
    ASSERT_TRUE(friends.open(false));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    DesktopProfile& alices = *alicesProfile;
    DesktopProfile& bobs = *bobsProfile;
    zelvo::DirectPaneModel& bobsPane = *bobs.app().directPane();
    zelvo::ChatComposerBarModel& bar = *bobsPane.composer();
    zelvo::ConversationTyping& alicesTyping = *alices.app().directPane()->area()->typing();
    bar.setDraft(QStringLiteral("À la minute"));
    ASSERT_TRUE(processEventsUntil([&] { return alicesTyping.typing(); }));
    bar.openSchedule();
    // Bob takes his time choosing.
    clock.advance(std::chrono::seconds(10));
    bar.scheduleSheet()->setDate(QDateTime::fromSecsSinceEpoch(relay.now() + 90, Qt::UTC));
    bar.scheduleSheet()->confirm();
    ASSERT_TRUE(processEventsUntil([&] { return relay.seeding().scheduledDirectCount() == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return bar.scheduledSends()->showsButton(); }));

    // Released as the clock reaches its time, whether or not a request comes.
    relay.advanceNow(120);
    EXPECT_EQ(relay.seeding().scheduledDirectCount(), 0u);
    ASSERT_TRUE(processEventsUntil([&] {
        const QStringList lines = alices.app().directPane()->messages();
        return !lines.isEmpty() && lines.last().endsWith(QStringLiteral("À la minute"));
    }));
    // Bob typed nothing since, and his last report has long lapsed: when someone else's typing
    // reaches Alice, her conversation with Bob still says nobody types there.
    const TestDevice c = carol();
    relay.addDevice(c.configuration(relay.address()));
    runTask(TypingClient(c.configuration(relay.address())).send(a.id, false, true));
    drainEvents(20);
    EXPECT_FALSE(alicesTyping.typing()) << alicesTyping.text().toStdString();

    // The conversation's lifetime button: an hour for the conversation's messages, and the
    // placeholder says so.
    QQuickWindow& window = bobs.window();
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QQuickItem* duration = item(window, "conversationDuration");
    ASSERT_TRUE(processEventsUntil([&] { return duration->isVisible() && duration->isEnabled(); }));
    EXPECT_EQ(duration->property("text").toString(), QStringLiteral("Conserver"));
    click(window, duration);
    click(window, clickable(&window, QStringLiteral("1 heure")));
    ASSERT_TRUE(processEventsUntil([&] { return bar.look()->placeholder() == QStringLiteral("Message (1h)"); }));
    EXPECT_EQ(duration->property("text").toString(), QStringLiteral("1 heure"));
}

// The schedule sheet in Bob's window: digits typed in the hour and the minute set them, each click
// on an arrow moves the minute by one however long it is held, and a field never shows a time the
// sheet does not keep.
TEST(ComposerViewTest, TheScheduleSheetTakesTypedDigitsAndOneMinutePerArrowClick)
{
    Friends friends(false);
    ASSERT_TRUE(friends.open(true));
    DesktopProfile& bobs = *friends.bobs;
    zelvo::ChatComposerBarModel& bar = *bobs.app().directPane()->composer();
    zelvo::ScheduleSendSheetModel& sheet = *bar.scheduleSheet();
    QQuickWindow& window = bobs.window();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bar.setDraft(QStringLiteral("Plus tard"));
    bar.openSchedule();
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickItem* minute = item(window, "scheduleMinute");
        return minute && minute->isVisible() && minute->width() > 0;
    }));
    const auto typeInto = [&](const char* field, const char* digits) {
        click(window, item(window, field)->property("contentItem").value<QQuickItem*>());
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        type(&window, digits);
        QTest::keyClick(&window, Qt::Key_Return);
    };
    typeInto("scheduleHour", "5");
    EXPECT_EQ(sheet.hour(), 5);
    typeInto("scheduleMinute", "42");
    EXPECT_EQ(sheet.minute(), 42);
    EXPECT_EQ(item(window, "scheduleMinute")->property("value").toInt(), 42);

    const auto arrow = [&](const char* which) {
        QObject* button = item(window, "scheduleMinute")->property(which).value<QObject*>();
        click(window, button->property("indicator").value<QQuickItem*>());
    };
    for (const auto& [which, expected] : {std::pair{"up", 43}, {"up", 44}, {"down", 43}, {"down", 42}}) {
        arrow(which);
        EXPECT_EQ(sheet.minute(), expected) << which;
        EXPECT_EQ(item(window, "scheduleMinute")->property("value").toInt(), expected) << which;
    }
    EXPECT_EQ(sheet.hour(), 5);

    // A slow click, held while the control's timers run their course, still moves one minute.
    // The timers of the field are fired in turn as the time of the hold would.
    for (const auto& [which, expected] : {std::pair{"up", 43}, {"down", 42}}) {
        QQuickItem* field = item(window, "scheduleMinute");
        QQuickItem* indicator = field->property(which).value<QObject*>()->property("indicator").value<QQuickItem*>();
        window.grabWindow();
        const QPoint centre = indicator->mapToScene(QPointF(indicator->width() / 2, indicator->height() / 2)).toPoint();
        QTest::mousePress(&window, Qt::LeftButton, {}, centre);
        for (int tick = 0; tick < 4; ++tick) {
            const QList<QAbstractEventDispatcher::TimerInfo> timers =
                QAbstractEventDispatcher::instance()->registeredTimers(field);
            for (const auto& timer : timers) {
                QTimerEvent event(timer.timerId);
                QCoreApplication::sendEvent(field, &event);
            }
        }
        QTest::mouseRelease(&window, Qt::LeftButton, {}, centre);
        EXPECT_EQ(sheet.minute(), expected) << which;
        EXPECT_EQ(field->property("value").toInt(), expected) << which;
    }

    // A minute before the earliest time, typed once the sheet holds the earliest, leaves the field
    // showing the earliest minute, as the sheet keeps it.
    const QTime earliest = sheet.earliest().toLocalTime().time();
    typeInto("scheduleHour", QByteArray::number(earliest.hour()).constData());
    for (int round = 0; round < 2; ++round)
        typeInto("scheduleMinute", "0");
    EXPECT_EQ(sheet.minute(), earliest.minute());
    EXPECT_EQ(item(window, "scheduleMinute")->property("value").toInt(), earliest.minute());
}

// Files dropped on Bob's field: a picture becomes the draft attachment, shown over the field until
// removed; a file over the largest
// limit is refused by its size, unread, with the invalid-file text; anything but local files is
// not taken.
TEST(ComposerViewTest, DroppedFilesAreCheckedBySizeBeforeTheyAreRead)
{
    Friends friends(false);
    ASSERT_TRUE(friends.open(false));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    DesktopProfile& bobs = *bobsProfile;
    zelvo::DirectPaneModel& pane = *bobs.app().directPane();
    ASSERT_TRUE(pane.isOpen());
    zelvo::ConversationModel& model =
        *bobs.directory().conversationModels().model(*bobs.directory().names().activeContact(a.id));
    zelvo::ChatComposerBarModel& bar = *pane.composer();

    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("photo.png"));
    QFile png(picture);
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(encodedImage(20, 10, "png"));
    png.close();
    // Sparse: 1.1 GB announced, nothing written.
    const QString huge = folder.filePath(QStringLiteral("archive.zip"));
    QFile big(huge);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(1'100'000'000));
    big.close();

    EXPECT_FALSE(bar.dropFiles({QUrl(QStringLiteral("https://example.org/photo.png"))}));
    EXPECT_FALSE(bar.dropFiles({}));
    ASSERT_TRUE(bar.dropFiles({QUrl::fromLocalFile(huge)}));
    ASSERT_TRUE(processEventsUntil([&] { return pane.showsError(); }));
    EXPECT_EQ(pane.error(), MessagingError(MessagingError::Case::invalidFile).description());
    EXPECT_FALSE(model.composerAttachment().draft());

    ASSERT_TRUE(bar.dropFiles({QUrl::fromLocalFile(picture)}));
    ASSERT_TRUE(processEventsUntil([&] { return model.composerAttachment().draft().has_value(); }));
    EXPECT_EQ(model.composerAttachment().draft()->name, QStringLiteral("photo.png"));
    EXPECT_EQ(model.composerAttachment().draft()->kind, MessageFile::Kind::image);
    // It waits over the field until it is removed.
    EXPECT_TRUE(bar.attachment()->shown());
    EXPECT_EQ(bar.attachment()->name(), QStringLiteral("photo.png"));
    EXPECT_TRUE(bar.attachment()->size().endsWith(QStringLiteral("octets")));
    EXPECT_EQ(bar.attachment()->pixels(), 144);
    EXPECT_TRUE(bar.attachment()->image().toString().startsWith(QStringLiteral("image://attachmentdrafts/")));
    bar.removeAttachment();
    EXPECT_FALSE(model.composerAttachment().draft());
    EXPECT_FALSE(bar.attachment()->shown());
}

// The scheduled sends' failures: a list the relay cannot give keeps the last one and says so; a
// cancellation the relay refuses (the send already gone) leaves the list as it was and says so.
TEST(ComposerViewTest, ScheduledSendsSayWhatFailed)
{
    Friends friends(false);
    ASSERT_TRUE(friends.open(false));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    DesktopProfile& bobs = *bobsProfile;
    zelvo::DirectPaneModel& pane = *bobs.app().directPane();
    zelvo::ChatComposerBarModel& bar = *pane.composer();
    zelvo::ScheduledSendsModel& sends = *bar.scheduledSends();
    bar.setDraft(QStringLiteral("Demain"));
    bar.openSchedule();
    bar.scheduleSheet()->setDate(QDateTime::fromSecsSinceEpoch(relay.now() + 3600, Qt::UTC));
    bar.scheduleSheet()->confirm();
    ASSERT_TRUE(processEventsUntil([&] { return sends.entries().size() == 1; }));

    const QUuid gone = QUuid::createUuid();
    sends.cancel(gone);
    EXPECT_TRUE(sends.cancelling());
    ASSERT_TRUE(processEventsUntil([&] { return !sends.cancelling(); }));
    EXPECT_EQ(sends.error(), zelvo::ScheduledSendsModel::cancelFailedText);
    EXPECT_EQ(sends.entries().size(), 1u);

    ScheduledMessageClient unreachable =
        bobs.directory().conversationModels().model(*bobs.directory().names().activeContact(a.id))->client().scheduled;
    unreachable.endpoint.setPort(1);
    sends.setClient(unreachable);
    ASSERT_TRUE(processEventsUntil([&] { return !sends.error().isEmpty(); }));
    EXPECT_EQ(sends.error(), zelvo::ScheduledSendsModel::loadFailedText);
    EXPECT_EQ(sends.entries().size(), 1u);
    EXPECT_FALSE(sends.showsEmptyText());
}

// Several files dropped on Bob's field open the send sheet in his window: three photos are shown
// as photos and start going up at once; a document picked in the sheet turns the batch into a
// list of four files; the caption typed in the sheet goes with the first, and Alice receives the
// four one after the other. Five photos dropped then reach Alice as one album, each uploaded
// once in advance and never again for its message.
TEST(ComposerViewTest, ABatchOfFilesGoesThroughTheSendSheet)
{
    WarningWatch watch;
    // Bob keeps his files in his Documents folder, where the file choosers open.
    ASSERT_TRUE(zelvo::documentsFolder() && QDir().mkpath(*zelvo::documentsFolder()));
    const QUrl documents = QUrl::fromLocalFile(*zelvo::documentsFolder());
    Friends friends;
    ASSERT_TRUE(friends.open(true));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    zelvo::DirectPaneModel& alicesPane = *alicesProfile->app().directPane();
    zelvo::DirectPaneModel& bobsPane = *bobsProfile->app().directPane();
    zelvo::ConversationModel& alicesModel =
        *alicesProfile->directory().conversationModels().model(*alicesProfile->directory().names().activeContact(b.id));
    QQuickWindow& window = bobsProfile->window();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTemporaryDir folder;
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    };
    QList<QUrl> three;
    for (int i = 0; i < 3; ++i)
        three.append(file(QStringLiteral("photo-%1.png").arg(i), encodedImage(40 + i, 30, "png")));
    const QUrl document = file(QStringLiteral("notes.txt"), "Ordre du jour");

    const auto sheetTitle = [&] {
        QQuickItem* title = item(window, "sendSheetTitle");
        return title ? title->property("text").toString() : QString();
    };
    ASSERT_TRUE(bobsPane.composer()->dropFiles(three));
    ASSERT_TRUE(processEventsUntil([&] { return sheetTitle() == QStringLiteral("3 photos"); }));
    zelvo::AttachmentSendSheetModel* sheet = bobsPane.sendSheet()->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->uploads().size(), 3u);
    EXPECT_TRUE(item(window, "sendSheetStrip")->isVisible());

    // The picker's answer: the document joins the batch, which becomes a list.
    sheet->addFiles({document});
    ASSERT_TRUE(processEventsUntil([&] { return sheetTitle() == QStringLiteral("4 fichiers"); }));
    EXPECT_TRUE(item(window, "sendSheetList")->isVisible());

    click(window, item(window, "sendSheetCaption"));
    type(&window, "Pour demain");
    EXPECT_EQ(sheet->caption()->text(), QStringLiteral("Pour demain"));
    click(window, item(window, "sendSheetSend"));
    ASSERT_TRUE(processEventsUntil([&] { return bobsPane.sendSheet()->sheet() == nullptr; }, std::chrono::seconds(30)));
    ASSERT_TRUE(processEventsUntil([&] { return alicesModel.state().messages.size() == 4; }, std::chrono::seconds(30)));
    const auto& received = alicesModel.state().messages;
    EXPECT_EQ(received[0].content.text, QStringLiteral("Pour demain"));
    for (std::size_t i = 0; i < received.size(); ++i) {
        ASSERT_TRUE(received[i].content.file) << i;
        EXPECT_FALSE(received[i].content.file->album) << i;
        if (i > 0) EXPECT_TRUE(received[i].content.text.isEmpty()) << i;
    }
    EXPECT_EQ(received[3].content.file->name, QStringLiteral("notes.txt"));
    EXPECT_EQ(received[3].content.file->kind, MessageFile::Kind::document);

    // Five photos: one album of five, uploaded in advance only.
    relay.clearRecords();
    QList<QUrl> five;
    for (int i = 0; i < 5; ++i)
        five.append(file(QStringLiteral("album-%1.png").arg(i), encodedImage(30, 20 + i, "png")));
    // The first sheet's view goes once its deletion is delivered; the next one is then the only one.
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.findChildren<QQuickItem*>(QStringLiteral("sendSheetTitle")).isEmpty();
    }));
    ASSERT_TRUE(bobsPane.composer()->dropFiles(five));
    ASSERT_TRUE(processEventsUntil([&] { return sheetTitle() == QStringLiteral("5 photos"); }))
        << "sheet: " << sheetTitle().toStdString() << " (model: "
        << (bobsPane.sendSheet()->sheet() ? bobsPane.sendSheet()->sheet()->title().toStdString() : std::string("none"))
        << "), error: " << bobsPane.error().toStdString();
    ASSERT_TRUE(processEventsUntil(
        [&] { return item(window, "sendSheetPreview")->property("status").toInt() == 1 /* Image.Ready */; }));
    saveScreenshot(window, QStringLiteral("attachment-sheet.png"));
    click(window, item(window, "sendSheetSend"));
    ASSERT_TRUE(processEventsUntil([&] { return alicesModel.state().messages.size() == 9; }, std::chrono::seconds(30)));
    std::optional<QUuid> album;
    for (std::size_t i = 4; i < 9; ++i) {
        const auto& file = alicesModel.state().messages[i].content.file;
        ASSERT_TRUE(file && file->album) << i;
        EXPECT_EQ(file->album->count, 5);
        EXPECT_EQ(file->album->index, std::int64_t(i - 4));
        if (!album) album = file->album->id;
        EXPECT_EQ(file->album->id, *album);
    }
    std::set<std::string> drafts;
    std::size_t uploads = 0;
    for (const auto& request : relay.requests()) {
        if (request.method != "PUT" || request.path != "/v1/attachments") continue;
        ++uploads;
        const auto draft = request.query.find("draft");
        EXPECT_TRUE(draft != request.query.end() && draft->second == "1");
        drafts.insert(request.query.find("id")->second);
    }
    EXPECT_EQ(uploads, 5u);
    EXPECT_EQ(drafts.size(), 5u);
    EXPECT_TRUE(alicesPane.isOpen());

    // The composer's paperclip: a document chosen in the file chooser becomes the draft.
    ASSERT_TRUE(processEventsUntil([&] { return bobsPane.sendSheet()->sheet() == nullptr && !bobsPane.sending(); }));
    QQuickItem* paperclip = item(window, "attachButton");
    ASSERT_TRUE(paperclip);
    EXPECT_EQ(paperclip->property("text").toString(), QStringLiteral("Joindre un fichier"));
    click(window, paperclip);
    ASSERT_TRUE(processEventsUntil([&] { return !shownFileDialogFolder(window).isEmpty(); }));
    EXPECT_EQ(shownFileDialogFolder(window), documents) << "the paperclip's chooser opened elsewhere";
    ASSERT_TRUE(chooseInFileDialog(window, document));
    zelvo::ConversationModel& bobsModel =
        *bobsProfile->directory().conversationModels().model(*bobsProfile->directory().names().activeContact(a.id));
    ASSERT_TRUE(processEventsUntil([&] { return bobsModel.composerAttachment().draft().has_value(); }))
        << bobsPane.error().toStdString();
    EXPECT_EQ(bobsModel.composerAttachment().draft()->name, QStringLiteral("notes.txt"));
    EXPECT_EQ(bobsPane.sendSheet()->sheet(), nullptr);
}

// Bob holds the microphone of his window (recorded speech stands for the microphone), the panel
// shows the take growing, and sliding up before the release sends it: Alice receives one voice
// message, "Message vocal.m4a". A tap then records hands-free until the panel's discard button
// throws the take away.
TEST(ComposerViewTest, HoldingTheMicrophoneAndSlidingUpSendsAVoiceMessage)
{
    WarningWatch watch;
    Friends friends;
    ASSERT_TRUE(friends.open(true));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    zelvo::DirectPaneModel& bobsPane = *bobsProfile->app().directPane();
    zelvo::ConversationModel& alicesModel =
        *alicesProfile->directory().conversationModels().model(*alicesProfile->directory().names().activeContact(b.id));
    zelvo::VoiceRecorder& recorder = *bobsPane.recorder();
    QQuickWindow& window = bobsProfile->window();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QQuickItem* microphone = item(window, "microphoneButton");
    ASSERT_TRUE(microphone && microphone->isVisible());
    window.grabWindow();
    const QPoint centre = microphone->mapToScene(QPointF(microphone->width() / 2, microphone->height() / 2)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.recording(); }));
    // The meter's tenths of a second pass on the profiles' clock.
    ASSERT_TRUE(processEventsUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return recorder.levels()->elapsed() > 3;
    }));
    QQuickItem* panel = item(window, "voiceRecordingPanel");
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(item(window, "recordingElapsed")->property("text").toString(), QStringLiteral("0:03"));
    saveScreenshot(window, QStringLiteral("voice-recording.png"));
    QTest::mouseMove(&window, centre - QPoint(0, 40));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, centre - QPoint(0, 80));
    ASSERT_TRUE(processEventsUntil([&] { return !alicesModel.state().messages.empty(); }, std::chrono::seconds(30)));
    const auto& file = alicesModel.state().messages.back().content.file;
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, QStringLiteral("Message vocal.m4a"));
    EXPECT_EQ(file->kind, MessageFile::Kind::voice);
    EXPECT_FALSE(recorder.active());

    // A tap records hands-free; the window sent to the background holds the take, which the
    // user takes up again; the panel's discard button ends it with nothing sent.
    click(window, microphone);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.recording() && recorder.handsFree(); }));
    bobsPane.setForeground(false);
    EXPECT_TRUE(recorder.paused());
    bobsPane.setForeground(true);
    EXPECT_TRUE(recorder.paused()) << "nothing records until the user says so";
    recorder.resume();
    EXPECT_TRUE(recorder.recording());
    click(window, item(window, "discardRecording"));
    EXPECT_FALSE(recorder.active());
    drainEvents();
    EXPECT_EQ(alicesModel.state().messages.size(), 1u);
}

// Alice's application runs while no sound server does: Bob's voice message does not play, and its
// player says that the sound server is missing (not that the microphone is refused). The server
// comes up while the application runs: the same message plays at once, without a restart.
TEST(ComposerViewTest, AVoiceMessagePlaysOnceTheSoundServerComesUp)
{
    WarningWatch watch;
    PrivateSoundServer server;
    Friends friends;
    ASSERT_TRUE(friends.open(true));
    auto& [a, b, relay, clock, alicesProfile, bobsProfile] = friends;
    zelvo::DirectPaneModel& bobsPane = *bobsProfile->app().directPane();
    zelvo::VoiceRecorder& recorder = *bobsPane.recorder();
    recorder.toggle();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.recording(); }));
    ASSERT_TRUE(processEventsUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return recorder.levels()->elapsed() > 2;
    }));
    bobsPane.sendVoiceRecording();

    QQuickWindow& window = alicesProfile->window();
    // The row's items, once its delegate is drawn.
    const auto drawn = [&](const char* name) {
        const std::vector<QQuickItem*> found = drawnNamed(window, QString::fromLatin1(name));
        return found.empty() ? nullptr : found.front();
    };
    const auto player = [&] { return drawn("voicePlaybackControls"); };
    ASSERT_TRUE(processEventsUntil(
        [&] {
            clock.advance(std::chrono::milliseconds(100));
            window.grabWindow();
            return player() != nullptr;
        },
        std::chrono::seconds(30)));
    auto* playback = player()->property("playback").value<zelvo::VoicePlayback*>();
    ASSERT_TRUE(playback);
    click(window, drawn("voicePlayToggle"));
    ASSERT_TRUE(processEventsUntil([&] { return shown(&window, zelvo::SoundDeviceMissing::serverText); }));
    EXPECT_FALSE(playback->playing());

    ASSERT_TRUE(server.start(false));
    click(window, drawn("voicePlayToggle"));
    ASSERT_TRUE(processEventsUntil([&] { return playback->playing(); })) << playback->error().toStdString();
    EXPECT_FALSE(shown(&window, zelvo::SoundDeviceMissing::serverText));
    click(window, drawn("voicePlayToggle"));
    EXPECT_FALSE(playback->playing());
}

namespace {

// The items of that name under `root` that show, in tree order.
std::vector<QQuickItem*> shownNamed(QQuickItem* root, const QString& name)
{
    std::vector<QQuickItem*> found;
    if (!root->isVisible()) return found;
    if (root->objectName() == name) found.push_back(root);
    for (QQuickItem* child : root->childItems())
        for (QQuickItem* inner : shownNamed(child, name))
            found.push_back(inner);
    return found;
}

// Alice's and Bob's panes and models with both conversations open, Bob's window shown and active,
// and Alice's first message on Bob's side.
struct BobsWindow {
    zelvo::DirectPaneModel& alicesPane;
    zelvo::DirectPaneModel& bobsPane;
    zelvo::ConversationModel& alicesModel;
    zelvo::ConversationModel& bobsModel;
    QQuickWindow& window;

    static std::optional<BobsWindow> start(Friends& friends, const QString& first)
    {
        if (!friends.open(true)) return std::nullopt;
        DesktopProfile& alices = *friends.alices;
        DesktopProfile& bobs = *friends.bobs;
        BobsWindow shown{
            *alices.app().directPane(), *bobs.app().directPane(),
            *alices.directory().conversationModels().model(*alices.directory().names().activeContact(friends.b.id)),
            *bobs.directory().conversationModels().model(*bobs.directory().names().activeContact(friends.a.id)),
            bobs.window()};
        shown.window.requestActivate();
        if (!QTest::qWaitForWindowActive(&shown.window)) return std::nullopt;
        shown.alicesPane.setDraft(first);
        shown.alicesPane.send();
        if (!processEventsUntil([&] { return shown.bobsModel.state().messages.size() == 1; })) return std::nullopt;
        return shown;
    }
};

// The items of the transcript row that holds `bubble`, first drawn first: siblings by z, then in
// order.
std::vector<QQuickItem*> rowInPaintOrder(QQuickItem* bubble)
{
    std::vector<QQuickItem*> order;
    if (!bubble) return order;
    QQuickItem* row = bubble;
    while (row->parentItem() && row->parentItem()->parentItem() &&
           !row->parentItem()->parentItem()->inherits("QQuickListView"))
        row = row->parentItem();
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        order.push_back(item);
        QList<QQuickItem*> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* x, const QQuickItem* y) { return x->z() < y->z(); });
        for (QQuickItem* child : children)
            walk(child);
    };
    walk(row);
    return order;
}

// Presses the middle of `from`, moves in steps to (fx, fy) of `onto`'s size, and releases there.
void dragOnto(QQuickWindow& window, QQuickItem* from, QQuickItem* onto, double fx, double fy)
{
    ASSERT_TRUE(from && onto);
    window.grabWindow();
    const QPointF start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2));
    const QPointF end = onto->mapToScene(QPointF(onto->width() * fx, onto->height() * fy));
    QTest::mousePress(&window, Qt::LeftButton, {}, start.toPoint());
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(&window, (start + (end - start) * step / 10).toPoint());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, end.toPoint());
}

// Bob's send button takes his stuck sticker to Alice: her second message, answering `answered`,
// the sticker at `position`.
void sendStuckSticker(BobsWindow& shown, const QUuid& answered, const StickerPosition& position)
{
    click(shown.window, item(shown.window, "sendButton"));
    ASSERT_TRUE(processEventsUntil([&] { return shown.alicesModel.state().messages.size() == 2; }))
        << shown.bobsPane.error().toStdString();
    const auto& received = shown.alicesModel.state().messages.back();
    EXPECT_EQ(received.replyTo, answered);
    ASSERT_TRUE(received.content.file && received.content.file->stickerPosition);
    EXPECT_EQ(*received.content.file->stickerPosition, position);
}

} // namespace

// Bob's emoji button: an emoji goes in at the caret; a sticker dragged onto Alice's bubble reaches
// her placed where it was dropped; Bob's editor moves it on the miniature. The transcript with
// placed stickers is drawn as placed-stickers.png.
// Where the popup named `name` is drawn in the window, empty when none shows.
QRectF popupBounds(QQuickWindow& window, const char* name)
{
    // The overlay holds the item of every popup shown, whatever made the popup.
    QQuickItem* overlay = nullptr;
    for (QQuickItem* item : window.contentItem()->childItems())
        if (item->inherits("QQuickOverlay")) overlay = item;
    if (!overlay) return {};
    for (QQuickItem* shown : overlay->childItems()) {
        const QObject* popup = shown->parent();
        if (!shown->isVisible() || !popup || popup->objectName() != QLatin1String(name)) continue;
        return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    }
    return {};
}

std::string rectText(const QRectF& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// In Bob's window at its smallest, the drawer and a message's menu opened by a right click near
// the window's corner stay whole inside the window.
TEST(ComposerViewTest, TheDrawerAndAMessagesMenuStayInsideTheWindow)
{
    WarningWatch watch;
    Friends friends;
    std::optional<BobsWindow> shown = BobsWindow::start(friends, QStringLiteral("Coucou"));
    ASSERT_TRUE(shown);
    QQuickWindow& window = shown->window;
    // Bob's answers fill the pane down to the composer, the last one on the right.
    for (int i = 0; i < 8; ++i) {
        shown->bobsPane.setDraft(QStringLiteral("Réponse %1").arg(i));
        runTask(shown->bobsPane.sendNow());
    }
    ASSERT_TRUE(processEventsUntil([&] { return shown->bobsModel.state().messages.size() == 9; }));
    for (const QSize size : {QSize(480, 460), QSize(760, 460)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        ASSERT_TRUE(processEventsUntil([&] { return window.contentItem()->size() == QSizeF(size); }));
        drainEvents();
        window.grabWindow();
        const QRectF inside = QRectF(QPointF(0, 0), QSizeF(size));

        click(window, item(window, "emojiButton"));
        ASSERT_TRUE(processEventsUntil([&] { return !popupBounds(window, "emojiDrawer").isEmpty(); }));
        window.grabWindow();
        EXPECT_TRUE(inside.contains(popupBounds(window, "emojiDrawer")))
            << rectText(popupBounds(window, "emojiDrawer"));
        shown->bobsPane.drawer()->close();
        ASSERT_TRUE(processEventsUntil([&] { return popupBounds(window, "emojiDrawer").isEmpty(); }));

        // Bob's last bubble, clicked with the right button near the window's bottom right corner.
        const std::vector<QQuickItem*> bubbles = shownNamed(window.contentItem(), QStringLiteral("bubbleFrame"));
        ASSERT_FALSE(bubbles.empty());
        QQuickItem* bubble = bubbles.back();
        const QPointF corner = bubble->mapToScene(QPointF(bubble->width() - 8, bubble->height() / 2));
        // The pointer is where the click is, as a person's is.
        QCursor::setPos(window.mapToGlobal(corner.toPoint()));
        QTest::mouseClick(&window, Qt::RightButton, {}, corner.toPoint());
        ASSERT_TRUE(processEventsUntil([&] { return !popupBounds(window, "messageMenu").isEmpty(); }));
        window.grabWindow();
        const QRectF menu = popupBounds(window, "messageMenu");
        EXPECT_TRUE(inside.contains(menu)) << rectText(menu);
        // Its first line, the quick reactions and « Tous les émojis », inside it too.
        const std::vector<QQuickItem*> allEmojis = shownNamed(window.contentItem(), QStringLiteral("paletteAllEmojis"));
        ASSERT_EQ(allEmojis.size(), 1u);
        const QRectF last =
            allEmojis.front()->mapRectToScene(QRectF(0, 0, allEmojis.front()->width(), allEmojis.front()->height()));
        EXPECT_TRUE(menu.contains(last)) << rectText(last) << " in " << rectText(menu);
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(processEventsUntil([&] { return popupBounds(window, "messageMenu").isEmpty(); }));
    }
}

TEST(ComposerViewTest, TheDrawerTypesEmojiAndPlacesStickersOnBubbles)
{
    WarningWatch watch;
    Friends friends;
    std::optional<BobsWindow> shown = BobsWindow::start(friends, QStringLiteral("On pique-nique au parc samedi ?"));
    ASSERT_TRUE(shown);
    auto& [alicesPane, bobsPane, alicesModel, bobsModel, window] = *shown;

    // « Oui » then the thumbs up of the drawer, dark-skinned, at the caret.
    QQuickItem* field = item(window, "composer");
    ASSERT_TRUE(processEventsUntil([&] { return field->hasActiveFocus(); }));
    type(&window, "Oui !");
    field->setProperty("cursorPosition", 3);
    click(window, item(window, "emojiButton"));
    QQuickItem* grid = item(window, "emojiGrid");
    ASSERT_TRUE(processEventsUntil([&] { return grid->isVisible() && row(grid, 47); }));
    click(window, row(grid, 47));
    EXPECT_EQ(bobsPane.draft(), QStringLiteral("Oui👍🏿 !"));
    EXPECT_FALSE(bobsPane.drawer()->isOpen());
    QTest::keyClick(&window, Qt::Key_Return);
    // Bob's buttons wait for the end of his send, which may come after Alice has the message.
    ASSERT_TRUE(processEventsUntil(
        [&] { return alicesModel.state().messages.size() == 2 && bobsPane.composer()->editable(); }));

    // A sticker dragged from the drawer onto Alice's bubble, a quarter across and 40 % down.
    click(window, item(window, "emojiButton"));
    click(window, item(window, "stickerTab"));
    QQuickItem* stickers = item(window, "stickerGrid");
    ASSERT_TRUE(processEventsUntil([&] { return stickers->isVisible() && row(stickers, 0); }));
    const auto drop = [&](int index) -> QQuickItem* {
        const std::vector<QQuickItem*> frames = shownNamed(window.contentItem(), QStringLiteral("bubbleFrame"));
        return std::size_t(index) < frames.size() ? frames[std::size_t(index)] : nullptr;
    };
    QQuickItem* onAlices = drop(0);
    ASSERT_TRUE(onAlices);
    dragOnto(window, named(row(stickers, 0), QStringLiteral("stickerDrag")), onAlices, 0.25, 0.4);
    ASSERT_TRUE(processEventsUntil([&] { return alicesModel.state().messages.size() == 3; }))
        << bobsPane.error().toStdString();
    const auto& placed = alicesModel.state().messages.back();
    ASSERT_TRUE(placed.content.file && placed.content.file->stickerPosition);
    EXPECT_EQ(placed.replyTo, bobsModel.state().messages.front().id);
    EXPECT_NEAR(double(placed.content.file->stickerPosition->x), 250, 5);
    EXPECT_NEAR(double(placed.content.file->stickerPosition->y), 400, 5);
    EXPECT_EQ(placed.content.file->catalogStickerID, zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table()[0]));

    // Bob's own sticker opens his editor; dragged on the miniature to its top-left third, saved.
    QQuickItem* sticker = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickItem*> shown = shownNamed(window.contentItem(), QStringLiteral("placedSticker"));
        sticker = shown.empty() ? nullptr : shown.front();
        return sticker && sticker->isEnabled();
    }));
    click(window, sticker);
    QQuickItem* miniature = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickItem*> shown = shownNamed(window.contentItem(), QStringLiteral("stickerMiniatureDrag"));
        miniature = shown.empty() ? nullptr : shown.front();
        return miniature && miniature->isEnabled() && miniature->width() > 0;
    }));
    window.grabWindow();
    const QPointF corner = miniature->mapToScene(QPointF(miniature->width() / 3, miniature->height() / 3));
    QTest::mousePress(&window, Qt::LeftButton, {}, corner.toPoint());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, corner.toPoint());
    // « Valider » waits for the picture to be decoded.
    QQuickItem* save = shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave")).front();
    ASSERT_TRUE(processEventsUntil([&] { return save->isEnabled(); }));
    click(window, save);
    const auto moved = [&]() -> std::optional<StickerPosition> {
        const auto found = alicesModel.state().decorations.find(placed.id);
        if (found == alicesModel.state().decorations.end()) return std::nullopt;
        const auto position = found->second.stickerPositions.find(placed.author);
        return position == found->second.stickerPositions.end() ? std::nullopt : std::optional(position->second);
    };
    ASSERT_TRUE(processEventsUntil([&] { return moved().has_value(); }));
    EXPECT_NEAR(double(moved()->x), 333, 5);
    EXPECT_NEAR(double(moved()->y), 333, 5);
    EXPECT_EQ(moved()->legacySize, 64);

    // A second sticker on Bob's own answer, then the picture. His editor closes once his move has
    // gone out, which may be after Alice has it; until then the sheet takes every click.
    ASSERT_TRUE(processEventsUntil([&] {
        return bobsModel.composerAttachment().draft() == std::nullopt && drop(1) &&
               shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave")).empty();
    }));
    click(window, item(window, "emojiButton"));
    ASSERT_TRUE(processEventsUntil([&] { return stickers->isVisible() && row(stickers, 3); }));
    dragOnto(window, named(row(stickers, 3), QStringLiteral("stickerDrag")), drop(1), 0.9, 0.2);
    ASSERT_TRUE(processEventsUntil([&] { return alicesModel.state().messages.size() == 4; }))
        << bobsPane.error().toStdString();
    bobsPane.drawer()->close();
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickItem*> shown = shownNamed(window.contentItem(), QStringLiteral("placedSticker"));
        return shown.size() == 2 && std::ranges::all_of(shown, [](QQuickItem* sticker) {
                   const auto* picture = sticker->property("contentItem").value<QQuickItem*>();
                   return picture && picture->property("status").toInt() == 1 /* Image.Ready */;
               });
    }));
    // Each bubble's text is drawn again over the sticker placed on it, and stays readable.
    for (int index : {0, 1}) {
        const std::vector<QQuickItem*> order = rowInPaintOrder(drop(index));
        const auto at = [&](const QString& name) {
            return std::ranges::find_if(order, [&](QQuickItem* item) { return item->objectName() == name; });
        };
        const auto sticker = at(QStringLiteral("placedSticker"));
        const auto text = at(QStringLiteral("bubbleText"));
        const auto overSticker = at(QStringLiteral("textOverStickers"));
        ASSERT_NE(sticker, order.end()) << index;
        ASSERT_NE(text, order.end()) << index;
        ASSERT_NE(overSticker, order.end()) << "nothing shows the text over the sticker on bubble " << index;
        EXPECT_LT(sticker, overSticker) << index;
        const auto* shown = (*overSticker)->property("sourceItem").value<QQuickItem*>();
        EXPECT_TRUE(shown && shown->isAncestorOf(*text)) << index;
    }
    saveScreenshot(window, QStringLiteral("placed-stickers.png"));

    // The placed stickers lean as the transcript scrolls, from where their centre sits in it, on
    // top of their own turn; with motion reduced they keep their turn alone, where they were put.
    QQuickItem* transcript = item(window, "transcript");
    const auto leans = [&](QQuickItem* sticker, bool reduced) {
        QQuickItem* overlay = sticker->parentItem();
        const QPointF centre(sticker->property("centreX").toDouble() * overlay->width(),
                             sticker->property("centreY").toDouble() * overlay->height());
        const double d = reduced ? 0
                                 : zelvo::StickerMotionEffect::displacement(overlay->mapToItem(transcript, centre).y(),
                                                                            transcript->height());
        EXPECT_DOUBLE_EQ(sticker->property("displacement").toDouble(), d);
        EXPECT_NEAR(sticker->rotation(), sticker->property("turn").toDouble() + d * 1.6, 1e-9);
        const QPointF drawn =
            sticker->mapToScene(QPointF(sticker->width() / 2, sticker->height() / 2)) - overlay->mapToScene(centre);
        EXPECT_NEAR(drawn.x(), d * 8, 1e-3);
        EXPECT_NEAR(drawn.y(), d * -3, 1e-3);
        return d;
    };
    std::vector<QQuickItem*> onBubbles = shownNamed(window.contentItem(), QStringLiteral("placedSticker"));
    ASSERT_EQ(onBubbles.size(), 2u);
    EXPECT_TRUE(std::ranges::any_of(onBubbles, [&](QQuickItem* sticker) { return leans(sticker, false) != 0; }))
        << "no placed sticker leans away from the middle of the transcript";
    zelvo::AppearanceEnv* appearance = nullptr;
    for (QQuickItem* up = onBubbles.front(); up && !appearance; up = up->parentItem())
        appearance = up->property("appearance").value<zelvo::AppearanceEnv*>();
    ASSERT_TRUE(appearance);
    appearance->setReduceMotion(true);
    for (QQuickItem* sticker : onBubbles)
        leans(sticker, true);
    appearance->setReduceMotion(false);

    // A sticker of Alice's own picture, placed on Bob's answer: Bob's application downloads it and
    // decodes it like any picture from a peer.
    zelvo::DraftAttachment own;
    own.name = QStringLiteral("Autocollant.png");
    own.data = AttachmentBytes(encodedImage(96, 96, "png", QColor(230, 120, 40)));
    own.isSticker = true;
    own.stickerPosition = StickerPosition::make(500, 500, 80, 15);
    const QUuid answer = bobsModel.state().messages[1].id;
    ASSERT_TRUE(processEventsUntil([&] {
        return std::ranges::any_of(alicesModel.state().messages, [&](const auto& m) { return m.id == answer; });
    }));
    runTask(alicesModel.attachments().placeSticker(own, answer));
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickItem*> shown = shownNamed(window.contentItem(), QStringLiteral("placedSticker"));
        return shown.size() == 3 && std::ranges::all_of(shown, [](QQuickItem* sticker) {
                   const auto* picture = sticker->property("contentItem").value<QQuickItem*>();
                   return picture && picture->property("status").toInt() == 1 /* Image.Ready */;
               });
    })) << "Bob's transcript does not show Alice's own sticker";
}

// Bob drops a sticker of the drawer on his composer: it becomes the draft, which may be stuck
// onto a message only while nothing is typed. He sets its size without a message, chooses
// « Coller sur un message » and clicks Alice's bubble: the bubble shows the draft where he
// clicked, at that size, and the composer's send takes it to Alice as the answer to her message.
// Cancelling the reply unsticks it. The draft on Alice's bubble is drawn as
// sticker-draft-on-message.png.
TEST(ComposerViewTest, AComposerStickerIsStuckOntoTheMessageTheUserClicks)
{
    WarningWatch watch;
    Friends friends;
    std::optional<BobsWindow> shown = BobsWindow::start(friends, QStringLiteral("Regarde le coucher de soleil"));
    ASSERT_TRUE(shown);
    auto& [alicesPane, bobsPane, alicesModel, bobsModel, window] = *shown;
    const QUuid alicesMessage = bobsModel.state().messages.front().id;

    click(window, item(window, "emojiButton"));
    click(window, item(window, "stickerTab"));
    QQuickItem* stickers = item(window, "stickerGrid");
    ASSERT_TRUE(processEventsUntil([&] { return stickers->isVisible() && row(stickers, 1); }));
    dragOnto(window, named(row(stickers, 1), QStringLiteral("stickerDrag")), item(window, "composer"), 0.5, 0.5);
    ASSERT_TRUE(processEventsUntil([&] { return bobsModel.composerAttachment().draft().has_value(); }));
    EXPECT_EQ(bobsModel.composerAttachment().draft()->stickerCatalogID,
              zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table()[1]));
    EXPECT_FALSE(bobsPane.drawer()->isOpen());
    EXPECT_TRUE(alicesModel.state().messages.size() == 1) << "a sticker dropped on the composer went out at once";

    // Typed text makes it unplaceable; emptied, it may be stuck again.
    QQuickItem* choose = item(window, "chooseStickerTarget");
    ASSERT_TRUE(processEventsUntil([&] { return choose->isVisible(); }));
    bobsPane.setDraft(QStringLiteral("et"));
    ASSERT_TRUE(processEventsUntil([&] { return !choose->isVisible(); }));
    bobsPane.setDraft({});
    ASSERT_TRUE(processEventsUntil([&] { return choose->isVisible(); }));

    // Size 100 chosen in the editor without a message.
    click(window, item(window, "stickerDraftAppearance"));
    QObject* sheet = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickItem*> shown = shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave"));
        if (shown.empty() || !shown.front()->isEnabled()) return false;
        for (QObject* up = shown.front(); up && !sheet; up = up->parent())
            if (up->objectName() == QStringLiteral("stickerEditor")) sheet = up;
        return sheet != nullptr;
    }));
    auto* editor = sheet->property("editor").value<QObject*>();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->property("hasTarget").toBool());
    QMetaObject::invokeMethod(editor, "setSize", Q_ARG(double, 100));
    click(window, shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave")).front());
    ASSERT_TRUE(processEventsUntil(
        [&] { return bobsModel.composerAttachment().draft()->draftStickerLayout.legacySize == 100; }));
    EXPECT_FALSE(bobsModel.composerAttachment().draft()->stickerPosition);

    // « Coller sur un message », then a click on Alice's bubble, 30 % across and 60 % down.
    const auto stickOnAlices = [&] {
        click(window, choose);
        if (!processEventsUntil([&] { return bobsPane.stickers()->choosingStickerTarget(); })) return false;
        QQuickItem* target = nullptr;
        if (!processEventsUntil([&] {
                const std::vector<QQuickItem*> shown =
                    shownNamed(window.contentItem(), QStringLiteral("stickerTargetChoice"));
                target = shown.empty() ? nullptr : shown.front();
                return target && target->width() > 0;
            }))
            return false;
        window.grabWindow();
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() * 0.3, target->height() * 0.6)).toPoint());
        return true;
    };
    ASSERT_TRUE(stickOnAlices());
    ASSERT_TRUE(
        processEventsUntil([&] { return bobsModel.composerAttachment().draft()->stickerPosition.has_value(); }));
    const StickerPosition placed = *bobsModel.composerAttachment().draft()->stickerPosition;
    EXPECT_NEAR(double(placed.x), 300, 5);
    EXPECT_NEAR(double(placed.y), 600, 5);
    EXPECT_EQ(placed.legacySize, 100);
    EXPECT_EQ(bobsModel.state().replyTo, alicesMessage);
    EXPECT_FALSE(bobsPane.stickers()->choosingStickerTarget());
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickItem*> shown = shownNamed(window.contentItem(), QStringLiteral("draftStickerPreview"));
        return shown.size() == 1 && shown.front()->width() == 100;
    })) << "Alice's bubble does not show the stuck draft";
    saveScreenshot(window, QStringLiteral("sticker-draft-on-message.png"));

    // Another sticker's id is refused and changes nothing.
    const zelvo::DraftAttachment stuck = *bobsModel.composerAttachment().draft();
    EXPECT_THROW(bobsPane.stickers()->placeStickerDraft(QUuid::createUuid(), StickerPosition::make(10, 10, 64, 0),
                                                        alicesMessage),
                 MessagingError);
    EXPECT_EQ(bobsModel.composerAttachment().draft(), stuck);
    EXPECT_EQ(bobsModel.state().replyTo, alicesMessage);

    // The reply strip's cancel unsticks it; stuck again by a second click.
    click(window, item(window, "cancelReply"));
    ASSERT_TRUE(processEventsUntil([&] { return !bobsModel.composerAttachment().draft()->stickerPosition; }));
    EXPECT_FALSE(bobsModel.state().replyTo);
    ASSERT_TRUE(stickOnAlices());
    ASSERT_TRUE(processEventsUntil([&] { return bobsModel.composerAttachment().draft()->stickerPosition == placed; }));

    sendStuckSticker(*shown, alicesMessage, placed);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        processEventsUntil([&] { return !bobsModel.composerAttachment().draft() && !bobsModel.state().replyTo; }));
}

// Without a pointer: Bob's composer sticker goes onto Alice's message from her bubble's menu
// (« Poser l’autocollant ici… ») and, after the reply is cancelled, from the keyboard while he
// chooses its message. Each opens the sticker's editor over her message, and its save sticks the
// draft there as the answer to it.
TEST(ComposerViewTest, AComposerStickerIsStuckFromTheMenuOrTheKeyboard)
{
    WarningWatch watch;
    Friends friends;
    std::optional<BobsWindow> shown = BobsWindow::start(friends, QStringLiteral("On part à quelle heure ?"));
    ASSERT_TRUE(shown);
    auto& [alicesPane, bobsPane, alicesModel, bobsModel, window] = *shown;
    const QUuid alicesMessage = bobsModel.state().messages.front().id;
    const auto entry = [&](const QString& title) -> QQuickItem* {
        for (QQuickItem* found : shownNamed(window.contentItem(), QStringLiteral("menuEntry")))
            if (found->property("text").toString() == title) return found;
        return nullptr;
    };
    const QString stickHere = QStringLiteral("Poser l’autocollant ici…");
    const auto rightClickAlices = [&] {
        QQuickItem* text = nullptr;
        if (!processEventsUntil([&] {
                const auto texts = shownNamed(window.contentItem(), QStringLiteral("bubbleText"));
                return (text = texts.empty() ? nullptr : texts.front()) != nullptr;
            }))
            return false;
        window.grabWindow();
        QTest::mouseClick(&window, Qt::RightButton, {}, text->mapToScene(QPointF(6, text->height() / 2)).toPoint());
        return processEventsUntil(
            [&] { return !shownNamed(window.contentItem(), QStringLiteral("menuEntry")).empty(); });
    };
    // The editor on show, once it may save, with its model.
    const auto openEditor = [&]() -> QObject* {
        QObject* editor = nullptr;
        processEventsUntil([&] {
            const auto saves = shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave"));
            if (saves.empty() || !saves.front()->isEnabled()) return false;
            for (QObject* up = saves.front(); up && !editor; up = up->parent())
                if (up->objectName() == QStringLiteral("stickerEditor"))
                    editor = up->property("editor").value<QObject*>();
            return editor != nullptr;
        });
        return editor;
    };

    // Nothing to stick yet: the menu does not offer it.
    ASSERT_TRUE(rightClickAlices());
    EXPECT_FALSE(entry(stickHere));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(
        processEventsUntil([&] { return shownNamed(window.contentItem(), QStringLiteral("menuEntry")).empty(); }));

    const QString id = zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table()[2]);
    ASSERT_TRUE(bobsPane.stickers()->takeStickerDraft(id, true));
    ASSERT_TRUE(rightClickAlices());
    ASSERT_TRUE(entry(stickHere)) << "the menu does not offer to stick the composer's sticker";
    click(window, entry(stickHere));
    QObject* editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->property("hasTarget").toBool()) << "the editor shows no miniature of Alice's message";
    EXPECT_EQ(editor->property("targetText").toString(), QStringLiteral("On part à quelle heure ?"));
    QMetaObject::invokeMethod(editor, "setSize", Q_ARG(double, 90));
    click(window, shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave")).front());
    ASSERT_TRUE(
        processEventsUntil([&] { return bobsModel.composerAttachment().draft()->stickerPosition.has_value(); }));
    EXPECT_EQ(bobsModel.composerAttachment().draft()->stickerPosition->legacySize, 90);
    EXPECT_EQ(bobsModel.state().replyTo, alicesMessage);
    ASSERT_TRUE(processEventsUntil(
        [&] { return shownNamed(window.contentItem(), QStringLiteral("draftStickerPreview")).size() == 1; }));

    // Unstuck by the reply's cancel, then chosen from the keyboard: the bubble takes the focus on
    // Shift+Tab and opens the editor on Return.
    click(window, item(window, "cancelReply"));
    ASSERT_TRUE(processEventsUntil([&] { return !bobsModel.composerAttachment().draft()->stickerPosition; }));
    click(window, item(window, "chooseStickerTarget"));
    ASSERT_TRUE(processEventsUntil([&] { return bobsPane.stickers()->choosingStickerTarget(); }));
    QQuickItem* key = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto keys = shownNamed(window.contentItem(), QStringLiteral("stickerTargetKey"));
        return (key = keys.empty() ? nullptr : keys.front()) != nullptr;
    }));
    EXPECT_EQ(shownNamed(window.contentItem(), QStringLiteral("stickerTargetOutline")).size(), 1u)
        << "Alice's bubble is not outlined as a target";
    // Shift+Tab goes back from the composer through the header to the bubble.
    for (int presses = 0; presses < 40 && !key->hasActiveFocus(); ++presses)
        QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(key->hasActiveFocus()) << "Shift+Tab never reaches Alice's bubble";
    saveScreenshot(window, QStringLiteral("sticker-target-choice.png"));
    QTest::keyClick(&window, Qt::Key_Return);
    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->property("hasTarget").toBool());
    click(window, shownNamed(window.contentItem(), QStringLiteral("stickerEditorSave")).front());
    ASSERT_TRUE(
        processEventsUntil([&] { return bobsModel.composerAttachment().draft()->stickerPosition.has_value(); }));
    EXPECT_EQ(bobsModel.state().replyTo, alicesMessage);
    EXPECT_FALSE(bobsPane.stickers()->choosingStickerTarget());
    const StickerPosition keyed = *bobsModel.composerAttachment().draft()->stickerPosition;

    sendStuckSticker(*shown, alicesMessage, keyed);
    if (HasFatalFailure()) return;
}
