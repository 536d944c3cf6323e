/*
 * Posts notification requests through the centre to a recording server on the session bus, then
 * checks three views of the result: the calls the server received, the centre's own delivered
 * list, and the responses it emits. The fixture ties one centre to one server and feeds it a
 * front/behind flag and a sound recorder, both read through callbacks. D-Bus traffic moves while
 * events run, so a check on the server's side often waits for a condition first. The stand-alone
 * cases build their own server and centre where capabilities, a missing server or the centre's end
 * are the subject. The settings case needs no notification server: it looks at command lines and
 * at the files that started programs leave behind.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Platform/linux/DesktopSystemSettings.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"

#include "support/EncodedImage.h"
#include "support/QtPrinters.h"
#include "support/RecordingNotificationServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using zelvo::FreedesktopNotificationCenter;
using zelvo::NotificationAuthorization;
using zelvo::NotificationRequest;
using zelvo::NotificationResponse;

namespace {

// Each case runs on the private session bus of run-on-session-bus.sh, with the recording server
// owning the notification service; without the bus every case fails.
class FreedesktopNotifications : public ::testing::Test {
protected:
    // The centre is a member, so it already exists when the server starts here: the cases of this
    // fixture also rely on it noticing a server that appears after it.
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
        ASSERT_TRUE(server.start());
        QObject::connect(&center, &zelvo::NotificationCenter::responded,
                         [this](const NotificationResponse& response) { responses.append(response); });
    }

    // Two calls with the same arguments give equal requests, which lets a response be compared
    // with a freshly built message instead of a stored one.
    static NotificationRequest message(const QString& identifier, const QString& body = QStringLiteral("Salut"))
    {
        return {.identifier = identifier,
                .threadIdentifier = QStringLiteral("C0NVERSATION"),
                .title = QStringLiteral("Alice"),
                .body = body,
                .userInfo = {{QStringLiteral("messageConversation"), QStringLiteral("C0NVERSATION")}}};
    }

    // Runs the add to its end and tells whether the server shows the request. A request that is
    // queued or withdrawn on the way gives false, so false does not mean it is lost.
    bool post(NotificationRequest request) { return runTask(center.add(std::move(request))).posted(); }

    // Keeps the order of the centre's list, so comparing with a string list checks the order as
    // well as the content.
    QStringList delivered()
    {
        QStringList identifiers;
        for (const auto& request : runTask(center.delivered()))
            identifiers.append(request.identifier);
        return identifiers;
    }

    // Stops or starts the server and waits until the centre has seen it.
    void restartServer(bool running)
    {
        // The signal is connected before the server changes state, so the change cannot slip by
        // between the two steps.
        bool seen = false;
        auto connection =
            QObject::connect(&center, &FreedesktopNotificationCenter::authorizationChanged, [&] { seen = true; });
        if (running)
            ASSERT_TRUE(server.start());
        else
            server.stop();
        EXPECT_TRUE(processEventsUntil([&] { return seen; }));
        QObject::disconnect(connection);
    }

    // Members are destroyed in reverse order: declared first, the server, the flag and the sound
    // list outlive the centre, whose callbacks read the last two.
    RecordingNotificationServer server;
    // Read through the callback at the time of the call, so a case can switch it between two posts
    // without building a new centre.
    bool inFront = false;
    // The sounds the application played for its posts, by identifier.
    QStringList played;
    FreedesktopNotificationCenter center{
        {.applicationActive = [this] { return inFront; },
         .playSound = [this](const NotificationRequest& r) { played << r.identifier; }}};
    QList<NotificationResponse> responses;
};

// One plain colour, so the value of the first pixel is known whatever the scaling does.
QByteArray pngImage(int width, int height)
{
    return encodedImage(width, height, "png", Qt::red);
}

TEST_F(FreedesktopNotifications, PostsWithEntryAvatarActionsAndReplacesInPlace)
{
    // Registered before the post that names the category: its button then follows the default
    // action in the list sent, as a key and a label each.
    center.registerCategory(QStringLiteral("ZELVOCHAT_CALLBACK"),
                            {{QStringLiteral("CALLBACK_OPEN"), QStringLiteral("Voir la demande")}});
    auto request = message(QStringLiteral("M1"));
    // Larger than what is sent: the width comes down to 320 and the height follows in proportion,
    // 400 * 320 / 600 = 213.3, sent as 213.
    request.image = pngImage(600, 400);
    request.category = QStringLiteral("ZELVOCHAT_CALLBACK");
    ASSERT_TRUE(post(request));

    ASSERT_EQ(server.notifies.size(), 1);
    // A copy, not a reference: the list grows with the later posts, and the id is still needed to
    // check the replacement.
    const auto shown = server.notifies[0];
    EXPECT_EQ(shown.appName, QStringLiteral("ZelvoChat"));
    // In the notification protocol 0 asks for a new notification; another value names the one to
    // replace.
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, QStringLiteral("Alice"));
    EXPECT_EQ(shown.body, QStringLiteral("Salut"));
    EXPECT_EQ(shown.actions, (QStringList{"default", "Ouvrir", "CALLBACK_OPEN", "Voir la demande"}));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("fr.parlume.ZelvoChat"));
    // The protocol's urgencies are 0 for low, 1 for normal and 2 for critical.
    EXPECT_EQ(shown.hints.value(QStringLiteral("urgency")).toInt(), 1);
    const auto image = qdbus_cast<zelvo::NotificationImage>(shown.hints.value(QStringLiteral("image-data")));
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 213);
    EXPECT_EQ(image.channels, 4);
    EXPECT_TRUE(image.hasAlpha);
    // Checked against the stride the image itself reports, not against width * 4, so rows with
    // padding would be accepted too.
    EXPECT_EQ(image.data.size(), qsizetype(image.rowStride) * image.height);
    EXPECT_EQ(image.data.mid(0, 4), QByteArray::fromHex("ff0000ff")); // red, opaque, RGBA

    // A picture in a format peers' pictures are not read in (Qt itself would read this one) goes
    // out without its picture.
    auto portable = message(QStringLiteral("M2"));
    portable.image = encodedImage(40, 40, "ppm");
    // Without this, an encoder that produced nothing would also leave the hint out, and the check
    // below would prove nothing.
    ASSERT_FALSE(portable.image.isEmpty());
    ASSERT_TRUE(post(portable));
    EXPECT_FALSE(server.notifies.last().hints.contains(QStringLiteral("image-data")));
    // Takes M2 out again so that M1 alone is on show when the replacement is counted below.
    center.removeDelivered({QStringLiteral("M2")});

    // Posted again: the server replaces what it shows; the registry holds the new request.
    ASSERT_TRUE(post(message(QStringLiteral("M1"), QStringLiteral("Encore"))));
    // M1, M2 and M1 again: the second M1 is a third call to the server, at index 2, though it adds
    // no notification.
    ASSERT_EQ(server.notifies.size(), 3);
    EXPECT_EQ(server.notifies[2].replacesId, shown.id);
    EXPECT_EQ(server.shown.size(), 1);
    const auto list = runTask(center.delivered());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].body, QStringLiteral("Encore"));
}

TEST_F(FreedesktopNotifications, TheApplicationPlaysTheSoundAndLowUrgencyWhenPassive)
{
    // The first two fields go into the request; the last two are what must come out, in the hints
    // and in the fixture's sound list.
    struct Case {
        NotificationRequest::Interruption interruption;
        bool sound;
        int urgency;
        bool played;
    };
    const Case cases[] = {
        {NotificationRequest::Interruption::active, true, 1, true},
        {NotificationRequest::Interruption::active, false, 1, false},
        // Quiet hours: in the list only, never a sound.
        {NotificationRequest::Interruption::passive, true, 0, false},
    };
    for (const auto& c : cases) {
        // The number of posts so far gives M0, M1 and M2: distinct identifiers, so no case
        // replaces the notification of the one before.
        auto request = message(QStringLiteral("M%1").arg(server.notifies.size()));
        request.interruption = c.interruption;
        request.sound = c.sound;
        // Emptied before each post, so the comparison below sees the sound of this post alone.
        played.clear();
        ASSERT_TRUE(post(request));
        const auto& hints = server.notifies.last().hints;
        SCOPED_TRACE(hints.keys().join(u' ').toStdString());
        EXPECT_EQ(hints.value(QStringLiteral("urgency")).toInt(), c.urgency);
        // The server never plays a sound of its own: the application plays the chosen one.
        EXPECT_FALSE(hints.contains(QStringLiteral("sound-name")));
        EXPECT_TRUE(hints.value(QStringLiteral("suppress-sound")).toBool());
        EXPECT_EQ(played, c.played ? QStringList{request.identifier} : QStringList{});
    }
}

// While the application is in front, the application's presentation rule decides: no banner is a
// low urgency, no sound a silent post, out of the list a transient one. Behind, it does not apply.
TEST_F(FreedesktopNotifications, InFrontTheApplicationsRuleDecidesBannerSoundAndList)
{
    // The rule goes by the identifier's prefix, so each row below picks its answer by its name; a
    // name with neither prefix gets the default options.
    center.setPresentationRule([](const NotificationRequest& request) -> zelvo::PresentationOptions {
        if (request.identifier.startsWith(u"quiet")) return {.banner = false, .list = true, .sound = false};
        if (request.identifier.startsWith(u"fleeting")) return {.banner = true, .list = false, .sound = true};
        return {};
    });
    struct Case {
        QString identifier;
        bool inFront;
        int urgency;
        bool played;
        bool transient;
    };
    // "quiet-behind" also begins with "quiet", so the rule would silence it if it were asked. Its
    // normal urgency and its sound show that it is not asked while the application is behind.
    const Case cases[] = {
        {QStringLiteral("quiet-behind"), false, 1, true, false},
        {QStringLiteral("quiet"), true, 0, false, false},
        {QStringLiteral("fleeting"), true, 1, true, true},
        {QStringLiteral("plain"), true, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        inFront = c.inFront;
        played.clear();
        ASSERT_TRUE(post(message(c.identifier)));
        const auto& hints = server.notifies.last().hints;
        EXPECT_EQ(hints.value(QStringLiteral("urgency")).toInt(), c.urgency);
        EXPECT_EQ(played.size(), c.played ? 1 : 0);
        // Checks the presence of the hint, not its value: a notification that stays in the list
        // must not carry it at all.
        EXPECT_EQ(hints.contains(QStringLiteral("transient")), c.transient);
    }
}

// The same text serves as title and body. The server's capabilities decide on the body alone; the
// summary must arrive unchanged in both rows.
TEST(FreedesktopMarkup, BodyEscapedOnlyWhenTheServerReadsMarkupAndSummaryPlain)
{
    const QString text = QStringLiteral("<b>Tom & Jerry</b> > 3");
    struct Case {
        QStringList capabilities;
        QString body;
    };
    // The second row announces no markup, so escaping there would put a literal "&lt;" in front of
    // the user.
    const Case cases[] = {
        {RecordingNotificationServer::defaultCapabilities(),
         QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &gt; 3")},
        {{QStringLiteral("body"), QStringLiteral("actions")}, text},
    };
    for (const auto& c : cases) {
        // A new server and a new centre for each row, so capabilities learnt in one row cannot
        // carry over to the next.
        RecordingNotificationServer server(c.capabilities);
        ASSERT_TRUE(server.start());
        FreedesktopNotificationCenter center;
        NotificationRequest request{.identifier = QStringLiteral("M"), .title = text, .body = text};
        ASSERT_TRUE(runTask(center.add(request)));
        ASSERT_EQ(server.notifies.size(), 1);
        EXPECT_EQ(server.notifies[0].body, c.body);
        EXPECT_EQ(server.notifies[0].summary, text);
    }
}

TEST_F(FreedesktopNotifications, WithdrawsAndListsOldestFirst)
{
    // The first posts on a new server, so A, B and C get the ids 1, 2 and 3 that the close calls
    // below refer to.
    for (const char* identifier : {"A", "B", "C"})
        ASSERT_TRUE(post(message(QString::fromLatin1(identifier))));
    EXPECT_EQ(delivered(), (QStringList{"A", "B", "C"}));

    // The unknown identifier is passed over: one close call arrives, for B's id 2.
    center.removeDelivered({QStringLiteral("B"), QStringLiteral("UNKNOWN")});
    EXPECT_EQ(delivered(), (QStringList{"A", "C"}));
    ASSERT_TRUE(processEventsUntil([&] { return server.closeCalls.size() == 1; }));
    EXPECT_EQ(server.closeCalls, QList<uint>{2u});

    center.removeAllDelivered();
    EXPECT_TRUE(delivered().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return server.shown.isEmpty(); }));
    // Calls add up over the whole case: 2 from the single withdrawal, then 1 and 3 for A and C,
    // oldest first.
    EXPECT_EQ(server.closeCalls, (QList<uint>{2u, 1u, 3u}));
    EXPECT_TRUE(responses.isEmpty()) << "a withdrawal is no dismissal";
}

TEST_F(FreedesktopNotifications, AWithdrawalDuringThePostClosesWhatTheServerShowsLate)
{
    ASSERT_TRUE(post(message(QStringLiteral("A")))); // the server's name and capabilities are known now
    // The task is kept instead of being run to its end, so the withdrawal comes before its result
    // is taken. The post then reports that nothing was posted.
    auto posting = center.add(message(QStringLiteral("B")));
    center.removeDelivered({QStringLiteral("B")});
    EXPECT_FALSE(runTask(std::move(posting)));
    EXPECT_TRUE(processEventsUntil([&] { return server.shown.size() == 1; }));
    // Id 1 is A's, so what was closed is B and not the notification that was already there.
    EXPECT_EQ(server.shown.firstKey(), 1u);
    EXPECT_EQ(delivered(), QStringList{"A"});
}

// The ids 1 and 2 are those of A and B, the first posts on this server; 99 was given to neither,
// so its click must bring no response.
TEST_F(FreedesktopNotifications, ClickAndDismissalAnswerWithTheRequest)
{
    ASSERT_TRUE(post(message(QStringLiteral("A"))));
    ASSERT_TRUE(post(message(QStringLiteral("B"))));

    // The server closes a clicked notification as dismissed: that is no second answer.
    server.invokeAction(1, NotificationResponse::defaultAction, QStringLiteral("token-1"));
    server.dismiss(2);
    // Another application's notification.
    server.invokeAction(99, NotificationResponse::defaultAction);
    ASSERT_TRUE(processEventsUntil([&] { return responses.size() >= 2 && delivered().isEmpty(); }));
    // Lets signals still on their way arrive, so that a surplus response would be seen by the
    // count below.
    drainEvents();

    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses[0].notification, message(QStringLiteral("A")));
    EXPECT_EQ(responses[0].actionIdentifier, NotificationResponse::defaultAction);
    EXPECT_EQ(responses[0].activationToken, QByteArray("token-1"));
    EXPECT_EQ(responses[1].notification.identifier, QStringLiteral("B"));
    EXPECT_EQ(responses[1].actionIdentifier, NotificationResponse::dismissAction);
    // The token comes with a click, so that the application can raise its window; a dismissal
    // brings none.
    EXPECT_TRUE(responses[1].activationToken.isEmpty());
}

TEST_F(FreedesktopNotifications, QueuesWithoutServerAndForgetsTheIdsOfTheOldOne)
{
    ASSERT_TRUE(post(message(QStringLiteral("SHOWN"))));
    restartServer(false);
    EXPECT_EQ(runTask(center.authorization()), NotificationAuthorization::denied);
    EXPECT_TRUE(delivered().isEmpty()) << "what the old server showed went with it";

    // With no server the post is kept for later, which the caller sees as not posted. It also
    // stays out of the delivered list until a server shows it.
    EXPECT_FALSE(post(message(QStringLiteral("Q1"))));
    EXPECT_FALSE(post(message(QStringLiteral("Q2"))));
    EXPECT_FALSE(post(message(QStringLiteral("Q3"))));
    // Takes Q2 out of the queue before a server is back, so Q1 and Q3 are what the new server
    // gets.
    center.removePending({QStringLiteral("Q2")});
    EXPECT_TRUE(delivered().isEmpty());

    // Drops the record of the first server's post, so the indexes and the count below begin with
    // the new server.
    server.notifies.clear();
    restartServer(true);
    // Nothing is posted here by the case itself: the server's return is what sends the queue, in
    // the order it was filled.
    ASSERT_TRUE(processEventsUntil([&] { return delivered().size() == 2; }));
    EXPECT_EQ(delivered(), (QStringList{"Q1", "Q3"}));
    // The new server counts from 1 again: the old id 1 must not replace its notification.
    ASSERT_TRUE(post(message(QStringLiteral("SHOWN"), QStringLiteral("Again"))));
    EXPECT_EQ(server.notifies.last().replacesId, 0u);
    EXPECT_EQ(server.shown.size(), 3);
    EXPECT_EQ(runTask(center.authorization()), NotificationAuthorization::authorized);

    drainEvents();
    // Q1, Q3 and the second SHOWN make three; a queue sent twice would give more.
    EXPECT_EQ(server.notifies.size(), 3) << "each queued post goes out once";

    // The new server's clicks reach the centre.
    server.invokeAction(server.notifies[0].id, NotificationResponse::defaultAction);
    ASSERT_TRUE(processEventsUntil([&] { return !responses.isEmpty(); }));
    EXPECT_EQ(responses[0].notification.identifier, QStringLiteral("Q1"));
}

TEST(FreedesktopAuthorization, AServerThatShowsBodiesAuthorizes)
{
    // Authorization follows from what the server can do: one that offers actions but no body
    // counts as denied, just like none at all.
    struct Case {
        std::optional<QStringList> capabilities; // none: no server
        NotificationAuthorization expected;
    };
    const Case cases[] = {
        {RecordingNotificationServer::defaultCapabilities(), NotificationAuthorization::authorized},
        {QStringList{QStringLiteral("actions")}, NotificationAuthorization::denied},
        {std::nullopt, NotificationAuthorization::denied},
    };
    for (const auto& c : cases) {
        // The object exists in every row, but without capabilities it is not started, so no
        // service answers the centre.
        RecordingNotificationServer server(c.capabilities.value_or(QStringList()));
        if (c.capabilities) ASSERT_TRUE(server.start());
        FreedesktopNotificationCenter center;
        EXPECT_EQ(runTask(center.requestAuthorization()), c.expected);
    }
}

TEST(FreedesktopSettings, OpensTheDesktopsOwnSettingsWithoutAShell)
{
    using zelvo::DesktopSystemSettings;
    using zelvo::SettingsPane;
    using Command = std::optional<QStringList>;
    // The first string of a command is the program, the others its arguments. The desktop may be a
    // list separated by colons, as in "ubuntu:GNOME", where the GNOME entry decides. No value
    // means that the desktop has no command for that pane.
    const struct {
        const char* desktop;
        SettingsPane pane;
        Command command;
    } panes[] = {
        {"ubuntu:GNOME", SettingsPane::notifications, QStringList{"gnome-control-center", "notifications"}},
        {"GNOME", SettingsPane::microphone, QStringList{"gnome-control-center", "microphone"}},
        {"GNOME", SettingsPane::camera, QStringList{"gnome-control-center", "camera"}},
        {"KDE", SettingsPane::notifications, QStringList{"systemsettings", "kcm_notifications"}},
        {"KDE", SettingsPane::microphone, QStringList{"systemsettings", "kcm_pulseaudio"}},
        {"KDE", SettingsPane::camera, std::nullopt},
        {"XFCE", SettingsPane::notifications, QStringList{"xfce4-notifyd-config"}},
        {"XFCE", SettingsPane::microphone, std::nullopt},
        {"", SettingsPane::notifications, std::nullopt},
        {"sway", SettingsPane::notifications, std::nullopt},
    };
    for (const auto& pane : panes) {
        SCOPED_TRACE(pane.desktop);
        EXPECT_EQ(DesktopSystemSettings::commandFor(QString::fromLatin1(pane.desktop), pane.pane), pane.command);
    }
    // A desktop whose settings program is not installed offers no pane.
    {
        // Holds for this block; the former PATH is back when it ends.
        const parlume::testing::ScopedEnvironment nowhere("PATH", QByteArray("/nonexistent"));
        EXPECT_FALSE(DesktopSystemSettings(QStringLiteral("GNOME")).offers(SettingsPane::notifications));
        EXPECT_FALSE(DesktopSystemSettings(QStringLiteral("GNOME")).open(SettingsPane::notifications));
    }
    // Here the PATH plays no part: this desktop has no command to look for.
    EXPECT_FALSE(DesktopSystemSettings(QStringLiteral("sway")).offers(SettingsPane::notifications));
    {
        // The desktop's program, found on the PATH, is started on the pane with its own argument.
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        QFile program(bin.filePath(QStringLiteral("gnome-control-center")));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script writes its arguments to a file named after itself with ".opened" added, so
        // the file shows both that it ran and with what.
        program.write("#!/bin/sh\necho \"$@\" > \"$0.opened\"\n");
        // Closed before it is started: this flushes the text, and Linux refuses to run a file that
        // is still open for writing.
        program.close();
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The temporary folder comes first, so the script is found before a real program of the
        // same name.
        const parlume::testing::ScopedEnvironment onlyThere("PATH", bin.path().toLocal8Bit() + ":/usr/bin:/bin");
        DesktopSystemSettings gnome(QStringLiteral("ubuntu:GNOME"));
        ASSERT_TRUE(gnome.offers(SettingsPane::camera));
        ASSERT_TRUE(gnome.open(SettingsPane::camera));
        QFile opened(program.fileName() + QStringLiteral(".opened"));
        // The shell creates the file before echo fills it, so its existence alone would be too
        // early a sign.
        ASSERT_TRUE(processEventsUntil([&] { return opened.exists() && opened.size() > 0; }));
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        EXPECT_EQ(opened.readAll().trimmed(), QByteArray("camera"));
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A shell would split this name at the semicolon and run a second touch in the current folder.
    // Passed as one argument, it makes a single file with the whole name.
    const QString target = folder.filePath(QStringLiteral("opened; touch injected"));
    FreedesktopNotificationCenter center({.settingsCommand = QStringList{"touch", target}});
    ASSERT_TRUE(center.openSettings());
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(target); }));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("injected"))));

    // A command that is set but names no program to be found must report failure, not a start.
    FreedesktopNotificationCenter unknown({.settingsCommand = QStringList{"zelvo-no-such-settings-program"}});
    EXPECT_FALSE(unknown.openSettings());
}

} // namespace

// A centre that goes while its D-Bus calls are on their way (asking for the server's owner, its
// capabilities, a notification shown): each call's coroutine still ends, without touching it.
TEST(FreedesktopLifetime, ACentreDestroyedWhileItsCallsAreOnTheirWayLetsThemEnd)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    const NotificationRequest request{.identifier = QStringLiteral("M"), .title = QStringLiteral("Alice")};
    struct Case {
        const char* name;
        // How many calls the centre has answered before it goes: none, the owner, and capabilities.
        int answeredFirst;
    };
    for (const Case c : {Case{"asking for the owner", 0}, Case{"asking for the capabilities", 1},
                         Case{"showing the notification", 2}}) {
        SCOPED_TRACE(c.name);
        // On the heap, so that the case can end its life at a chosen point while the server and
        // the post go on.
        auto center = std::make_unique<FreedesktopNotificationCenter>();
        // The server serves all three rows and its counts keep growing, so progress is measured
        // against the values before this row.
        const int notifiesBefore = static_cast<int>(server.notifies.size());
        const int capabilityCallsBefore = server.capabilityCalls;
        Started<zelvo::NotificationPostResult> posting(center->add(request));
        // The steps build on each other: the last row passes this wait as well as the next one
        // before the centre goes, the first row passes neither.
        if (c.answeredFirst >= 1)
            ASSERT_TRUE(processEventsUntil([&] { return server.capabilityCalls > capabilityCallsBefore; }));
        if (c.answeredFirst >= 2)
            ASSERT_TRUE(processEventsUntil([&] { return static_cast<int>(server.notifies.size()) > notifiesBefore; }));
        center.reset();
        ASSERT_TRUE(processEventsUntil([&] { return posting.done(); })) << "left suspended";
        // Both endings are accepted, a result or a cancellation; another exception would fail the
        // case.
        try {
            posting.finish();
        } catch (const parlume::CancelledError&) {
        }
    }
}
