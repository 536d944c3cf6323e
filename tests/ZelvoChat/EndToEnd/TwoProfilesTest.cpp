// Two profiles of the application, as two processes, on the relay program: they enrol, become
// friends by pseudonym and exchange a text each way, which shows in the other's pane and as a
// notification on the desktop's notification server. Runs on a private session bus with an
// unlocked keyring (tests/keyring/run-with-keyring.sh); the processes are driven through their
// test control channel, the notification server is the test's own.

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "support/RecordingNotificationServer.h"
#include "support/RelayProgramStart.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace parlume::testing;

namespace {

constexpr std::chrono::seconds patience{60};

// A zone where it is about noon now: the default quiet hours (midnight to six) never hold back
// what the test sends, whatever the hour it runs at.
QString middayZone()
{
    const int offset = 12 - QDateTime::currentDateTimeUtc().time().hour();
    // POSIX counts the offset westwards: "ZLV-5" is five hours ahead of UTC.
    return QStringLiteral("ZLV%1%2").arg(offset > 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(std::abs(offset));
}

// One running application under its own profile, and the channel that drives it.
class Application {
public:
    // `platform` "offscreen" lays out, exposes and activates the windows as a desktop would.
    Application(const QString& profile, const QString& relay, const QString& folder,
                const QString& platform = QStringLiteral("minimal"))
        : profile_(profile), control_(QDir(folder).filePath(profile + QStringLiteral(".control")))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVOCHAT_RELAY"), relay);
        environment.insert(QStringLiteral("ZELVOCHAT_TEST_CONTROL"), control_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        environment.insert(QStringLiteral("TZ"), middayZone());
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(ZELVOCHAT_PROGRAM), {QStringLiteral("--profile"), profile});
    }

    ~Application()
    {
        socket_.disconnectFromServer();
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10'000)) process_.kill();
        process_.waitForFinished(10'000);
    }

    // Waits until the application answers on its channel.
    bool connect()
    {
        return processEventsUntil(
                   [&] {
                       if (process_.state() == QProcess::NotRunning) return true;
                       if (socket_.state() == QLocalSocket::UnconnectedState) socket_.connectToServer(control_);
                       return socket_.state() == QLocalSocket::ConnectedState;
                   },
                   patience) &&
               socket_.state() == QLocalSocket::ConnectedState;
    }

    QJsonObject ask(QJsonObject request)
    {
        socket_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket_.flush();
        if (!processEventsUntil(
                [&] { return socket_.canReadLine() || socket_.state() != QLocalSocket::ConnectedState; }, patience))
            return {{QStringLiteral("error"), QStringLiteral("no answer")}};
        const QJsonObject answer = QJsonDocument::fromJson(socket_.readLine()).object();
        EXPECT_FALSE(answer.contains(QStringLiteral("error")))
            << profile_.toStdString() << ": " << answer.value(QStringLiteral("error")).toString().toStdString();
        return answer;
    }

    void set(const QString& object, const QString& property, const QJsonValue& value)
    {
        ask({{QStringLiteral("object"), object}, {QStringLiteral("set"), QJsonObject{{property, value}}}});
    }
    void call(const QString& object, const QString& method, QJsonArray arguments = {})
    {
        ask({{QStringLiteral("object"), object},
             {QStringLiteral("call"), method},
             {QStringLiteral("args"), arguments}});
    }
    QJsonValue get(const QString& object, const QString& property)
    {
        const QJsonObject answer =
            ask({{QStringLiteral("object"), object}, {QStringLiteral("get"), QJsonArray{property}}});
        return answer.value(QStringLiteral("values")).toObject().value(property);
    }
    QStringList list(const QString& object, const QString& property)
    {
        QStringList out;
        for (const QJsonValue& value : get(object, property).toArray())
            out.append(value.toString());
        return out;
    }

    // Waits until `condition`, asked again and again of the application, holds.
    template <typename Condition>
    bool until(Condition condition)
    {
        return processEventsUntil([&] { return process_.state() == QProcess::NotRunning || condition(); }, patience) &&
               process_.state() != QProcess::NotRunning;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    QString profile_;
    QString control_;
    QProcess process_;
    QLocalSocket socket_;
};

class TwoProfilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        relay.setProcessChannelMode(QProcess::SeparateChannels);
        const auto started = startRelayProgram(relay, QStringLiteral(PARLUME_RELAY_PROGRAM), [&](quint16 free) {
            return QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(free),
                               QStringLiteral("--state"), folder.filePath(QStringLiteral("relay/state.db"))};
        });
        port = started.port;
        ASSERT_TRUE(started.output.contains("listening")) << started.output.toStdString();
        ASSERT_TRUE(notifications.start()) << "the notification server could not take its name";
    }

