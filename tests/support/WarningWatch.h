#pragma once

// Records what Qt and the views warn of while a test runs; any warning fails the test once what
// it watched has gone (its cancelled loops end on the event loop first).

#include <gtest/gtest.h>

#include "support/QtWarnings.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

class WarningWatch {
public:
    WarningWatch() = default;
    ~WarningWatch()
    {
        drainEvents(20);
        EXPECT_TRUE(warnings_.empty()) << warnings_.text();
    }
    WarningWatch(const WarningWatch&) = delete;
    WarningWatch& operator=(const WarningWatch&) = delete;

    const QtWarnings& warnings() const { return warnings_; }

private:
    QtWarnings warnings_;
};

} // namespace parlume::testing
