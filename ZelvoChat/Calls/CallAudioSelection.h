#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class CallAudioRoutes;

// The stored call microphone and output ("call.microphone", "call.output"; none: the default)
// put on the running call: after a join, whenever either choice changes, and whenever the sound
// server's devices change (one plugged in or out, a Bluetooth profile switched), so that a call
// whose chosen device went carries on on the default one. When the choice cannot be used and the
// call has no working microphone left, the microphone issue says so.
class CallAudioSelection : public QObject, public CallVocabulary {
    Q_OBJECT

public:
    // Made by the context. Over the application's own routes (none in `context`)
    // it also follows the sound server's device events once a call has a room.
    explicit CallAudioSelection(CallContext& context);
    ~CallAudioSelection() override;

    // Applies the stored choice to the call, and sets or clears the issue it may raise. Never
    // fails. A run asked for while one is under way is made once more after it.
    QCoro::Task<void> applyAudioDeviceSelection();
    // The stored choice handed to the routes; true when the engine uses it.
    QCoro::Task<bool> applyStoredCallAudioDevices();

    CallAudioRoutes& routes() const { return *routes_; }

    static inline const QString microphoneKey = QStringLiteral("call.microphone");
    static inline const QString outputKey = QStringLiteral("call.output");
    static inline const QString unusableText =
        QStringLiteral("Impossible d’utiliser le périphérique audio sélectionné. Choisis une autre source.");

private:
    QCoro::Task<void> applyOnce();
    // In a call only: outside one, the next join applies the choice.
    void applySoon();
    void followDeviceEvents();

    CallContext& context_;
    CallAudioRoutes* routes_;
    bool following_ = false;
    bool applying_ = false;
    bool again_ = false;
};

} // namespace zelvo
