#pragma once

// The call sounds of a test: every start is recorded by name, and each handle says whether it is
// still playing (stopped by the model, never by time).

#include "ZelvoChat/Platform/CallSoundOutput.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace parlume::testing {

class RecordingCallSounds : public zelvo::CallSoundOutput {
public:
    class Sound : public zelvo::PlayingSound {
    public:
        explicit Sound(QString name, bool looping) : name(std::move(name)), looping(looping) {}
        void stop() override { playing = false; }
        bool isPlaying() const override { return playing; }
        void restart() override { playing = true; }

        QString name;
        bool looping;
        bool playing = true;
    };

    std::shared_ptr<zelvo::PlayingSound> start(const QString& sound, bool looping) override
    {
        auto started = std::make_shared<Sound>(sound, looping);
        started_.push_back(started);
        return started;
    }

    // The names started, in order.
    QStringList started() const
    {
        QStringList names;
        for (const auto& sound : started_)
            names.append(sound->name);
        return names;
    }
    int count(const QString& name) const { return int(started().count(name)); }
    // Whether a sound of this name plays now.
    bool playing(const QString& name) const
    {
        for (const auto& sound : started_) {
            if (sound->name == name && sound->playing && sound.use_count() > 1) return true;
        }
        return false;
    }

private:
    std::vector<std::shared_ptr<Sound>> started_;
};

} // namespace parlume::testing
