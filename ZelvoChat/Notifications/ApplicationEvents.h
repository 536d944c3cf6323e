#pragma once

#include <QObject>
#include <QVariant>

namespace zelvo {

// The application's internal notifications ("ZelvoChat.wizzPlayed",
// "ZelvoChat.callbackConversation") as signals of one application-wide object: whoever plays a
// wizz or asks for a call-back conversation emits here, the workspace listens. Main thread only.
class ApplicationEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    static ApplicationEvents& shared();

Q_SIGNALS:
    // The wizz sound was played (or would have been, without a sound output).
    void wizzPlayed();
    // A call-back asks to show a conversation. The object is meant to be the conversation's
    // QUuid; anything else is ignored by the listeners.
    void callbackConversation(const QVariant& object);
};

} // namespace zelvo
