#pragma once

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// The level of the call microphone for a few seconds, as the preferences' « Tester le micro »
// shows it. In a connected call it meters the call's own microphone, whose buffers already pass
// through the microphone's processor; outside any call it opens the chosen microphone itself, the
// stored choice applied, its buffers through the same processor; while a call is being set up it
// refuses. One test at a time; a call's join stops a running one.
class CallMicrophoneTest : public CallVocabulary {
public:
    explicit CallMicrophoneTest(CallContext& context) : context_(context) {}
    ~CallMicrophoneTest();

    struct Running {
        QUuid id;
        // The test opened the microphone itself: no room existed.
        bool localCapture = false;
    };

    // Runs one test: every tenth of a second the highest peak (0 to 1) since the last report goes
    // to `onLevel`, for 12 s or until the test is stopped, `token` cancelled or the call's room
    // changes (a test in a call also ends once its microphone goes off). None when it ran or
    // ended early; otherwise the French text that says why not (a refused microphone and an
    // unusable device say it as the call does).
    QCoro::Task<std::optional<QString>> startMicrophoneTest(std::function<void(float)> onLevel,
                                                            parlume::CancellationToken token = {});
    // Ends the test `id`, or whichever runs with none; another test's id changes nothing. Returns
    // once a microphone the test opened itself is closed.
    QCoro::Task<void> stopMicrophoneTest(std::optional<QUuid> id = std::nullopt);
    const std::optional<Running>& running() const { return running_; }

    static inline const QString alreadyRunningText = QStringLiteral("Un test du micro est déjà en cours.");
    static inline const QString microphoneOffText =
        QStringLiteral("Active ton micro dans l’appel pour mesurer son niveau.");
    static inline const QString callStartingText = QStringLiteral("Réessaie une fois l’appel connecté ou terminé.");
    static inline const QString notStartedText = QStringLiteral("Impossible de démarrer le micro sélectionné.");
    static constexpr std::chrono::seconds length{12};
    static constexpr std::chrono::milliseconds reportInterval{100};

private:
    QCoro::Task<std::optional<QString>> measure(QUuid id, std::shared_ptr<MediaRoom> room,
                                                std::function<void(float)> onLevel, parlume::CancellationToken token);
    // The local recording's preparation; none when it records, else the answer to give.
    QCoro::Task<std::optional<std::optional<QString>>> openLocally(QUuid id, parlume::CancellationToken token);
    bool current(const QUuid& id, const parlume::CancellationToken& token) const;

    CallContext& context_;
    std::optional<Running> running_;
};

} // namespace zelvo