    void TearDown() override
    {
        notifications.stop();
        relay.terminate();
        relay.waitForFinished(10'000);
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Enrols `application` under `pseudo` through its onboarding.
    void enrol(Application& application, const QString& pseudo)
    {
        ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "loading").toBool(); }));
        EXPECT_TRUE(application.get("onboarding", "needsOnboarding").toBool());
        // The relay the environment names is the one the onboarding offers.
        EXPECT_EQ(application.get("onboarding", "relay").toString(), address());
        application.set("onboarding", "pseudo", pseudo);
        application.call("onboarding", "enroll");
        ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "needsOnboarding").toBool(); }))
            << application.get("onboarding", "error").toString().toStdString();
    }

    // Both applications answering, each enrolled under its pseudonym.
    void startBoth(Application& first, const QString& firstPseudo, Application& second, const QString& secondPseudo)
    {
        ASSERT_TRUE(first.connect());
        ASSERT_TRUE(second.connect());
        enrol(first, firstPseudo);
        enrol(second, secondPseudo);
    }

    // `alice` finds `bob` by his pseudonym and asks him; `bob` sees the request and accepts it.
    void befriend(Application& alice, Application& bob, const QString& bobsPseudo)
    {
        alice.set("friends", "query", bobsPseudo);
        alice.call("friends", "search");
        ASSERT_TRUE(alice.until([&] { return !alice.list("friends", "results").isEmpty(); }))
            << alice.get("friends", "error").toString().toStdString();
        EXPECT_EQ(alice.list("friends", "results"), QStringList{QStringLiteral("@") + bobsPseudo});
        alice.call("friends", "request", {0});
        // The request shows as the card of Bob's rail, where he accepts it.
        const QString card = QStringLiteral("workspace.layout.rail.friendRequests");
        ASSERT_TRUE(bob.until([&] { return bob.get(card, "showsCard").toBool(); }))
            << alice.get("friends", "error").toString().toStdString();
        bob.call(card, "accept", {0});
        ASSERT_TRUE(bob.until([&] { return !bob.list("friends", "contacts").isEmpty(); }))
            << bob.get("friends", "error").toString().toStdString();
        ASSERT_TRUE(alice.until([&] { return !alice.list("friends", "contacts").isEmpty(); }));
    }

    // Sends `text` from the open pane of `from`; it shows in the pane of `to` once `to` opens it,
    // and as a notification before.
    void exchange(Application& from, Application& to, const QString& text)
    {
        const qsizetype before = notifications.notifies.size();
        // The receiver is in the background: the message comes as the desktop's notification.
        to.call("directPane", "close");
        to.set("workspaceWindow", "visible", false);
        from.set("directPane", "draft", text);
        from.call("directPane", "send");
        EXPECT_TRUE(from.until([&] { return !from.get("directPane", "sending").toBool(); }));
        EXPECT_EQ(from.get("directPane", "error").toString(), QString());
        EXPECT_TRUE(processEventsUntil(
            [&] {
                for (qsizetype i = before; i < notifications.notifies.size(); ++i) {
                    const auto& notify = notifications.notifies[i];
                    // A server that reads markup gets the text escaped.
                    if (notify.body.contains(text) || notify.body.contains(text.toHtmlEscaped()) ||
                        notify.body == zelvo::InboxNotifications::newMessageText)
                        return true;
                }
                return false;
            },
            patience))
            << "no notification of " << text.toStdString();
        to.set("workspaceWindow", "visible", true);
        to.call("directPane", "openContact", {0});
        const QString line = QStringLiteral(" : ") + text;
        EXPECT_TRUE(to.until([&] {
            const QStringList messages = to.list("directPane", "messages");
            return std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.endsWith(line); });
        })) << to.list("directPane", "messages").join(QLatin1Char('\n')).toStdString();
    }

    QTemporaryDir folder;
    QProcess relay;
    int port = 0;
    RecordingNotificationServer notifications;
};

