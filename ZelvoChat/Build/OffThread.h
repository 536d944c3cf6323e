#pragma once

// Runs blocking work on Qt's shared thread pool and awaits it from a coroutine on the GUI thread;
// the work's failure comes back as it was thrown.

#include <QCoroTask>
#include <QThreadPool>

#include <type_traits>
#include <utility>

#include "ParlumeCore/Async/ThreadPoolWork.h"

namespace zelvo {

template <typename Work>
auto runOffThread(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    return parlume::runOnPool(*QThreadPool::globalInstance(), std::move(work));
}

} // namespace zelvo
