#pragma once

// Installations of Alice, Bob and others on one loopback relay, and the loops and watchers a test
// starts for them: each gets a token of its own, and all of them end before the installations they
// wait on go.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <memory>
#include <vector>

namespace parlume::testing {

class RelayInstallationsTest : public ::testing::Test {
public:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::vector<std::unique_ptr<CancellationSource>> tasks;

    void TearDown() override { stopTasks(); }

    // Ends the tasks a test started; called before the installations they wait on go.
    void stopTasks()
    {
        for (auto& task : tasks)
            task->cancel();
        drainEvents();
    }

    CancellationToken newTask()
    {
        tasks.push_back(std::make_unique<CancellationSource>());
        return tasks.back()->token();
    }
};

} // namespace parlume::testing
