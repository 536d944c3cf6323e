#pragma once

// What a conversation's call-back card draws for one request between its two parties: the
// capsule's direction, text and colour, the callee's answer once there is one, and, on the asker's
// side, the urgency and the request it withdraws.

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

struct CallbackCardRow {
    Q_GADGET
    QML_VALUE_TYPE(callbackCardRow)
    // The row is a call-back card (a request the model still holds).
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(QString id MEMBER id)
    // This account asked to be called back: the card offers the urgency and the withdrawal.
    Q_PROPERTY(bool outgoing MEMBER outgoing)
    // 0 occasion, 1 soon, 2 urgent.
    Q_PROPERTY(int urgency MEMBER urgency)
    Q_PROPERTY(QString urgencyWord MEMBER urgencyWord)
    Q_PROPERTY(QColor colour MEMBER colour)
    Q_PROPERTY(QString header MEMBER header)
    // Empty before the callee answered.
    Q_PROPERTY(QString answer MEMBER answer)

public:
    bool present = false;
    QString id;
    bool outgoing = false;
    int urgency = 0;
    QString urgencyWord;
    QColor colour;
    QString header;
    QString answer;

    bool operator==(const CallbackCardRow&) const = default;
};

} // namespace zelvo
