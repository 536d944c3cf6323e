#include "ParlumeCore/Async/LocalZone.h"

namespace parlume {

LocalZone& LocalZone::instance()
{
    static LocalZone* const zone = new LocalZone;
    return *zone;
}

LocalZone::LocalZone() : zone_(QTimeZone::systemTimeZone()) {}

QTimeZone LocalZone::zone() const
{
    const std::lock_guard lock(mutex_);
    return zone_;
}

bool LocalZone::reread()
{
    QTimeZone system = QTimeZone::systemTimeZone();
    {
        const std::lock_guard lock(mutex_);
        if (system == zone_) return false;
        zone_ = std::move(system);
    }
    Q_EMIT changed();
    return true;
}

QTimeZone localZone()
{
    return LocalZone::instance().zone();
}

QDateTime inLocalZone(const QDateTime& moment)
{
    return moment.toTimeZone(localZone());
}

} // namespace parlume
#include "moc_LocalZone.cpp"
