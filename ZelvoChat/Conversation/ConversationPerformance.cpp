/*
 * Keeps a short in-memory log of timed steps and turns it into French text lines. A caller gets a
 * measurement from begin(), holds it while the step runs and hands it back to finish(), which
 * finds the logged sample by its id and fills in time and outcome. The report reads the same
 * samples, so steps still running appear in it too. All three must be given the same clock, since
 * they subtract instants taken from it.
 */
#include "ZelvoChat/Conversation/ConversationPerformance.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

#include <QStringList>

#include <algorithm>

namespace zelvo {

ConversationPerformance& ConversationPerformance::shared()
{
    static ConversationPerformance log;
    return log;
}

ConversationPerformance::Measurement ConversationPerformance::begin(Stage stage, parlume::ContinuousClock& clock)
{
    Measurement measurement{QUuid::createUuid(), stage, clock.now()};
    // The missing duration is what marks the sample as running; line() then counts the time up to
    // its own `now`.
    append({measurement, std::nullopt, runningText});
    return measurement;
}

void ConversationPerformance::append(Sample sample)
{
    // Room is made before the push, so the log never exceeds its capacity: with 12 held, one goes
    // and the new one makes 12 again. A running sample is dropped like a finished one.
    while (samples_.size() >= capacity)
        samples_.pop_front();
    samples_.push_back(std::move(sample));
}

void ConversationPerformance::finish(const Measurement& measurement, std::exception_ptr failure,
                                     parlume::ContinuousClock& clock)
{
    const auto sample = std::find_if(samples_.begin(), samples_.end(),
                                     [&](const Sample& s) { return s.measurement.id == measurement.id; });
    // Newer samples or clear() may have removed this one while its step ran; the outcome is then
    // discarded.
    if (sample == samples_.end()) return;
    sample->duration = clock.now() - measurement.start;
    sample->result = resultText(failure);
}

namespace {

// The numeric codes of URL loading failures, the ones a network error is reported by.
int networkCode(parlume::TransportError::Kind kind)
{
    using Kind = parlume::TransportError::Kind;
    switch (kind) {
    case Kind::timedOut:
        return -1001;
    case Kind::cannotFindHost:
        return -1003;
    case Kind::cannotConnectToHost:
        return -1004;
    case Kind::networkConnectionLost:
        return -1005;
    case Kind::notConnectedToInternet:
        return -1009;
    case Kind::cancelled:
        return -999;
    case Kind::secureConnectionFailed:
        return -1200;
    case Kind::other:
        break;
    }
    return -1;
}

} // namespace

QString ConversationPerformance::stageName(Stage stage)
{
    switch (stage) {
    case Stage::typing:
        return QStringLiteral("Réactivité de la saisie");
    case Stage::photo:
        return QStringLiteral("Préparation d’une photo");
    case Stage::textSend:
        return QStringLiteral("Envoi d’un message");
    case Stage::attachmentSend:
        break;
    }
    return QStringLiteral("Envoi d’une pièce jointe");
}

std::optional<ConversationPerformance::Stage> ConversationPerformance::stageFromName(const QString& name)
{
    // Searching through stageName() keeps both directions in step. A new stage must join this list
    // too, or its name yields none.
    for (const Stage stage : {Stage::typing, Stage::photo, Stage::textSend, Stage::attachmentSend})
        if (stageName(stage) == name) return stage;
    return std::nullopt;
}

QString ConversationPerformance::line(const Sample& sample, parlume::ContinuousClock::Instant now)
{
    const parlume::ContinuousClock::Duration elapsed = sample.duration.value_or(now - sample.measurement.start);
    const std::int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return stageName(sample.measurement.stage) + QStringLiteral(" · ") + QString::number(milliseconds) +
           QStringLiteral(" ms · ") + sample.result;
}

QString ConversationPerformance::report(parlume::ContinuousClock& clock) const
{
    const parlume::ContinuousClock::Instant now = clock.now();
    QStringList lines;
    // Age counts from the start, not the end: a step begun exactly 900 s ago is left out even if
    // it has just finished.
    for (const Sample& sample : samples_)
        if (now - sample.measurement.start < reportWindow) lines.append(line(sample, now));
    return lines.join(u'\n');
}

QString ConversationPerformance::resultText(std::exception_ptr failure)
{
    // A null pointer means success and must be caught here, because rethrowing null is undefined.
    if (!failure) return QStringLiteral("Terminé");
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::TransportError& error) {
        if (error.kind() == parlume::TransportError::Kind::cancelled) return QStringLiteral("Annulé");
        return QStringLiteral("Réseau ") + QString::number(networkCode(error.kind()));
    } catch (const parlume::MessagingError& error) {
        // Status 503 gives "Relais HTTP 503"; any other messaging error leaves the handler and
        // ends as "Erreur".
        if (error.is(parlume::MessagingError::Case::relayStatus))
            return QStringLiteral("Relais HTTP ") + QString::number(error.statusCode());
    } catch (...) {
        // Any other failure is measured as a plain error.
    }
    return QStringLiteral("Erreur");
}

} // namespace zelvo
