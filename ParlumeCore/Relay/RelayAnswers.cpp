#include "ParlumeCore/Relay/RelayAnswers.h"

namespace parlume {

RelayAnswers& RelayAnswers::shared()
{
    static auto* instance = new RelayAnswers;
    return *instance;
}

void RelayAnswers::noteAnswered(const QUrl& base, const QUuid& device)
{
    Q_EMIT answered(base, device);
}

} // namespace parlume