TEST_F(TwoProfilesTest, EnrolBecomeFriendsAndTalk)
{
    Application alice(QStringLiteral("alice"), address(), folder.path());
    Application bob(QStringLiteral("bob"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_e2e"), bob, QStringLiteral("bob_e2e"));
    if (HasFatalFailure()) return;

    befriend(alice, bob, QStringLiteral("bob_e2e"));
    if (HasFatalFailure()) return;

    // A text each way, each shown in the other's pane.
    alice.call("directPane", "openContact", {0});
    ASSERT_TRUE(alice.get("directPane", "open").toBool());
    exchange(alice, bob, QStringLiteral("Salut Bob, c’est Alice <b>!</b>"));
    exchange(bob, alice, QStringLiteral("Bien reçu, Alice."));

    // Bob's window in front with no conversation open: Alice's next message comes as a card,
    // which opens her conversation.
    bob.call("directPane", "close");
    bob.call("workspaceWindow", "requestActivate");
    alice.set("directPane", "draft", QStringLiteral("Tu es là ?"));
    alice.call("directPane", "send");
    ASSERT_TRUE(bob.until([&] { return bob.get("messageBanner", "shown").toBool(); })) << "no card on Bob's side";
    EXPECT_EQ(bob.get("messageBanner", "body").toString(), QStringLiteral("Tu es là ?"));
    bob.call("messageBanner", "open");
    ASSERT_TRUE(bob.until([&] { return !bob.get("workspaceRoot", "selectedConversation").toString().isEmpty(); }));
    EXPECT_FALSE(bob.get("messageBanner", "shown").toBool());

    // Bob wizzes Alice from her conversation's header: one at a time, and Alice's side brings Bob's
    // conversation forward.
    bob.call("sidebar", "select", {0});
    ASSERT_TRUE(bob.until([&] { return bob.get("wizz", "canSend").toBool(); })) << "Bob's wizz button stays disabled";
    alice.call("directPane", "close");
    const QString aliceSelected = alice.get("workspaceRoot", "selectedConversation").toString();
    bob.call("wizz", "trigger");
    EXPECT_FALSE(bob.get("wizz", "canSend").toBool());
    ASSERT_TRUE(alice.until([&] {
        const QString selected = alice.get("workspaceRoot", "selectedConversation").toString();
        return !selected.isEmpty() && selected != aliceSelected;
    })) << "Bob's wizz never reached Alice";
    EXPECT_FALSE(bob.get("wizz", "showsError").toBool());
    EXPECT_FALSE(bob.get("wizz", "canSend").toBool()) << "the cool-down ended early";
    EXPECT_TRUE(alice.running() && bob.running());
}

// Alice shows her invitation as a QR code in the friends window; Bob reads a picture of it in his
// own window and sends it: the two are friends.
TEST_F(TwoProfilesTest, AnInvitationCodeReadFromAPictureMakesFriends)
{
    // Profiles of their own: the other story's are enrolled on its relay.
    Application alice(QStringLiteral("alice-invitation"), address(), folder.path());
    Application bob(QStringLiteral("bob-invitation"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_qr"), bob, QStringLiteral("bob_qr"));
    if (HasFatalFailure()) return;

    alice.call("friends", "openWindow");
    alice.set("friends", "sharing", true);
    ASSERT_TRUE(alice.until([&] { return alice.get("friends", "showsQrCode").toBool(); }))
        << alice.get("friends", "error").toString().toStdString();
    // Switching back and forth keeps the same code.
    const QString shown = alice.get("friends", "ownQrCode").toString();
    alice.set("friends", "sharing", false);
    alice.set("friends", "sharing", true);
    ASSERT_TRUE(alice.until([&] { return !alice.get("friends", "busy").toBool(); }));
    EXPECT_EQ(alice.get("friends", "ownQrCode").toString(), shown);

    // A screenshot of the code: four pixels a module, a white margin.
    QImage code = QImage::fromData(QByteArray::fromBase64(shown.section(QLatin1Char(','), 1).toLatin1()));
    ASSERT_FALSE(code.isNull());
    code = code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage picture(code.size() + QSize(64, 64), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).drawImage(32, 32, code);
    const QString file = QDir(folder.path()).filePath(QStringLiteral("invitation.png"));
    ASSERT_TRUE(picture.save(file));

    bob.call("friends", "openWindow");
    bob.call("friends", "readInvitationQRCode", {QUrl::fromLocalFile(file).toString()});
    ASSERT_TRUE(bob.until([&] { return !bob.get("friends", "addText").toString().isEmpty(); }))
        << bob.get("friends", "error").toString().toStdString();
    EXPECT_TRUE(bob.get("friends", "addText").toString().startsWith(QLatin1String("parlume://invitation?")));
    bob.call("friends", "sendRequest");
    ASSERT_TRUE(bob.until([&] {
        return bob.get("friends", "status").toString() == QStringLiteral("Demande envoyée.");
    })) << bob.get("friends", "error").toString().toStdString();
    ASSERT_TRUE(bob.until([&] { return !bob.list("friends", "contacts").isEmpty(); }));
    alice.call("friends", "closed");
    alice.call("friends", "opened");
    ASSERT_TRUE(alice.until([&] { return !alice.list("friends", "contacts").isEmpty(); }));
}

// A group made in the application's own new chat panel, then its settings opened: the panel's
// models reached through the window's own, over the relay program.
TEST_F(TwoProfilesTest, AGroupFromTheNewChatPanel)
{
    Application anna(QStringLiteral("anna"), address(), folder.path());
    Application bruno(QStringLiteral("bruno"), address(), folder.path());
    startBoth(anna, QStringLiteral("anna_e2e"), bruno, QStringLiteral("bruno_e2e"));
    if (HasFatalFailure()) return;
    befriend(anna, bruno, QStringLiteral("bruno_e2e"));
    if (HasFatalFailure()) return;

    const QString panel = QStringLiteral("workspace.layout.groupPanels.newChat");
    anna.call("workspaceRoot", "openNewChatPanel");
    anna.set(panel, "contactSearch", QStringLiteral("BRU"));
    const QStringList contacts = anna.list(panel + QStringLiteral(".contacts"), "keys");
    ASSERT_EQ(contacts.size(), 1);
    anna.call(panel, "toggle", {contacts.front()});
    EXPECT_EQ(anna.get(panel, "countText").toString(), QStringLiteral("1 sélectionné"));
    EXPECT_EQ(anna.get(panel, "titlePlaceholder").toString(), QStringLiteral("bruno_e2e"));
    anna.set(panel, "title", QStringLiteral("Les Deux"));
    anna.call(panel, "create");
    // Created, it is selected and the panel closes.
    QString group;
    ASSERT_TRUE(anna.until([&] {
        group = anna.get("workspaceRoot", "selectedConversation").toString();
        return !group.isEmpty() && group != contacts.front();
    }));

    const QString settings = QStringLiteral("workspace.layout.groupPanels.groupSettings.management");
    anna.call("workspaceRoot.content", "openSettingsFor", {group});
    ASSERT_TRUE(anna.until([&] { return anna.get(settings, "hasGroup").toBool(); }));
    EXPECT_EQ(anna.get(settings, "name").toString(), QStringLiteral("Les Deux"));
    EXPECT_EQ(anna.get(settings, "memberCountText").toString(), QStringLiteral("2 membres"));
    EXPECT_EQ(anna.list(settings + QStringLiteral(".members"), "keys").size(), 2);
    // The lifetime read from the relay, and changed there.
    ASSERT_TRUE(anna.until([&] { return anna.get(settings, "canChangeDuration").toBool(); }));
    EXPECT_EQ(anna.get(settings, "durationText").toString(), QStringLiteral("Conserver"));
    anna.call(settings, "chooseDuration", {3});
    ASSERT_TRUE(anna.until([&] { return anna.get(settings, "durationText").toString() == QStringLiteral("1 heure"); }));
    EXPECT_TRUE(anna.running() && bruno.running());
}

// Bob keeps Alice's conversation on screen: what she writes comes in at the end of his transcript,
// which follows it, and what he saw goes back to the relay as read.
TEST_F(TwoProfilesTest, AnOpenTranscriptFollowsNewMessagesAndAcknowledgesThem)
{
    // Profiles of their own: those of the other story keep its relay.
    Application alice(QStringLiteral("alicelit"), address(), folder.path());
    // Bob's window is laid out and focused: he reads what shows.
    Application bob(QStringLiteral("boblit"), address(), folder.path(), QStringLiteral("offscreen"));
    startBoth(alice, QStringLiteral("alice_lit"), bob, QStringLiteral("bob_lit"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_lit"));
    if (HasFatalFailure()) return;

    // The introduction of the permissions a new profile shows is a sheet over the window: Bob
    // closes it first, or nothing behind it is being read.
    bob.call("workspace", "closeSheet");
    bob.set("workspaceWindow", "visible", true);
    bob.call("workspaceWindow", "requestActivate");
    bob.call("directPane", "openContact", {0});
    alice.call("directPane", "openContact", {0});
    for (const QString& text : {QStringLiteral("Tu lis ?"), QStringLiteral("Voici la suite."),
                                QStringLiteral("Et la fin <i>en clair</i>.")}) {
        alice.set("directPane", "draft", text);
        alice.call("directPane", "send");
        ASSERT_TRUE(alice.until([&] { return !alice.get("directPane", "sending").toBool(); }));
        EXPECT_TRUE(bob.until([&] {
            const QStringList messages = bob.list("directPane", "messages");
            return !messages.isEmpty() && messages.last().endsWith(QStringLiteral(" : ") + text);
        })) << bob.list("directPane", "messages").join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(bob.get("directPane.content", "rowCount").toInt(), 3);
    EXPECT_TRUE(bob.get("directPane.content", "following").toBool());
    EXPECT_TRUE(bob.until([&] { return bob.get("directPane.content", "acknowledged").toInt() == 3; }))
        << bob.get("directPane.content", "acknowledged").toInt();
}

} // namespace
