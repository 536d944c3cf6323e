#pragma once

// Profiles of the application, as processes, on the relay program, and the channel that drives
// each. Runs on a private session bus with an unlocked keyring (tests/keyring/run-with-keyring.sh);
// the notification server is the test's own. The processes are driven through their test control
// channel: what the user does goes through the items of the window's QML (clicks, keys, the
// wheel), on the offscreen platform that lays the windows out; the view-models are read where the
// window shows nothing to read.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "support/OnboardingSteps.h"
#include "support/RecordingNotificationServer.h"
#include "support/RelayProgramStart.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace parlume::testing::endtoend {

constexpr std::chrono::seconds patience{60};

// A zone where it is about noon now: the default quiet hours (midnight to six) never hold back
// what the test sends, whatever the hour it runs at.
inline QString middayZone()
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
                const QString& platform = QStringLiteral("offscreen"))
        : profile_(profile), control_(QDir(folder).filePath(profile + QStringLiteral(".control")))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVOCHAT_RELAY"), relay);
        environment.insert(QStringLiteral("ZELVOCHAT_TEST_CONTROL"), control_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Under the sanitizers, the application quits with its clock's sleeps still pending, and
        // their frames end with the process: the leak check, which a quit on a signal now reaches,
        // would count them and change the exit status the stories read.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        environment.insert(QStringLiteral("TZ"), middayZone());
        // Calls carry a tone and a test pattern (the story may choose its own tone): the machine
        // may have no microphone, camera or speakers.
        // A story that names "devices" has the desktop's default microphone and speakers.
        if (!environment.contains(QStringLiteral("ZELVOCHAT_TEST_MEDIA")))
            environment.insert(QStringLiteral("ZELVOCHAT_TEST_MEDIA"), QStringLiteral("tone:440"));
        else if (environment.value(QStringLiteral("ZELVOCHAT_TEST_MEDIA")) == u"devices")
            environment.remove(QStringLiteral("ZELVOCHAT_TEST_MEDIA"));
        // Recorded speech stands for the microphone.
        environment.insert(QStringLiteral("ZELVOCHAT_TEST_MICROPHONE"),
                           QStringLiteral(ZELVO_TESTDATA_DIR "/Voice/voix.wav"));
        // Voice messages play into nothing, at the pace of the clock.
        environment.insert(QStringLiteral("ZELVOCHAT_TEST_SPEAKER"), QStringLiteral("silent"));
        // Systems are rated against a catalogue that rates none: the machine's own system must not
        // decide the security level a story reads.
        const QString advisories = QDir(folder).filePath(QStringLiteral("advisories.json"));
        QFile catalogue(advisories);
        if (catalogue.open(QIODevice::WriteOnly))
            catalogue.write(QStringLiteral(R"({"reviewed": "%1", "products": {}})")
                                .arg(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate))
                                .toUtf8());
        catalogue.close();
        environment.insert(QStringLiteral("ZELVOCHAT_TEST_ADVISORIES"), advisories);
        // The files the user opens are written down here rather than handed to the desktop.
        environment.insert(QStringLiteral("ZELVOCHAT_TEST_OPENED"), opened());
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The permission introduction was shown on an earlier run: no sheet covers the workspace.
        // The profile's settings lie where the application keeps them, under its profile's name
        // (this process's own folders are the test mode's, not the application's).
        const QString config =
            environment.value(QStringLiteral("XDG_CONFIG_HOME"), QDir::homePath() + QStringLiteral("/.config"));
        SettingsStore(config + QStringLiteral("/ZelvoChat-") + profile + QStringLiteral("/settings.json"))
            .setValue(QStringLiteral("permissions.introduction.v1"), true);
        process_.start(QStringLiteral(ZELVOCHAT_PROGRAM), {QStringLiteral("--profile"), profile});
    }

    ~Application()
    {
        socket_.disconnectFromServer();
        if (process_.state() == QProcess::NotRunning) return;
        // A story that ended while the process was held lets it go first, so it can end.
        hold(false);
        process_.terminate();
        // Under the sanitizers the exit's leak check alone takes seconds on a loaded machine.
        const bool quit = process_.waitForFinished(int(std::chrono::milliseconds(patience).count()));
        if (!quit) process_.kill();
        process_.waitForFinished(10'000);
        // A crash once the application has quit, in its exit handlers, counts as much as one before.
        EXPECT_TRUE(quit && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
            << "the application of profile " << profile_.toStdString() << " did not quit cleanly";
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

    // The answer to `request`, an error among others.
    QJsonObject request(const QJsonObject& request)
    {
        socket_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket_.flush();
        if (!processEventsUntil(
                [&] { return socket_.canReadLine() || socket_.state() != QLocalSocket::ConnectedState; }, patience))
            return {{QStringLiteral("error"), QStringLiteral("no answer")}};
        return QJsonDocument::fromJson(socket_.readLine()).object();
    }

    QJsonObject ask(const QJsonObject& question)
    {
        const QJsonObject answer = request(question);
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

    // An item of a window's QML as the user finds it: by its name, the text it shows, inside
    // another; the index-th of those that show, top to bottom. The workspace window's unless
    // another is named (« call »: the call window).
    struct Item {
        QString name;
        std::optional<QString> showing = std::nullopt;
        QString within = {};
        int index = 0;
        QString window = QStringLiteral("workspace");
    };

    QJsonObject onItem(const Item& item, QJsonObject request)
    {
        request.insert(QStringLiteral("window"), item.window);
        if (!item.name.isEmpty()) request.insert(QStringLiteral("item"), item.name);
        if (item.showing) request.insert(QStringLiteral("showing"), *item.showing);
        if (!item.within.isEmpty()) request.insert(QStringLiteral("within"), item.within);
        request.insert(QStringLiteral("index"), item.index);
        return this->request(request);
    }
    // Does `action` on the item once it shows and the user can reach it (the window lays out
    // what changed on its next frame).
    QJsonObject act(const Item& item, const QJsonObject& action)
    {
        QJsonObject answer;
        const bool done = until([&] {
            answer = onItem(item, action);
            return !answer.contains(QStringLiteral("error"));
        });
        // The story cannot go on without its step: it ends here.
        if (!done)
            throw std::runtime_error(profile_.toStdString() + ": " +
                                     answer.value(QStringLiteral("error")).toString().toStdString());
        return answer;
    }
    void click(const Item& item) { act(item, {{QStringLiteral("click"), true}}); }
    // Clicks the field and types `text` into it.
    void type(const Item& field, const QString& text)
    {
        click(field);
        act(field, {{QStringLiteral("type"), text}});
    }
    void press(const Item& item, const QString& key) { act(item, {{QStringLiteral("key"), key}}); }
    QJsonValue read(const Item& item, const QString& property)
    {
        return onItem(item, {{QStringLiteral("get"), QJsonArray{property}}})
            .value(QStringLiteral("values"))
            .toObject()
            .value(property);
    }
    QStringList texts(const Item& item)
    {
        QStringList out;
        for (const QJsonValue& text :
             onItem(item, {{QStringLiteral("texts"), true}}).value(QStringLiteral("texts")).toArray())
            out.append(text.toString());
        return out;
    }
    // How many of the items show: none when none does.
    int count(const Item& item) { return onItem(item, {}).value(QStringLiteral("found")).toInt(); }
    // Outside the classic mode the banner holds the room of a call unseen once it exists, the call
    // floating: the user takes it into the workspace (« Afficher l’appel »). True once asked.
    bool showRoom()
    {
        const Item button{QStringLiteral("showCallRoom")};
        if (!until([&] { return count(button) > 0; })) return false;
        click(button);
        return true;
    }
    bool shows(const Item& item, const QString& text) { return texts(item).contains(text); }

    // Waits until `condition`, asked again and again of the application, holds.
    template <typename Condition>
    bool until(Condition condition)
    {
        return processEventsUntil([&] { return process_.state() == QProcess::NotRunning || condition(); }, patience) &&
               process_.state() != QProcess::NotRunning;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }
    // The list of the files the application opened ("open <path>") or showed in their folder.
    QString opened() const { return control_ + QStringLiteral(".opened"); }
    QStringList openedFiles() const
    {
        QFile log(opened());
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Holds the process where it is (SIGSTOP), or lets it go on (SIGCONT).
    void hold(bool held)
    {
        if (const qint64 pid = process_.processId(); pid > 0) ::kill(pid_t(pid), held ? SIGSTOP : SIGCONT);
    }

    // Sends SIGTERM, as a logout or `kill` does: whether the process then ended by itself, with
    // exit status 0.
    bool quitsOnTermination()
    {
        socket_.disconnectFromServer();
        process_.terminate();
        return process_.waitForFinished(int(std::chrono::milliseconds(patience).count())) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    QString profile_;
    QString control_;
    QProcess process_;
    QLocalSocket socket_;
};

// The welcome cards' « Créer un compte » as the user fills it: a photo from a file, the name and
// the @ as typed. Ends once the account exists.
inline void createAccountFromCards(Application& application, const QString& name, const QString& pseudo)
{
    ASSERT_TRUE(application.connect());
    ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "loading").toBool(); }));
    application.click({QStringLiteral("createAccountCard")});
    const PhotoFile photo;
    application.call("onboarding.photo", "importPhoto", QJsonArray{QUrl::fromLocalFile(photo.path).toString()});
    ASSERT_TRUE(application.until([&] { return application.get("onboarding.photo", "hasPhoto").toBool(); }));
    application.type({QStringLiteral("displayNameField")}, name);
    application.type({QStringLiteral("pseudoField")}, pseudo);
    application.click({QStringLiteral("createAccountButton")});
    ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "needsOnboarding").toBool(); }))
        << application.get("onboarding", "message").toString().toStdString();
}

