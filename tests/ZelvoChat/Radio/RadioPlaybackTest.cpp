// The live radio as the card shows it, over a stream that reports what the test tells it: the
// states and their texts, the limits on connecting and stalling on the injected clock, reports of
// a stream already replaced, and the addresses that may be played.

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Radio/RadioPlayback.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

namespace {

using namespace std::chrono_literals;
using zelvo::RadioPlayback;

class ToldStream final : public zelvo::RadioStream {
public:
    void play() override { ++plays; }
    void stop() override { ++stops; }
    void tell(bool playing) { Q_EMIT playingChanged(playing); }
    void breakDown() { Q_EMIT failed(); }
    int plays = 0;
    int stops = 0;
};

struct RadioFixture {
    QTemporaryDir folder;
    parlume::SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    parlume::ManualClock clock;
    std::vector<QPointer<ToldStream>> streams;
    std::vector<QUrl> addresses;
    RadioPlayback radio{settings, clock, [this](const QUrl& address) {
                            addresses.push_back(address);
                            auto stream = std::make_unique<ToldStream>();
                            streams.push_back(stream.get());
                            return stream;
                        }};

    RadioFixture() { settings.setValue(RadioPlayback::urlKey, QStringLiteral("http://127.0.0.1:8790/direct.ogg")); }
    void advance(std::chrono::seconds by)
    {
        clock.advance(by);
        parlume::testing::drainEvents();
    }
    // The button, the status line and whether a stream runs.
    std::tuple<QString, QString, bool> shown() const
    {
        return {radio.buttonText(), radio.statusText(), radio.running()};
    }
};

const QString listen = QStringLiteral("Écouter en direct");
const QString stopLabel = QStringLiteral("Arrêter");
const QString connecting = QStringLiteral("Connexion au direct…");
const QString unavailable = QStringLiteral("Le direct est indisponible. Réessaie dans un instant.");

TEST(RadioPlaybackTest, TheCardFollowsTheStreamThroughItsStates)
{
    RadioFixture f;
    EXPECT_TRUE(f.radio.offered());
    EXPECT_EQ(f.shown(), std::make_tuple(listen, QString(), false));

    f.radio.toggle();
    ASSERT_EQ(f.streams.size(), 1u);
    EXPECT_EQ(f.streams[0]->plays, 1);
    EXPECT_EQ(f.addresses[0], QUrl(QStringLiteral("http://127.0.0.1:8790/direct.ogg")));
    EXPECT_EQ(f.shown(), std::make_tuple(stopLabel, connecting, true));
    f.streams[0]->tell(true);
    EXPECT_EQ(f.shown(), std::make_tuple(stopLabel, QString(), true));
    EXPECT_TRUE(f.radio.playing());
    f.streams[0]->tell(false); // the network stalls: connecting again
    EXPECT_EQ(f.shown(), std::make_tuple(stopLabel, connecting, true));
    f.streams[0]->tell(true);
    f.streams[0]->breakDown();
    EXPECT_EQ(f.shown(), std::make_tuple(listen, unavailable, false));
    f.radio.stop(); // nothing runs: the error stays
    EXPECT_EQ(f.radio.error(), unavailable);

    // Again: the error goes at once; the button stops a stream still connecting.
    f.radio.toggle();
    EXPECT_EQ(f.shown(), std::make_tuple(stopLabel, connecting, true));
    f.radio.toggle();
    EXPECT_EQ(f.shown(), std::make_tuple(listen, QString(), false));
    EXPECT_EQ(f.streams[1]->stops, 1);
}

TEST(RadioPlaybackTest, ConnectingAndStallingHaveTheirLimits)
{
    struct Case {
        const char* name;
        bool playsFirst;
        std::chrono::seconds before;
        std::chrono::seconds limit;
    };
    for (const Case& c :
         std::vector<Case>{{"connecting", false, 14s, 15s}, {"stalled after playing", true, 19s, 20s}}) {
        SCOPED_TRACE(c.name);
        RadioFixture f;
        f.radio.start();
        if (c.playsFirst) {
            f.advance(10s);
            f.streams[0]->tell(true);
            f.advance(60s);
            EXPECT_TRUE(f.radio.playing()) << "playing has no limit";
            f.streams[0]->tell(false);
        }
        f.advance(c.before);
        EXPECT_TRUE(f.radio.buffering());
        f.advance(c.limit - c.before);
        EXPECT_EQ(f.shown(), std::make_tuple(listen, unavailable, false));
    }
}

TEST(RadioPlaybackTest, AReportOfAnOlderStreamChangesNothing)
{
    RadioFixture f;
    f.radio.start();
    QPointer<ToldStream> first = f.streams[0];
    f.radio.stop();
    f.radio.start();
    ASSERT_EQ(f.streams.size(), 2u);
    // The first stream, replaced but not yet let go, reports late.
    if (first) {
        first->tell(true);
        first->breakDown();
    }
    EXPECT_EQ(f.shown(), std::make_tuple(stopLabel, connecting, true));
    // Its limit ran from its own start: the second stream keeps its own.
    f.advance(10s);
    f.radio.stop();
    f.radio.start();
    f.advance(10s);
    EXPECT_TRUE(f.radio.buffering());
}

TEST(RadioPlaybackTest, OnlyASafeAddressIsPlayed)
{
    struct Case {
        const char* address;
        bool offered;
    };
    for (const Case& c : std::vector<Case>{{"https://direct.example/vrillon.ogg", true},
                                           {"http://127.0.0.1:8790/direct.ogg", true},
                                           {"http://direct.example/vrillon.ogg", false},
                                           {"http://localhost:8790/direct.ogg", false},
                                           {"file:///etc/passwd", false},
                                           {"https://user:secret@direct.example/", false},
                                           {"", false}}) {
        RadioFixture f;
        f.settings.setValue(RadioPlayback::urlKey, QString::fromLatin1(c.address));
        EXPECT_EQ(f.radio.offered(), c.offered) << c.address;
        f.radio.start();
        EXPECT_EQ(f.radio.running(), c.offered) << c.address;
    }
}

// The card as the workspace shows it: the button and the line under it follow the stream, and
// the button is off during a call.
TEST(RadioPlaybackTest, TheCardShowsTheButtonAndTheLineUnderIt)
{
    parlume::testing::WarningWatch watch;
    RadioFixture f;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\nRadioVrillon {}\n",
                      QUrl(QStringLiteral("qrc:/ZelvoChat/RadioCardTest.qml")));
    std::unique_ptr<QObject> card(component.createWithInitialProperties({{"radio", QVariant::fromValue(&f.radio)}}));
    ASSERT_TRUE(card) << component.errorString().toStdString();
    QQuickWindow window;
    qobject_cast<QQuickItem*>(card.get())->setParentItem(window.contentItem());
    const auto button = [&] { return card->findChild<QQuickItem*>(QStringLiteral("radioButton")); };
    const auto status = [&] { return card->findChild<QQuickItem*>(QStringLiteral("radioStatus")); };
    ASSERT_TRUE(button() && status());
    EXPECT_EQ(button()->property("text").toString(), listen);
    EXPECT_FALSE(status()->isVisible());

    ASSERT_TRUE(QMetaObject::invokeMethod(button(), "clicked"));
    EXPECT_EQ(button()->property("text").toString(), stopLabel);
    EXPECT_EQ(status()->property("text").toString(), connecting);
    f.streams[0]->tell(true);
    EXPECT_EQ(status()->property("text").toString(), QString());
    f.streams[0]->breakDown();
    EXPECT_EQ(button()->property("text").toString(), listen);
    EXPECT_EQ(status()->property("text").toString(), unavailable);

    f.radio.setAvailable(false);
    EXPECT_FALSE(button()->isEnabled());
    f.radio.start();
    EXPECT_FALSE(f.radio.running()) << "no stream during a call";
}

} // namespace
