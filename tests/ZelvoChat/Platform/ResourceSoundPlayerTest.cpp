/*
 * Checks ResourceSoundPlayer against real files, first in a temporary folder and then in the
 * application's resources, and decodeWave against waves built in memory. The first test follows
 * the player through source(): an empty or unchanged URL after play() means the name was turned
 * down or not found. The second builds each wave from nested chunks and compares the decoded
 * format and byte count with a table, where an empty format stands for a refusal.
 */
#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"

#include "support/QtPrinters.h"

namespace {

// A tenth of a second of silence: 16-bit mono PCM at 8 kHz.
void writeWave(const QString& path)
{
    const quint32 samples = 800;
    QFile file(path);
    // A failed ASSERT_TRUE returns from this helper alone, so the helper must return void and the
    // calling test goes on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF length leaves out its own 8-byte header: 4 bytes of WAVE, 24 of format chunk and 8
    // of data header make 36, plus 1600 of samples, so 1636.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
}

TEST(ResourceSoundPlayer, PlaysNamedSoundsOfItsFolderOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("sounds")));
    const QString folder = QDir(root.path()).filePath(QStringLiteral("sounds"));
    writeWave(QDir(folder).filePath(QStringLiteral("wizz.wav")));
    // This file exists, so silence for "../outside" shows that the name was refused rather than
    // that nothing was found.
    writeWave(QDir(root.path()).filePath(QStringLiteral("outside.wav")));

    zelvo::ResourceSoundPlayer player(folder);
    // Missing sounds and names that reach out of the folder play nothing.
    for (const char* name : {"message", "", "../outside", "../sounds/wizz", ".hidden"})
        player.play(QString::fromLatin1(name));
    EXPECT_EQ(player.source(), QUrl());

    player.play(QStringLiteral("wizz"));
    EXPECT_EQ(player.source(), QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("wizz.wav"))));
    // A sound that is missing leaves the last source in place instead of clearing it.
    player.play(QStringLiteral("message"));
    EXPECT_EQ(player.source(), QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("wizz.wav"))));

    // The application's own resources hold no such sound: still silent, no failure.
    zelvo::ResourceSoundPlayer resources;
    resources.play(QStringLiteral("no-such-sound"));
    EXPECT_EQ(resources.source(), QUrl());

    // The application's own wizz: a short sound of its resources, played from there.
    QFile wizz(QStringLiteral(":/ZelvoChat/sounds/wizz.wav"));
    ASSERT_TRUE(wizz.open(QIODevice::ReadOnly));
    // 44 bytes hold the RIFF header (12), a 16-byte format chunk with its header (24) and the data
    // header (8). The sample rate then lies at offset 24, after the tag and the channel count.
    const QByteArray header = wizz.read(44);
    ASSERT_EQ(header.left(4), QByteArray("RIFF"));
    EXPECT_EQ(header.mid(8, 8), QByteArray("WAVEfmt "));
    QDataStream in(header.mid(24, 4));
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 rate = 0;
    in >> rate;
    ASSERT_GT(rate, 0u);
    // Under a second of 16-bit mono.
    EXPECT_LT(wizz.size() - 44, qint64(rate) * 2);
    resources.play(QStringLiteral("wizz"));
    EXPECT_EQ(resources.source(), QUrl(QStringLiteral("qrc:/ZelvoChat/sounds/wizz.wav")));
    resources.stop();
}

// A chunk of a wave file: its four-letter id, its declared length and its bytes.
QByteArray chunk(const char* id, const QByteArray& body, quint32 declared)
{
    QByteArray out(id, 4);
    out.append(reinterpret_cast<const char*>(&declared), 4);
    // No padding is added here: after a body of odd length the caller appends the zero byte
    // itself.
    return out + body;
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    return chunk(id, body, quint32(body.size()));
}

QByteArray formatChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Byte rate and frame size follow from the other fields: 22050 Hz, one channel and 16 bits
    // give 44100 and 2.
    out << tag << channels << rate << quint32(rate * channels * bits / 8) << quint16(channels * bits / 8) << bits;
    return chunk("fmt ", body);
}

QByteArray wave(const QByteArray& chunks)
{
    return chunk("RIFF", QByteArray("WAVE") + chunks);
}

TEST(ResourceSoundPlayer, DecodesPcmAndFloatWavesAndRefusesTheRest)
{
    const QByteArray pcm(400, 'x');
    struct Case {
        const char* what;
        QByteArray bytes;
        // Empty when decodeWave must refuse the bytes. The samples field below counts bytes, not
        // samples: 400 bytes of 16-bit mono are 200 samples.
        std::optional<QAudioFormat::SampleFormat> format;
        qsizetype samples;
    };
    // Some sizes to trace: "odd" has 3 bytes, so one pad byte follows it that its length doesn't
    // count; 399 bytes hold 99 whole 4-byte float frames, hence 396; a cut at 30 leaves 10 of the
    // 16 format bytes, since the body starts at offset 20.
    const Case cases[] = {
        {"16-bit mono", wave(formatChunk(1, 1, 22050, 16) + chunk("data", pcm)), QAudioFormat::Int16, 400},
        {"a chunk of its own before the samples",
         wave(formatChunk(1, 2, 8000, 8) + chunk("LIST", "odd") + QByteArray(1, 0) + chunk("data", pcm)),
         QAudioFormat::UInt8, 400},
        {"float, a partial last frame dropped", wave(formatChunk(3, 1, 48000, 32) + chunk("data", pcm.left(399))),
         QAudioFormat::Float, 396},
        {"a data length past the end of the file", wave(formatChunk(1, 1, 8000, 16) + chunk("data", pcm, 0xFFFFFFFF)),
         QAudioFormat::Int16, 400},
        {"compressed samples", wave(formatChunk(2, 1, 8000, 4) + chunk("data", pcm)), std::nullopt, 0},
        {"samples before their format", wave(chunk("data", pcm) + formatChunk(1, 1, 8000, 16)), std::nullopt, 0},
        {"no channel", wave(formatChunk(1, 0, 8000, 16) + chunk("data", pcm)), std::nullopt, 0},
        {"not a wave", chunk("RIFF", QByteArray("AVI ") + chunk("data", pcm)), std::nullopt, 0},
        {"cut inside its header", wave(formatChunk(1, 1, 8000, 16)).left(30), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sound = zelvo::decodeWave(c.bytes);
        // Stops the test on a mismatch, so past the next line both optionals are known to hold a
        // value.
        ASSERT_EQ(sound.has_value(), c.format.has_value());
        if (!sound) continue;
        EXPECT_EQ(sound->format.sampleFormat(), *c.format);
        EXPECT_EQ(sound->samples.size(), c.samples);
    }
}

} // namespace
