#pragma once

// The composer's timing log: the last few measured steps (typing, a photo, a text send, an
// attachment send) with how long they took and how they ended, for the diagnostics pane. Holds
// no message text. GUI thread only.

#include "ParlumeCore/Async/ContinuousClock.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <exception>
#include <optional>

namespace zelvo {

class ConversationPerformance {
public:
    enum class Stage {
        typing,
        photo,
        textSend,
        attachmentSend
    };

    struct Measurement {
        QUuid id;
        Stage stage = Stage::textSend;
        parlume::ContinuousClock::Instant start{};

        bool operator==(const Measurement&) const = default;
    };

    struct Sample {
        Measurement measurement;
        // None while it runs.
        std::optional<parlume::ContinuousClock::Duration> duration;
        QString result;

        bool operator==(const Sample&) const = default;
    };

    static constexpr std::size_t capacity = 12;
    // The report holds the measurements begun less than this long ago.
    static constexpr std::chrono::seconds reportWindow{900};
    static inline const QString runningText = QStringLiteral("En cours");

    static ConversationPerformance& shared();

    // Starts a measurement of `stage` now and logs it as running.
    Measurement begin(Stage stage, parlume::ContinuousClock& clock);
    // Appends a started sample, dropping the oldest first when the log is full.
    void append(Sample sample);
    // Ends the measurement's sample: its time on `clock` and how it ended.
    void finish(const Measurement& measurement, std::exception_ptr failure, parlume::ContinuousClock& clock);

    const std::deque<Sample>& samples() const { return samples_; }
    void clear() { samples_.clear(); }

    // "Terminé", "Annulé", "Réseau <code>", "Relais HTTP <status>" or "Erreur".
    static QString resultText(std::exception_ptr failure);
    // "Réactivité de la saisie", "Préparation d’une photo", "Envoi d’un message" or "Envoi d’une pièce
    // jointe"; and back, none for any other text.
    static QString stageName(Stage stage);
    static std::optional<Stage> stageFromName(const QString& name);
    // "<stage> · <ms> ms · <result>": a running one's time so far at `now`, truncated to whole
    // milliseconds.
    static QString line(const Sample& sample, parlume::ContinuousClock::Instant now);
    // One line per measurement begun less than 900 s before now, oldest first; empty with none.
    QString report(parlume::ContinuousClock& clock) const;

private:
    std::deque<Sample> samples_;
};

} // namespace zelvo
