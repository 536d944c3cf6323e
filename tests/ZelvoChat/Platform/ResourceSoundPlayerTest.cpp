#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"

#include "support/QtPrinters.h"

namespace {

// A tenth of a second of silence: 16-bit mono PCM at 8 kHz.
void writeWave(const QString& path)
{
    const quint32 samples = 800;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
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
    writeWave(QDir(root.path()).filePath(QStringLiteral("outside.wav")));

    zelvo::ResourceSoundPlayer player(folder);
    // Missing sounds and names that reach out of the folder play nothing.
    for (const char* name : {"message", "", "../outside", "../sounds/wizz", ".hidden"})
        player.play(QString::fromLatin1(name));
    EXPECT_EQ(player.source(), QUrl());

    player.play(QStringLiteral("wizz"));
    EXPECT_EQ(player.source(), QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("wizz.wav"))));
    player.play(QStringLiteral("message"));
    EXPECT_EQ(player.source(), QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("wizz.wav"))));

    // The application's own resources hold no such sound: still silent, no failure.
    zelvo::ResourceSoundPlayer resources;
    resources.play(QStringLiteral("no-such-sound"));
    EXPECT_EQ(resources.source(), QUrl());

    // The application's own wizz: a short sound of its resources, played from there.
    QFile wizz(QStringLiteral(":/ZelvoChat/sounds/wizz.wav"));
    ASSERT_TRUE(wizz.open(QIODevice::ReadOnly));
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

} // namespace
