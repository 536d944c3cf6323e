#pragma once

// Voice files made at test time, as the recorder makes them (AAC in MPEG-4, 24 kHz, mono): speech
// spoken by espeak-ng, or silence of an exact length.

#include <gst/gst.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace parlume::testing {

// Runs a GStreamer description to its end; false on an error.
inline bool runPipeline(const QByteArray& description)
{
    static const bool initialised = (gst_init(nullptr, nullptr), true);
    (void)initialised;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end =
        gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end) gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

inline QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline const QByteArray aacTail = "audioconvert ! audioresample ! audio/x-raw,rate=24000,channels=1 ! avenc_aac "
                                  "bitrate=48000 ! mp4mux ! filesink location=";

// `text` spoken in English by espeak-ng, as a voice file; empty when it cannot be made.
inline QByteArray spokenVoiceFile(const QString& text)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    const QString m4a = folder.filePath(QStringLiteral("speech.m4a"));
    if (QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav, text}) != 0)
        return {};
    if (!runPipeline("filesrc location=\"" + wav.toUtf8() + "\" ! wavparse ! " + aacTail + '"' + m4a.toUtf8() + '"'))
        return {};
    return readWhole(m4a);
}

// `seconds` of silence as a voice file.
inline QByteArray silentVoiceFile(int seconds)
{
    QTemporaryDir folder;
    const QString m4a = folder.filePath(QStringLiteral("silence.m4a"));
    if (!runPipeline("audiotestsrc wave=silence samplesperbuffer=24000 num-buffers=" + QByteArray::number(seconds) +
                     " ! audio/x-raw,rate=24000,channels=1 ! " + aacTail + '"' + m4a.toUtf8() + '"'))
        return {};
    return readWhole(m4a);
}

} // namespace parlume::testing
