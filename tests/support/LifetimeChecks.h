#pragma once

// For the tests that destroy an object while its work waits (on the relay, the clock, another
// object): the work must still end, and end either by returning or with CancelledError.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

// The end of a task without its result, so that tasks of several types fit one table.
template <typename T>
QCoro::Task<void> withoutResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Waits for the end of `task`, whose object went; true when it ended with CancelledError, false
// when it returned. Never ending, or ending with another error, fails the test.
inline bool expectEndsAfterItsObjectWent(Started<void>& task)
{
    if (!processEventsUntil([&] { return task.done(); })) {
        ADD_FAILURE() << "left suspended";
        return false;
    }
    try {
        task.finish();
        return false;
    } catch (const CancelledError&) {
        return true;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "ended with " << error.what();
        return false;
    }
}

} // namespace parlume::testing
