#pragma once

// Which conversation receives a screenshot taken during a call: the group when every member of
// it is in the call (this account among at least two), else the fallback.

#include <QUuid>

#include <optional>
#include <set>

namespace parlume {

namespace ScreenCaptureRouting {

std::optional<QUuid> destination(const std::optional<QUuid>& group, const std::optional<QUuid>& fallback,
                                 const std::optional<std::set<QUuid>>& members, const std::set<QUuid>& participants,
                                 const QUuid& account);

} // namespace ScreenCaptureRouting

} // namespace parlume
