#pragma once

// The small vocabulary every call-back view marks a request with: per urgency a word, a symbol for
// menus and a colour, and the look of a row's urgency accent (a tinted rounded background whose
// outline and red glow swing while an urgent row may pulse and the desktop does not ask for less
// motion).

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Calls/CallbackRequest.h"

namespace zelvo {

// "hand.wave", "clock", "exclamationmark.circle".
QString callbackUrgencySymbol(parlume::CallbackUrgency urgency);
// The colours "CallbackOccasion", "CallbackSoon" and "CallbackUrgent": green, amber, red.
QColor callbackUrgencyColour(parlume::CallbackUrgency urgency);

// How an accent draws at one moment: the fill behind the row, the outline over it and the glow
// around it (each colour with its opacity), and whether the change of `pulse` animates.
struct CallbackAccentLook {
    Q_GADGET
    QML_VALUE_TYPE(callbackAccentLook)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(double outlineWidth MEMBER outlineWidth)
    Q_PROPERTY(QColor glow MEMBER glow)
    // What `pulse` becomes when the row is shown and after each change of urgency or of the
    // reduce-motion setting.
    Q_PROPERTY(bool pulses MEMBER pulses)
    // The change of `pulse` swings back and forth for ever, 0.7 s each way.
    Q_PROPERTY(bool animated MEMBER animated)

public:
    QColor fill;
    QColor outline;
    double outlineWidth = 1;
    QColor glow;
    bool pulses = false;
    bool animated = false;

    bool operator==(const CallbackAccentLook&) const = default;
};

CallbackAccentLook callbackAccentLook(parlume::CallbackUrgency urgency, bool animate, bool reduceMotion, bool pulse);

// The views' door to the vocabulary; urgencies in the order occasion, soon, urgent (0, 1, 2).
class CallbackMarks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString word(int urgency);
    Q_INVOKABLE static QColor colour(int urgency);
    Q_INVOKABLE static zelvo::CallbackAccentLook accent(int urgency, bool animate, bool reduceMotion, bool pulse);
};

} // namespace zelvo
