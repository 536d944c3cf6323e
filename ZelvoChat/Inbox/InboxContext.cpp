#include "ZelvoChat/Inbox/InboxContext.h"

#include <algorithm>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

InboxContext::InboxContext(Environment environment)
    : environment_(std::move(environment)),
      settings_(environment_.settings ? *environment_.settings : parlume::SettingsStore::standard()),
      clock_(environment_.clock ? *environment_.clock : parlume::ContinuousClock::system())
{}

QDateTime InboxContext::currentDate() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

InboxContext::Seconds InboxContext::now() const
{
    return currentDate().toSecsSinceEpoch();
}

QDateTime InboxContext::dateOf(Seconds seconds)
{
    constexpr Seconds latest = 253'402'300'799;
    constexpr Seconds earliest = -62'135'596'800; // 0001-01-01
    return parlume::dateFromUnixSeconds(std::clamp(seconds, earliest, latest));
}

} // namespace zelvo