// The recovery key sheet a new account opens by itself: « Générer une clé », then « Générer »; the
// key's text once shown, the sheet closed. Empty when no key showed.
inline QString generateRecoveryKey(Application& application)
{
    if (!application.until([&] { return application.get("workspace", "showsRecoveryKeySheet").toBool(); })) return {};
    application.click({QStringLiteral("generateRecoveryKey")});
    application.click({QStringLiteral("confirmGenerate")});
    QString key;
    if (!application.until([&] {
            key = application.read({QStringLiteral("recoveryKeyText")}, "text").toString();
            return key.size() == 47;
        })) {
        ADD_FAILURE() << application.get("recoveryKey", "error").toString().toStdString();
        return {};
    }
    application.click({QStringLiteral("recoveryKeyClose")});
    return key;
}

// A fresh device's « J’ai déjà un compte » with the account's recovery key. Ends once the device
// holds the account.
inline void restoreFromRecoveryKey(Application& application, const QString& key)
{
    ASSERT_TRUE(application.connect());
    ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "loading").toBool(); }));
    application.click({QStringLiteral("existingAccountCard")});
    application.type({QStringLiteral("recoveryField")}, key);
    application.click({QStringLiteral("restoreButton")});
    ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "needsOnboarding").toBool(); }))
        << application.get("onboarding", "message").toString().toStdString();
}

class TwoProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        relay.setProcessChannelMode(QProcess::SeparateChannels);
        const auto started = startRelayProgram(relay, QStringLiteral(PARLUME_RELAY_PROGRAM), [&](quint16 free) {
            QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(free),
                                  QStringLiteral("--state"), folder.filePath(QStringLiteral("relay/state.db"))};
            arguments << relayOptions();
            // The stories run beside a media server (tests/support/run-with-media-server.sh): the
            // relay issues its rooms' access.
            if (!qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
                arguments << QStringLiteral("--media-server") << qEnvironmentVariable("ZELVO_MEDIA_SERVER")
                          << QStringLiteral("--media-secret-file") << qEnvironmentVariable("ZELVO_MEDIA_SECRET_FILE");
            }
            return arguments;
        });
        port = started.port;
        ASSERT_TRUE(started.output.contains("listening")) << started.output.toStdString();
        ASSERT_TRUE(notifications.start()) << "the notification server could not take its name";
    }

    void TearDown() override
    {
        notifications.stop();
        if (const qint64 pid = relay.processId(); pid > 0) ::kill(pid_t(pid), SIGCONT);
        relay.terminate();
        relay.waitForFinished(10'000);
    }

    // What a story asks of the relay program beyond its address and state (a build it announces).
    virtual QStringList relayOptions() const { return {}; }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Enrols `application` under `pseudo` through its onboarding, with `name` as its profile's
    // name (the pseudonym when empty).
    void enrol(Application& application, const QString& pseudo, const QString& name = {})
    {
        ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "loading").toBool(); }));
        EXPECT_TRUE(application.get("onboarding", "needsOnboarding").toBool());
        // The relay the environment names is the one the onboarding offers.
        EXPECT_EQ(application.get("onboarding", "relay").toString(), address());
        // The creation form: a photo picked from a file, the name and the @.
        const PhotoFile photo;
        application.call("onboarding.photo", "importPhoto", QJsonArray{QUrl::fromLocalFile(photo.path).toString()});
        ASSERT_TRUE(application.until([&] { return application.get("onboarding.photo", "hasPhoto").toBool(); }))
            << application.get("onboarding", "error").toString().toStdString();
        application.set("onboarding", "displayName", name.isEmpty() ? pseudo : name);
        application.set("onboarding", "pseudo", pseudo);
        application.call("onboarding", "createAccount");
        ASSERT_TRUE(application.until([&] { return !application.get("onboarding", "needsOnboarding").toBool(); }))
            << application.get("onboarding", "error").toString().toStdString();
        // A new account opens its recovery key sheet; the stories start with nothing over the window.
        ASSERT_TRUE(application.until([&] { return application.get("workspace", "showsRecoveryKeySheet").toBool(); }));
        application.call("workspace", "closeSheet");
        ASSERT_TRUE(application.until([&] { return !application.get("workspace", "showsRecoveryKeySheet").toBool(); }));
    }

    // The application answering, enrolled under its pseudonym, its window in front with nothing
    // over it.
    void start(Application& application, const QString& pseudo, const QString& name = {})
    {
        ASSERT_TRUE(application.connect());
        enrol(application, pseudo, name);
        if (HasFatalFailure()) return;
        application.call("workspaceWindow", "requestActivate");
    }

    void startBoth(Application& first, const QString& firstPseudo, Application& second, const QString& secondPseudo)
    {
        start(first, firstPseudo);
        if (HasFatalFailure()) return;
        start(second, secondPseudo);
    }

    // `alice` asks `bob` by his pseudonym in her friends window, which she opens from the rail;
    // `bob` accepts the request on the card of his rail's popover.
    void befriend(Application& alice, Application& bob, const QString& bobsPseudo)
    {
        alice.click({QStringLiteral("friend-requests-rail")});
        alice.click({QStringLiteral("friendRequestsAddFriend")});
        alice.type({QStringLiteral("friendsAddField")}, bobsPseudo);
        alice.press({QStringLiteral("friendsAddField")}, QStringLiteral("Return"));
        const Application::Item feedback{QStringLiteral("friendsFeedback")};
        ASSERT_TRUE(alice.until([&] {
            return alice.read(feedback, "text").toString() == QStringLiteral("Demande envoyée.");
        })) << alice.get("friends", "error").toString().toStdString();
        alice.click({QStringLiteral("friendsClose")});

        const Application::Item railEntry{QStringLiteral("friend-requests-rail")};
        ASSERT_TRUE(bob.until([&] { return bob.read(railEntry, "count").toInt() == 1; })) << "no request on Bob's rail";
        bob.click(railEntry);
        // The one request, as the highlighted card of the popover: "✓" accepts it.
        const Application::Item accept{QStringLiteral("acceptRequest"), QStringLiteral("✓")};
        bob.click(accept);
        ASSERT_TRUE(bob.until([&] { return !bob.list("friends", "contacts").isEmpty(); }))
            << bob.get("friends", "error").toString().toStdString();
        ASSERT_TRUE(alice.until([&] { return !alice.list("friends", "contacts").isEmpty(); }));
        // Answered, the request leaves the rail.
        EXPECT_TRUE(bob.until([&] { return bob.read(railEntry, "count").toInt() == 0; }));
        bob.click({QStringLiteral("friendRequestsClose")});
    }

    // The user writes `text` in the open conversation's composer and sends it with Return.
    static void write(Application& from, const QString& text)
    {
        from.type({QStringLiteral("composer")}, text);
        from.press({QStringLiteral("composer")}, QStringLiteral("Return"));
        EXPECT_TRUE(from.until([&] { return from.get("directPane", "draft").toString().isEmpty(); }))
            << "the composer kept " << from.get("directPane", "draft").toString().toStdString();
        EXPECT_TRUE(from.until([&] { return !from.get("directPane", "sending").toBool(); }));
        EXPECT_EQ(from.get("directPane", "error").toString(), QString());
    }

    // The new chat panel, from the sidebar: one contact searched and picked (the panel offers their
    // pseudonym as the name), a name, "Chat Fresh !". Created, the group is selected and the panel
    // closes; its id.
    static QString createGroup(Application& anna, const QString& search, const QString& pseudonym, const QString& title)
    {
        const QString panel = QStringLiteral("workspace.layout.groupPanels.newChat");
        anna.click({QStringLiteral("newChat")});
        anna.type({QStringLiteral("newChatSearch")}, search);
        const QStringList contacts = anna.list(panel + QStringLiteral(".contacts"), "keys");
        EXPECT_EQ(contacts.size(), 1);
        const Application::Item contact{QStringLiteral("newChatContact")};
        EXPECT_TRUE(anna.until([&] { return anna.read(contact, "visible").toBool(); }));
        anna.click(contact);
        const Application::Item count{QStringLiteral("newChatCount")};
        EXPECT_TRUE(anna.until([&] { return anna.read(count, "text").toString() == QStringLiteral("1 sélectionné"); }))
            << anna.read(count, "text").toString().toStdString();
        EXPECT_EQ(anna.get(panel, "titlePlaceholder").toString(), pseudonym);
        anna.type({QStringLiteral("newChatTitle")}, title);
        anna.click({QStringLiteral("newChatCreate")});
        QString group;
        EXPECT_TRUE(anna.until([&] {
            group = anna.get("workspaceRoot", "selectedConversation").toString();
            return !group.isEmpty() && !contacts.contains(group);
        }));
        EXPECT_TRUE(anna.until([&] { return !anna.read({QStringLiteral("newChatCreate")}, "visible").toBool(); }));
        return group;
    }

    // The invited member opens the group from its sidebar row: only the relay-update notice with
    // the invitation shows until « Accepter », which opens the group's thread.
    static void acceptGroupInvitation(Application& member, const QString& title)
    {
        member.click({.name = QStringLiteral("conversationRow"), .showing = title});
        const Application::Item notice{QStringLiteral("groupNoticeTitle")};
        ASSERT_TRUE(member.until([&] { return member.read(notice, "visible").toBool(); }));
        EXPECT_EQ(member.read(notice, "text").toString(), QStringLiteral("Relais à mettre à jour"));
        EXPECT_EQ(member.read({QStringLiteral("groupInvitation")}, "text").toString(),
                  QStringLiteral("Invitation au groupe « %1 »").arg(title));
        EXPECT_EQ(member.count({QStringLiteral("groupTranscript")}), 0);
        member.click({QStringLiteral("acceptGroupInvitation")});
        ASSERT_TRUE(
            member.until([&] { return member.get("workspace.layout.groupConversation", "accepted").toBool(); }));
        EXPECT_TRUE(member.until([&] { return member.read({QStringLiteral("groupTranscript")}, "visible").toBool(); }));
    }

    // Opens the (only) conversation by a click on its row of the sidebar.
    static void openConversation(Application& application)
    {
        application.click({QStringLiteral("conversationRow")});
        EXPECT_TRUE(application.until([&] { return application.get("directPane", "open").toBool(); }))
            << "selected " << application.get("workspaceRoot", "selectedConversation").toString().toStdString()
            << ", shown " << application.get("workspace", "showsDirectPane").toBool();
    }

    // Presses the audio call button of `caller`'s open conversation once the relay takes calls, and
    // waits for `callee`'s window to ring.
    static void ring(Application& caller, Application& callee)
    {
        const Application::Item audio{QStringLiteral("audioCallButton")};
        ASSERT_TRUE(caller.until([&] { return caller.read(audio, "enabled").toBool(); }))
            << "the relay program never said it takes calls";
        caller.click(audio);
        ASSERT_TRUE(callee.until([&] { return callee.get("workspace.layout.call", "showsAnswerButtons").toBool(); }))
            << "the callee's window does not ring";
    }

    // `caller` calls `callee` (shown under `calleePseudo`) from their conversation without a
    // camera, `callee` answers so, and both are in the room.
    static void callAnswered(Application& caller, Application& callee, const QString& calleePseudo)
    {
        const QString call = QStringLiteral("workspace.layout.call");
        caller.click({.name = QStringLiteral("conversationRow"), .showing = calleePseudo});
        ASSERT_TRUE(caller.until([&] { return caller.get("directPane", "open").toBool(); }));
        ring(caller, callee);
        if (::testing::Test::HasFatalFailure()) return;
        callee.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
        ASSERT_TRUE(caller.until([&] { return caller.get(call, "showsRoom").toBool(); }))
            << caller.get(call, "errorText").toString().toStdString();
        ASSERT_TRUE(callee.until([&] { return callee.get(call, "showsRoom").toBool(); }));
        ASSERT_TRUE(caller.showRoom());
        ASSERT_TRUE(callee.showRoom());
    }

    // Sends `text` from the open pane of `from`; it shows in the pane of `to` once `to` opens it,
    // and as a notification before.
    void exchange(Application& from, Application& to, const QString& text)
    {
        const qsizetype before = notifications.notifies.size();
        // The receiver is in the background: the message comes as the desktop's notification.
        to.call("directPane", "close");
        to.set("workspaceWindow", "visible", false);
        write(from, text);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                for (qsizetype i = before; i < notifications.notifies.size(); ++i) {
                    const auto& notify = notifications.notifies[i];
                    // A server that reads markup gets the text escaped.
                    if (notify.body.contains(text) || notify.body.contains(text.toHtmlEscaped()) ||
                        notify.body == zelvo::InboxDecisions::newMessageText)
                        return true;
                }
                return false;
            },
            patience))
            << "no notification of " << text.toStdString();
        to.set("workspaceWindow", "visible", true);
        to.call("workspaceWindow", "requestActivate");
        openConversation(to);
        const Application::Item transcript{QStringLiteral("transcript")};
        EXPECT_TRUE(to.until([&] { return to.shows(transcript, text); }))
            << to.texts(transcript).join(QLatin1Char('\n')).toStdString();
    }

    // Bob taps the microphone of his open conversation, which records the test's speech (3.3 s)
    // hands-free, and sends it from the panel; it comes in Alice's open conversation.
    static void sendVoiceMessage(Application& bob, Application& alice)
    {
        bob.click({QStringLiteral("microphonePress")});
        ASSERT_TRUE(bob.until([&] { return bob.get("directPane.recorder", "handsFree").toBool(); }))
            << bob.get("directPane", "error").toString().toStdString() << " / active "
            << bob.get("directPane.recorder", "active").toBool();
        ASSERT_TRUE(bob.until([&] { return bob.get("directPane.recorder", "hasAudio").toBool(); }));
        // The whole of the recorded speech (3.3 s) is in the take.
        ASSERT_TRUE(bob.until([&] { return bob.get("directPane.recorder.levels", "elapsed").toDouble() > 3; }));
        EXPECT_TRUE(bob.read({QStringLiteral("voiceRecordingPanel")}, "visible").toBool());
        bob.click({QStringLiteral("sendRecording")});
        EXPECT_TRUE(bob.until([&] { return !bob.get("directPane.recorder", "active").toBool(); }));
        EXPECT_TRUE(alice.until([&] { return alice.get("directPane.content", "rowCount").toInt() == 1; }));
        const Application::Item aliceRow{QStringLiteral("conversationRow")};
        EXPECT_TRUE(alice.until([&] { return alice.texts(aliceRow).contains(QStringLiteral("Message vocal")); }))
            << alice.texts(aliceRow).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(bob.get("directPane", "error").toString(), QString());
    }

    QTemporaryDir folder;
    QProcess relay;
    int port = 0;
    RecordingNotificationServer notifications;
};

} // namespace parlume::testing::endtoend
