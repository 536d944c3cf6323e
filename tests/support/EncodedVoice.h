#pragma once

// Voice messages made at test time, as the recorder makes them (AAC in MPEG-4, 24 kHz, mono):
// speech spoken by espeak-ng, or silence of an exact length; and the description of a voice file.

#include <QProcess>
#include <QTemporaryDir>

#include <openssl/rand.h>

#include "ParlumeCore/Messages/MessageContent.h"
#include "support/EncodedVideo.h"

namespace parlume::testing {

inline const QString aacElements = QStringLiteral(
    "audioconvert ! audioresample ! audio/x-raw,rate=24000,channels=1 ! avenc_aac bitrate=48000 ! mp4mux");

// `text` spoken in English by espeak-ng, as a voice file; empty when it cannot be made.
inline QByteArray spokenVoiceFile(const QString& text)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    if (QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav, text}) != 0)
        return {};
    return encodedVideo(folder.filePath(QStringLiteral("speech.m4a")),
                        QStringLiteral("filesrc location=\"%1\" ! wavparse ! ").arg(wav) + aacElements);
}

// `seconds` of silence as a voice file.
inline QByteArray silentVoiceFile(int seconds)
{
    QTemporaryDir folder;
    return encodedVideo(folder.filePath(QStringLiteral("silence.m4a")),
                        QStringLiteral("audiotestsrc wave=silence samplesperbuffer=24000 num-buffers=%1 ! "
                                       "audio/x-raw,rate=24000,channels=1 ! ")
                                .arg(seconds) +
                            aacElements);
}

// The description of a voice file with a key of its own.
inline MessageFile voiceFileDescription()
{
    MessageFile file;
    file.name = QStringLiteral("Message vocal.m4a");
    file.size = 48'000;
    file.kind = MessageFile::Kind::voice;
    file.key = QByteArray(32, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(file.key.data()), 32);
    return file;
}

} // namespace parlume::testing
