#pragma once

#include <cstdint>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace parlume::testing {

// A status style run over [start, start + length) in UTF-16 code units, with no style yet.
inline ProfileMessageStyle statusRun(std::int64_t start, std::int64_t length)
{
    ProfileMessageStyle style;
    style.start = start;
    style.length = length;
    return style;
}

} // namespace parlume::testing
