#pragma once

// The voice recording of a pane's composer, one per pane: whether a recording panel is open and
// whether its capture is held. Holding keeps what was said so far; resetting ends the recording
// and throws it away. The composer drives the capture through it.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class VoiceRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")
    // A recording panel is open, capturing or held.
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)

public:
    enum class State {
        idle,
        recording,
        paused
    };

    using QObject::QObject;

    State state() const { return state_; }
    bool active() const { return state_ != State::idle; }
    bool paused() const { return state_ == State::paused; }

    // Opens a recording; nothing while one is open.
    Q_INVOKABLE void start();
    // Holds a running capture; nothing otherwise.
    Q_INVOKABLE void pause();
    // Captures again after a hold.
    Q_INVOKABLE void resume();
    // Ends or abandons the recording, what was captured with it.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(State state);

    State state_ = State::idle;
};

} // namespace zelvo
