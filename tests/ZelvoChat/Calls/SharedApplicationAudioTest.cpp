// The others' shared sound as the call room's controls see it: who is heard, in plain order, and the
// one loudness with « Couper le son » / « Son du partage ». No sound server answers here: the
// streams exist and play nowhere, which is all these cases need.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

#include "ZelvoChat/Calls/SharedApplicationAudio.h"

using zelvo::SharedApplicationAudio;

namespace {

const QByteArray frame(960, '\0');

class SharedApplicationAudioTest : public ::testing::Test {
protected:
    // Nothing of these cases may sound on the machine's own server.
    void SetUp() override { qputenv("PULSE_SERVER", "unix:/nonexistent/zelvo-no-sound"); }
};

TEST_F(SharedApplicationAudioTest, SourcesAreTheSharersHeardInPlainOrder)
{
    SharedApplicationAudio audio;
    EXPECT_FALSE(audio.offered());
    QSignalSpy changes(&audio, &SharedApplicationAudio::changed);

    audio.play(QStringLiteral("zoé"), frame);
    audio.play(QStringLiteral("Bob"), frame);
    audio.play(QStringLiteral("alice"), frame);
    audio.play(QStringLiteral("alice"), frame);
    // Frames out of form from someone else make no stream.
    audio.play(QStringLiteral("mallory"), QByteArray(959, '\0'));
    audio.play(QStringLiteral("mallory"), QByteArray(961, '\0'));
    EXPECT_EQ(audio.sources(), (QStringList{"Bob", "alice", "zoé"}));
    EXPECT_TRUE(audio.offered());
    EXPECT_EQ(changes.size(), 3) << "a frame of a stream already heard changes nothing";

    audio.end(QStringLiteral("Bob"));
    audio.end(QStringLiteral("nobody"));
    EXPECT_EQ(audio.sources(), (QStringList{"alice", "zoé"}));

    // Muted, a new sharer is still listed: the controls stay to bring the sound back.
    audio.setVolume(0);
    audio.play(QStringLiteral("carol"), frame);
    EXPECT_EQ(audio.sources(), (QStringList{"alice", "carol", "zoé"}));

    // Another room: no one's sound goes on, the loudness stays.
    audio.reset();
    EXPECT_TRUE(audio.sources().isEmpty());
    EXPECT_FALSE(audio.offered());
    EXPECT_EQ(audio.volume(), 0.0);
}

TEST_F(SharedApplicationAudioTest, TheButtonMutesAndRestoresAndTheSliderStoresWhatItGives)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        const char* what;
        double set; // negative with `toggle`: the button instead of the slider
        bool toggle;
        double volume; // after the step
        const char* title;
    };
    const Step steps[] = {
        {"at first", -1, false, 0.65, "Couper le son"},
        {"the button mutes", -1, true, 0, "Son du partage"},
        {"the button restores the default", -1, true, 0.65, "Couper le son"},
        {"the slider stores its value", 0.3, false, 0.3, "Couper le son"},
        {"the button mutes from any loudness", -1, true, 0, "Son du partage"},
        {"the slider unmutes", 1.5, false, 1.5, "Couper le son"},
        {"a loudness under 0 is refused", -0.2, false, 1.5, "Couper le son"},
        {"not a number is refused", nan, false, 1.5, "Couper le son"},
        {"the slider at 0 mutes", 0, false, 0, "Son du partage"},
        {"then the button brings the default", -1, true, 0.65, "Couper le son"},
    };
    SharedApplicationAudio audio;
    audio.play(QStringLiteral("alice"), frame);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.toggle)
            audio.toggleMute();
        else if (step.set != -1)
            audio.setVolume(step.set);
        EXPECT_EQ(audio.volume(), step.volume);
        EXPECT_EQ(audio.muteTitle(), QString::fromUtf8(step.title));
        // Frames keep coming whatever the loudness, and never fail.
        audio.play(QStringLiteral("alice"), frame);
        EXPECT_EQ(audio.sources(), QStringList{"alice"});
    }
}

} // namespace
