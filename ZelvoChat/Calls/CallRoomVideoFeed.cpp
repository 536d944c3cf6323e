/*
 * Passes every frame arriving at an internal sink on to a list of weakly held output sinks, so one
 * registration can serve several views. An output added late is primed with the current frame; one
 * destroyed meanwhile reads as null and is skipped.
 */
#include "ZelvoChat/Calls/CallRoomVideoFeed.h"

#include <QVariant>
#include <QVideoFrame>

namespace zelvo {

QVideoSink* videoSinkOf(QObject* videoOutput)
{
    return videoOutput ? videoOutput->property("videoSink").value<QVideoSink*>() : nullptr;
}

CallRoomVideoFeed::CallRoomVideoFeed(QObject* parent) : QObject(parent)
{
    connect(&source_, &QVideoSink::videoFrameChanged, this, &CallRoomVideoFeed::deliver);
}

void CallRoomVideoFeed::add(QVideoSink* output)
{
    if (!output || outputs_.contains(output)) return;
    outputs_.append(output);
    if (source_.videoFrame().isValid()) output->setVideoFrame(source_.videoFrame());
}

void CallRoomVideoFeed::remove(QVideoSink* output)
{
    outputs_.removeAll(QPointer<QVideoSink>(output));
    // Prunes sinks that were destroyed without being removed, so a null `output` still cleans the
    // list.
    outputs_.removeAll(QPointer<QVideoSink>());
}

bool CallRoomVideoFeed::empty() const
{
    for (const QPointer<QVideoSink>& output : outputs_) {
        if (output) return false;
    }
    return true;
}

void CallRoomVideoFeed::deliver(const QVideoFrame& frame)
{
    for (const QPointer<QVideoSink>& output : outputs_) {
        if (output) output->setVideoFrame(frame);
    }
}

} // namespace zelvo

#include "moc_CallRoomVideoFeed.cpp"
