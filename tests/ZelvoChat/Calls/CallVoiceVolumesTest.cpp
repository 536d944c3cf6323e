#include "ZelvoChat/Calls/CallVoiceVolumes.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallParticipantVolumesModel.h"
#include "support/CallPeople.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using zelvo::CallVoiceVolumes;
using zelvo::MediaParticipant;
using zelvo::MediaRoom;
using zelvo::MediaTrackPublication;
using zelvo::RemoteAudioTrack;

namespace {

// A remote voice as the media layer plays it: the volumes set, with the thread each came on, and
// the listener the meter puts on it.
class PlayedVoice : public RemoteAudioTrack {
public:
    // Called from the volume thread while the test thread reads, hence the lock. Both vectors grow
    // under the same lock, so volumes_[i] was set on the thread named threads_[i].
    void setPlaybackVolume(double volume) override
    {
        const std::lock_guard lock(mutex_);
        volumes_.push_back(volume);
        threads_.push_back(QThread::currentThread()->objectName());
    }
    double playbackVolume() const override
    {
        const std::lock_guard lock(mutex_);
        return volumes_.empty() ? 1.0 : volumes_.back();
    }
    void setListener(Listener listener) override
    {
        const std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    // An empty Listener handed to setListener counts as no meter, so removing a meter shows here
    // as false.
    bool listened() const
    {
        const std::lock_guard lock(mutex_);
        return static_cast<bool>(listener_);
    }
    // Gives nullopt until a volume has been set, where playbackVolume would answer 1.0. This lets
    // a test tell a voice that was really given 1.0 from one nobody touched.
    std::optional<double> lastVolume() const
    {
        const std::lock_guard lock(mutex_);
        if (volumes_.empty()) return std::nullopt;
        return volumes_.back();
    }
    std::vector<QString> threads() const
    {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    // `seconds` of a 440 Hz tone of `amplitude`, in 10 ms buffers, as the decoder gives them.
    void play(double amplitude, double seconds)
    {
        std::vector<float> buffer(480);
        // Buffers go out as fast as the loop runs, not in real time: 3.0 seconds is 300 buffers of
        // 480 samples, all delivered before play returns. phase_ carries on across buffers and
        // calls, so the tone has no jump between them.
        for (int b = 0; b < int(seconds * 100); ++b) {
            for (std::size_t h = 0; h < buffer.size(); ++h, ++phase_)
                buffer[h] = float(amplitude * std::sin(2 * std::numbers::pi * 440 * double(phase_) / 48000));
            // The lock is held while the listener runs, so a setListener from another thread waits
            // for the current buffer and the old listener is not running once it returns. The
            // listener must not call back into this voice, since the mutex is not recursive.
            // Between buffers the lock is free, which lets a volume change in.
            const std::lock_guard lock(mutex_);
            if (listener_) listener_(buffer.data(), buffer.size(), 1, 48000);
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> volumes_;
    std::vector<QString> threads_;
    Listener listener_;
    std::size_t phase_ = 0;
};

// A room whose remote participants and their voices the test sets.
class VoicesRoom : public MediaRoom {
public:
    bool connected() const override { return true; }
    const MediaParticipant& localParticipant() const override { return local_; }
    std::vector<MediaParticipant> remoteParticipants() const override { return participants; }
    QCoro::Task<void> leave() override { co_return; }
    // A track without a voice gives null. The voices map is separate from the participants list,
    // so a test can replace a voice or drop a participant without touching the other.
    std::shared_ptr<RemoteAudioTrack> remoteAudio(const QString& track) const override
    {
        const auto found = voices.find(track);
        return found == voices.end() ? nullptr : found->second;
    }
    bool speaking(const QString& identity) const override { return speakers.contains(identity); }

    // A participant publishing a microphone track `track`, subscribed and played.
    std::shared_ptr<PlayedVoice> add(const QString& identity, const QString& track)
    {
        participants.push_back({.identity = identity,
                                .metadata = std::nullopt,
                                .publications = {{.kind = MediaTrackPublication::Kind::audio, .track = track}}});
        auto voice = std::make_shared<PlayedVoice>();
        voices[track] = voice;
        // Sent only once both the participant and the voice are in place, because a slot may ask
        // remoteAudio for the new track while the signal is still being delivered.
        Q_EMIT participantsChanged();
        return voice;
    }

    // Tests change these three directly, which tells no one: they must emit participantsChanged
    // themselves afterwards.
    std::vector<MediaParticipant> participants;
    std::map<QString, std::shared_ptr<PlayedVoice>> voices;
    std::set<QString> speakers;

private:
    MediaParticipant local_;
};

struct CallVoiceVolumesTest : ::testing::Test {
    // Declared before settings, so the folder exists when the store is given its path and is
    // removed only after the store is gone. Each test starts with its own settings file.
    QTemporaryDir folder;
    parlume::SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<VoicesRoom> room = std::make_shared<VoicesRoom>();

    static bool reaches(const PlayedVoice& voice, double volume)
    {
        // A voice that was never given a volume does not pass, even for 1.0: an actual write is
        // needed.
        return processEventsUntil([&] {
            const auto last = voice.lastVolume();
            return last && std::abs(*last - volume) < 1e-9;
        });
    }
};

TEST_F(CallVoiceVolumesTest, HandSetVolumesReachEachTrackOnTheVolumeThreadOnly)
{
    CallVoiceVolumes volumes(&settings);
    const auto bob = room->add(QStringLiteral("bob"), QStringLiteral("feed-b/0"));
    const auto carol = room->add(QStringLiteral("carol"), QStringLiteral("feed-c/0"));
    // Bob and Carol joined before this, so follow has to pick up those already in the room as well
    // as later arrivals.
    volumes.follow(room);
    EXPECT_EQ(volumes.volume(QStringLiteral("bob")), 1.0);

    struct Case {
        double set;
        double applied;
    };
    // Values are held between 0 and 2, so 3.5 gives 2.0 and -1.0 gives 0.0. NaN cannot be ordered
    // against either bound and falls back to 1.0; coming after a 0.0, it needs a new write to the
    // track to pass.
    for (const Case c :
         {Case{0.0, 0.0}, Case{1.5, 1.5}, Case{2.0, 2.0}, Case{3.5, 2.0}, Case{-1.0, 0.0}, Case{std::nan(""), 1.0}}) {
        volumes.setVolume(c.set, QStringLiteral("bob"));
        EXPECT_EQ(volumes.volume(QStringLiteral("bob")), c.applied) << c.set;
        EXPECT_TRUE(reaches(*bob, c.applied)) << c.set;
    }
    // Passes both when Carol's track was given no volume at all and when it was given 1.0.
    EXPECT_FALSE(carol->lastVolume().has_value() && *carol->lastVolume() != 1.0) << "only Bob's track changes";
    EXPECT_FALSE(bob->listened()) << "no meter while the automatic volume is off";
    for (const QString& thread : bob->threads())
        EXPECT_EQ(thread, QStringLiteral("fr.parlume.call-volume"));
}

TEST_F(CallVoiceVolumesTest, AutomaticVolumeMetersEveryVoiceAboveZeroAndIsStored)
{
    {
        CallVoiceVolumes volumes(&settings);
        EXPECT_FALSE(volumes.adjustsParticipantVolume());
        volumes.follow(room);
        volumes.setAdjustsParticipantVolume(true);
        // A participant who arrives is metered and gets the hand-set volume at once, before any sound.
        const auto bob = room->add(QStringLiteral("bob"), QStringLiteral("feed-b/0"));
        // No events are processed before this check, so the meter must be in place by the time
        // participantsChanged has been delivered.
        EXPECT_TRUE(bob->listened());
        EXPECT_TRUE(reaches(*bob, 1.0));

        // A loud voice the room reports speaking is brought down towards half.
        room->speakers.insert(QStringLiteral("bob"));
        // Emitted after the insert, so that a slot asking the room who is speaking already finds
        // Bob.
        Q_EMIT room->participantsChanged();
        // A sine's RMS is its amplitude divided by the square root of 2, so this tone has an RMS
        // of 0.26.
        bob->play(0.26 * std::numbers::sqrt2, 3.0);
        EXPECT_TRUE(processEventsUntil([&] { return bob->lastVolume() && *bob->lastVolume() < 0.55; }))
            << bob->lastVolume().value_or(-1);

        // Down to 0: no meter, the track silent; the meter never comes back on its own.
        volumes.setVolume(0, QStringLiteral("bob"));
        // The meter must be gone as soon as setVolume returns, whereas the 0.0 arrives through the
        // volume thread and is waited for.
        EXPECT_FALSE(bob->listened());
        EXPECT_TRUE(reaches(*bob, 0.0));
        volumes.setVolume(1, QStringLiteral("bob"));
        EXPECT_TRUE(bob->listened());

        // Switched off: every meter goes and the hand-set volume stays.
        volumes.setVolume(1.5, QStringLiteral("bob"));
        // Bob's track was turned down by the meter earlier, so reaching exactly 1.5 shows that no
        // automatic gain is left on top of the hand-set volume.
        volumes.setAdjustsParticipantVolume(false);
        EXPECT_FALSE(bob->listened());
        EXPECT_TRUE(reaches(*bob, 1.5));
    }
    // The flag was last switched off above, so the true read below can only come from the value
    // written here, which the new object picks up when it is built.
    settings.setValue(CallVoiceVolumes::adjustsKey, true);
    CallVoiceVolumes stored(&settings);
    EXPECT_TRUE(stored.adjustsParticipantVolume());
}

TEST_F(CallVoiceVolumesTest, MetersGoWithTheirTrackAndWithTheRoom)
{
    settings.setValue(CallVoiceVolumes::adjustsKey, true);
    CallVoiceVolumes volumes(&settings);
    const auto bob = room->add(QStringLiteral("bob"), QStringLiteral("feed-b/0"));
    const auto carol = room->add(QStringLiteral("carol"), QStringLiteral("feed-c/0"));
    volumes.follow(room);
    EXPECT_TRUE(bob->listened() && carol->listened());

    // Carol leaves: her meter goes, Bob's stays.
    room->participants.pop_back();
    // Carol was added last, so pop_back removed her. Her voice is still in the voices map: the
    // meter has to go because no participant publishes the track any more.
    Q_EMIT room->participantsChanged();
    EXPECT_FALSE(carol->listened());
    EXPECT_TRUE(bob->listened());

    // A renegotiated track is a new one: the meter moves to it.
    const auto renewed = std::make_shared<PlayedVoice>();
    // The track keeps its name and only the object behind it changes, so comparing names would
    // leave the meter on the old voice. Using add here would list Bob twice.
    room->voices[QStringLiteral("feed-b/0")] = renewed;
    Q_EMIT room->participantsChanged();
    EXPECT_FALSE(bob->listened());
    EXPECT_TRUE(renewed->listened());

    // The call ends: nothing measures any more, and the old room's changes change nothing.
    volumes.follow(nullptr);
    EXPECT_FALSE(renewed->listened());
    // Bob is still listed with this voice, so a connection left on the old room would meter it
    // again.
    Q_EMIT room->participantsChanged();
    EXPECT_FALSE(renewed->listened());
}

// The call's media: every room is the test's one room of voices.
class VoicesMedia : public zelvo::MediaRoomClient {
public:
    QCoro::Task<std::shared_ptr<MediaRoom>> connect(Connection, parlume::CancellationToken) override
    {
        std::shared_ptr<MediaRoom> joined = room;
        co_return joined;
    }
    std::shared_ptr<VoicesRoom> room = std::make_shared<VoicesRoom>();
};

// Alice in a call with Bob, through the call model's own join.
struct InCall {
    InCall()
    {
        // Bob is in the room before Alice joins, so his voice is there when the call model
        // receives the room.
        bob = media.room->add(QStringLiteral("bob"), QStringLiteral("feed-b/0"));
        c.place();
        zelvo::VideoCallModel& a = c.a.model;
        parlume::VideoRoomAccess access;
        access.url = QStringLiteral("ws://127.0.0.1:9");
        access.token = QStringLiteral("room:device:member");
        // place() must come first, as it gives the context the call ID and key dereferenced here.
        // The grant is answered on the spot, and its address and token go unused because
        // VoicesMedia ignores the connection it is given.
        runTask(a.joins().join(*a.context().activeCallID(), *a.context().key, false, false,
                               [access](parlume::CancellationToken) -> QCoro::Task<zelvo::CallVocabulary::RoomGrant> {
                                   co_return zelvo::CallVocabulary::RoomGrant{access, QStringLiteral("alice")};
                               },
                               {}));
        EXPECT_EQ(a.context().room, media.room);
    }
    zelvo::VideoCallModel& model() { return c.a.model; }

    // Declared before c, which keeps a pointer to it: it is built first and destroyed last.
    VoicesMedia media;
    CallPeople c{&media};
    std::shared_ptr<PlayedVoice> bob;
};

TEST(CallParticipantVolumes, TheVolumeRowsDriveEachVoiceThroughTheCallModel)
{
    QtWarnings warnings;
    InCall t;
    // Lives on the stack ahead of the engine and the window, so the QML that holds a pointer to it
    // is destroyed first.
    zelvo::CallParticipantVolumesModel volumeRows(t.model());
    zelvo::CallParticipantVolumesModel* volumes = &volumeRows;
    QQmlEngine engine;
    const QmlWindow loaded = loadQmlWindow(engine, R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property CallParticipantVolumesModel volumes
            width: 380
            height: 200
            visible: true
            CallParticipantVolumes { volumes: window.volumes; width: 380 }
        }
    )",
                                           {{QStringLiteral("volumes"), QVariant::fromValue(volumes)}});
    QQuickWindow* window = loaded.window();
    ASSERT_TRUE(window) << loaded.errors.toStdString();

    QQuickItem* reset = drawnOne(*window, QStringLiteral("participantVolumeReset"));
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->property("text").toString(), QStringLiteral("100\u00a0%"));
    QQuickItem* slider = drawnOne(*window, QStringLiteral("participantVolumeSlider"));
    ASSERT_TRUE(slider);
    // The slider ends at the same 2.0 where CallVoiceVolumes caps a volume.
    EXPECT_EQ(slider->property("to").toDouble(), 2.0);
    EXPECT_EQ(slider->property("stepSize").toDouble(), 0.05);

    // The slider's value, on its 5 % steps, reaches Bob's track; the row says 150 %.
    volumes->setVolume(QStringLiteral("bob"), 1.52);
    // 1.52 is 30.4 steps of 0.05 and snaps to 30, which is 1.5. The checks below compare with ==,
    // so the snapping may leave no rounding residue.
    EXPECT_TRUE(processEventsUntil([&] { return reset->property("text").toString() == QStringLiteral("150\u00a0%"); }));
    EXPECT_TRUE(processEventsUntil([&] { return t.bob->lastVolume() == 1.5; }));
    EXPECT_EQ(slider->property("value").toDouble(), 1.5);
    // The percentage sets it back to exactly 100 %.
    clickCentre(*window, reset);
    EXPECT_TRUE(processEventsUntil([&] { return t.bob->lastVolume() == 1.0; }));
    EXPECT_TRUE(processEventsUntil([&] { return reset->property("text").toString() == QStringLiteral("100\u00a0%"); }));

    // « Volume automatique » meters Bob's voice, and the call's end lets it go.
    EXPECT_FALSE(t.bob->listened());
    QQuickItem* automatic = drawnOne(*window, QStringLiteral("participantVolumeAutomatic"));
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->property("text").toString(), QStringLiteral("Volume automatique"));
    clickCentre(*window, automatic);
    EXPECT_TRUE(processEventsUntil([&] { return t.bob->listened(); }));
    t.model().session().tearDownCall();
    EXPECT_TRUE(processEventsUntil([&] { return !t.bob->listened(); }));
    // The item stays in the window after the call and only turns invisible, so it is looked up by
    // name and asked for its visibility.
    EXPECT_TRUE(processEventsUntil([&] { return !namedItem(*window, "participantVolumes")->isVisible(); }))
        << "no rows without a call";
    // Checked last, so that warnings raised by bindings as the call goes away count too.
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

} // namespace
