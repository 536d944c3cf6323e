#pragma once

// Sound played into and heard from a test's own sound server: beeping tones written as WAV for
// paplay, its pactl commands, and what one of its outputs plays, read at its monitor.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include "support/ToneMeasure.h"

namespace parlume::testing {

constexpr int soundRate = 48000;

// A mono 16-bit WAV of `seconds` of beeps at `hertz`: 200 ms of tone, 100 ms of silence, as a
// voice comes and goes (a tone that never stops is what noise suppression is made to remove).
inline QByteArray beeps(double hertz, int seconds)
{
    QByteArray samples;
    QDataStream out(&samples, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < soundRate * seconds; ++i) {
        const bool on = (i % (soundRate * 3 / 10)) < soundRate / 5;
        const double value = on ? 0.5 * std::sin(2 * std::numbers::pi * hertz * i / soundRate) : 0.0;
        out << qint16(value * 32767);
    }
    QByteArray wav;
    QDataStream header(&wav, QIODevice::WriteOnly);
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("RIFF", 4);
    header << quint32(36 + samples.size());
    header.writeRawData("WAVEfmt ", 8);
    header << quint32(16) << quint16(1) << quint16(1) << quint32(soundRate) << quint32(soundRate * 2) << quint16(2)
           << quint16(16);
    header.writeRawData("data", 4);
    header << quint32(samples.size());
    return wav + samples;
}

// Beeps played into devices of the sound server (paplay), until this object goes.
class TonePlayers {
public:
    // Plays `seconds` of beeps at `hertz` into the server's `device` (a sink: its monitor hears them).
    bool play(const QString& device, double hertz, int seconds)
    {
        const QString path = folder_.filePath(device + QStringLiteral(".wav"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(beeps(hertz, seconds)) <= 0) return false;
        file.close();
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + device, path});
        const bool started = player->waitForStarted();
        players_.push_back(std::move(player));
        return started;
    }
    ~TonePlayers()
    {
        for (const std::unique_ptr<QProcess>& player : players_) {
            player->kill();
            player->waitForFinished();
        }
    }

private:
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> players_;
};

// What pactl printed, or none when it failed.
inline std::optional<QString> pactlOutput(const QStringList& arguments)
{
    QProcess command;
    command.start(QStringLiteral("pactl"), arguments);
    if (!command.waitForFinished(10'000) || command.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(command.readAllStandardOutput()).trimmed();
}

inline bool pactl(const QStringList& arguments)
{
    return pactlOutput(arguments).has_value();
}

// What a device of the sound server plays, read at its monitor as mono float samples.
class Monitor {
public:
    explicit Monitor(const QString& sink)
    {
        process_.start(QStringLiteral("parec"), {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                                                 QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                                 QStringLiteral("--rate=48000"), QStringLiteral("--channels=1")});
    }
    ~Monitor()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // Whether the newest half second heard carries `hertz`, far above `other`.
    bool carries(double hertz, double other)
    {
        const std::optional<std::vector<float>> samples = newestHalfSecond();
        if (!samples) return false;
        const double wanted = powerAt(*samples, hertz, soundRate);
        return wanted > 1e-6 && wanted > 20 * powerAt(*samples, other, soundRate);
    }

    // Whether the newest half second heard (which holds at least one beep) carries nothing of
    // `hertz`.
    bool silentAt(double hertz)
    {
        const std::optional<std::vector<float>> samples = newestHalfSecond();
        return samples && powerAt(*samples, hertz, soundRate) < 1e-9;
    }

private:
    // None before half a second was heard.
    std::optional<std::vector<float>> newestHalfSecond()
    {
        heard_ += process_.readAllStandardOutput();
        constexpr qsizetype half = soundRate / 2 * qsizetype(sizeof(float));
        // Whole samples only: a read may end inside one.
        const qsizetype whole = heard_.size() - heard_.size() % qsizetype(sizeof(float));
        if (whole < half) return std::nullopt;
        heard_.remove(0, whole - half);
        std::vector<float> samples(soundRate / 2);
        std::memcpy(samples.data(), heard_.constData(), std::size_t(half));
        return samples;
    }

    QProcess process_;
    QByteArray heard_;
};

} // namespace parlume::testing
