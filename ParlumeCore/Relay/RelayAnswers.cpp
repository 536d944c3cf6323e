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

int RelayAnswers::exchangesInFlight(const QUuid& device) const
{
    const QMutexLocker locker(&mutex_);
    const auto found = inFlight_.find(device);
    return found == inFlight_.end() ? 0 : found->second;
}

RelayAnswers::Exchange::Exchange(const QUuid& device) : device_(device)
{
    RelayAnswers& answers = shared();
    const QMutexLocker locker(&answers.mutex_);
    ++answers.inFlight_[device_];
}

RelayAnswers::Exchange::~Exchange()
{
    RelayAnswers& answers = shared();
    const QMutexLocker locker(&answers.mutex_);
    if (--answers.inFlight_[device_] == 0) answers.inFlight_.erase(device_);
}

} // namespace parlume

#include "moc_RelayAnswers.cpp"
