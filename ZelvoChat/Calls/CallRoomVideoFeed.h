#pragma once

// The pictures of one participant, taken once from the room and handed on to every output that
// shows them (the stage, a thumbnail, a mosaic cell): a frame is shared, never copied.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVideoSink>

namespace zelvo {

// The sink of a VideoOutput (or of any object with a "videoSink" property); none without one.
QVideoSink* videoSinkOf(QObject* videoOutput);

class CallRoomVideoFeed : public QObject {
    Q_OBJECT
    // Where the room delivers the pictures, as a VideoOutput's sink would be.
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)

public:
    explicit CallRoomVideoFeed(QObject* parent = nullptr);

    QVideoSink* videoSink() { return &source_; }
    // `output` gets every picture from now on, starting with the last one.
    void add(QVideoSink* output);
    void remove(QVideoSink* output);
    bool empty() const;

private:
    void deliver(const QVideoFrame& frame);

    QVideoSink source_;
    QList<QPointer<QVideoSink>> outputs_;
};

} // namespace zelvo
