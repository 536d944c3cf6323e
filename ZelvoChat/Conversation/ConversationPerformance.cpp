#include "ZelvoChat/Conversation/ConversationPerformance.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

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
    append({measurement, std::nullopt, runningText});
    return measurement;
}

void ConversationPerformance::append(Sample sample)
{
    while (samples_.size() >= capacity)
        samples_.pop_front();
    samples_.push_back(std::move(sample));
}

void ConversationPerformance::finish(const Measurement& measurement, std::exception_ptr failure,
                                     parlume::ContinuousClock& clock)
{
    const auto sample = std::find_if(samples_.begin(), samples_.end(),
                                     [&](const Sample& s) { return s.measurement.id == measurement.id; });
    if (sample == samples_.end()) return;
    sample->duration = clock.now() - measurement.start;
    sample->result = resultText(failure);
}

QString ConversationPerformance::resultText(std::exception_ptr failure)
{
    if (!failure) return QStringLiteral("Terminé");
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::TransportError& error) {
        if (error.kind() == parlume::TransportError::Kind::cancelled) return QStringLiteral("Annulé");
        return QStringLiteral("Réseau ") + QString::fromLatin1(parlume::TransportError::kindName(error.kind()));
    } catch (const parlume::MessagingError& error) {
        if (error.is(parlume::MessagingError::Case::relayStatus))
            return QStringLiteral("Relais HTTP ") + QString::number(error.statusCode());
    } catch (...) {
    }
    return QStringLiteral("Erreur");
}

} // namespace zelvo
