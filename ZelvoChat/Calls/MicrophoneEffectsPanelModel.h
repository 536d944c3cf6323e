#pragma once

// The content of the microphone-effects window and the in-call microphone button: the microphone's
// state, the six voice effects as tiles and the intensity slider. Everything it does goes through
// the call model, which takes effects only while it has a media room.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <QCoroTask>

#include "ParlumeCore/Async/Cancellation.h"

#include "ZelvoChat/Calls/MicrophoneEffects.h"

namespace zelvo {

class VideoCallModel;

// One effect tile.
class MicrophoneEffectTile {
    Q_GADGET
    QML_VALUE_TYPE(microphoneEffectTile)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    // The symbol's name, drawn by the view.
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)

public:
    QString title;
    QString subtitle;
    QString symbol;
    bool selected = false;
    bool operator==(const MicrophoneEffectTile&) const = default;
};

// The words of each effect, in the order the window shows them.
QString titleOf(CallMicrophoneEffect effect);
QString subtitleOf(CallMicrophoneEffect effect);
QString symbolOf(CallMicrophoneEffect effect);

class MicrophoneEffectsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the application object")
    // A media room exists: the tiles answer.
    Q_PROPERTY(bool inCall READ inCall NOTIFY changed)
    // The status line: "Micro ouvert · Robot", "Micro coupé" or, without a call, "Disponible
    // pendant un appel"; with its symbol.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QList<zelvo::MicrophoneEffectTile> tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool intensityEnabled READ intensityEnabled NOTIFY changed)
    Q_PROPERTY(double intensity READ intensity NOTIFY changed)
    Q_PROPERTY(QString intensityText READ intensityText NOTIFY changed)
    Q_PROPERTY(QString intensityLabel READ intensityLabel CONSTANT)
    // The microphone button: its title and symbol, whether it can be pressed, what it says to
    // accessibility, and the orange dot of an active effect.
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle NOTIFY changed)
    Q_PROPERTY(QString microphoneSymbol READ microphoneSymbol NOTIFY changed)
    Q_PROPERTY(bool microphoneButtonEnabled READ microphoneButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString microphoneValue READ microphoneValue NOTIFY changed)
    Q_PROPERTY(QString microphoneHint READ microphoneHint NOTIFY changed)
    Q_PROPERTY(bool showsEffectDot READ showsEffectDot NOTIFY changed)
    // « Effets du micro… » in the call room: shown where the application opens the window.
    Q_PROPERTY(bool offersWindow READ offersWindow NOTIFY changed)

public:
    static inline const QString unavailableText = QStringLiteral("Disponible pendant un appel");
    static inline const QString openText = QStringLiteral("Micro ouvert · ");
    static inline const QString mutedText = QStringLiteral("Micro coupé");

    explicit MicrophoneEffectsPanelModel(VideoCallModel& video, QObject* parent = nullptr);
    ~MicrophoneEffectsPanelModel() override;

    bool inCall() const;
    QString statusText() const;
    QString statusSymbol() const;
    QList<MicrophoneEffectTile> tiles() const;
    bool intensityEnabled() const;
    double intensity() const;
    QString intensityText() const;
    QString intensityLabel() const { return QStringLiteral("Intensité"); }

    QString microphoneTitle() const;
    QString microphoneSymbol() const;
    bool microphoneButtonEnabled() const;
    QString microphoneValue() const;
    QString microphoneHint() const;
    bool showsEffectDot() const;

    // The tile at `index` (0 to 5, in the order of `tiles`).
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void setIntensity(double intensity);
    // Switches the microphone the other way; the button waits for the model's answer.
    Q_INVOKABLE void toggleMicrophone();

    bool offersWindow() const { return static_cast<bool>(openWindow_); }
    // What « Effets du micro… » does: the application brings its effects window forward.
    void setOpenWindow(std::function<void()> open);
    Q_INVOKABLE void openWindow();

    // A value from 0 to 2 as the views show it: "80 %", "150 %".
    static QString percentText(double value);

Q_SIGNALS:
    void changed();

private:
    bool microphoneOn() const;
    QCoro::Task<void> toggleNow(bool on);

    parlume::CancellationSource lifetime_;
    VideoCallModel& video_;
    bool changing_ = false;
    std::function<void()> openWindow_;
};

} // namespace zelvo
