#pragma once

// « Tester le micro » beside the microphone choice: one press starts a level test, a meter follows
// what the microphone picks up, and a verdict line says afterwards whether anything was heard. The
// measuring belongs to whoever runs the test; this keeps the meter, the verdict and the rule that
// a test stopped by a press is judged at once, never overwritten when the runner returns later.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AudioCapture;

class MicrophoneTestControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the preferences model")
    // A test is wanted or running: the button reads « Arrêter le test » and the meter shows.
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    // The meter, 0 to 1: the square root of the last reading, which lifts quiet signals.
    Q_PROPERTY(double level READ level NOTIFY changed)
    // The verdict of the last test; empty before any and while one runs.
    Q_PROPERTY(QString result READ result NOTIFY changed)

public:
    static inline const QString heardText = QStringLiteral("Signal détecté.");
    static inline const QString silentText = QStringLiteral("Aucun son détecté pendant le test.");
    // A reading at or above this absolute amplitude (0.3 % of full scale, about -50 dBFS) counts
    // as heard.
    static constexpr float threshold = 0.003f;

    // Runs one test: each reading (the highest absolute amplitude, 0 to 1, since the last one)
    // goes to `onLevel` on the main thread; it returns when the test ends (by its own time limit,
    // or once `token` is cancelled), with none when it ran or the French text that says why not.
    using Runner = std::function<QCoro::Task<std::optional<QString>>(std::function<void(float)> onLevel,
                                                                     parlume::CancellationToken token)>;
    explicit MicrophoneTestControls(Runner runner, QObject* parent = nullptr);
    // The runner over the application's microphone: a recording thrown away afterwards, read
    // every tenth of a second for at most twelve seconds. Its meter gives the average power of
    // the last tenth as an amplitude, which a tone or a voice lifts well over the threshold.
    static Runner recorder(std::function<AudioCapture*()> microphone, parlume::ContinuousClock& clock);
    static inline const QString refusedText = QStringLiteral("Autorise le micro dans les réglages système.");
    ~MicrophoneTestControls() override;

    bool testing() const { return testing_; }
    double level() const { return level_; }
    QString result() const { return result_.value_or(QString()); }

    // The button: starts a test, or stops the running one and gives its verdict at once.
    Q_INVOKABLE void toggle();
    // The pane goes: a running test is cancelled and the controls start again from nothing (no
    // meter, no verdict) the next time it shows.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run(parlume::CancellationToken token);
    QString verdict() const { return heard_ ? heardText : silentText; }

    Runner runner_;
    bool testing_ = false;
    double level_ = 0;
    bool heard_ = false;
    std::optional<QString> result_;
    // The running test's; cancelled by a stop press or when the controls go.
    std::unique_ptr<parlume::CancellationSource> test_;
};

} // namespace zelvo
