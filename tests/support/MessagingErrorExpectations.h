#pragma once

#include "ParlumeCore/Errors/MessagingError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <utility>

// Runs `statement`, which must throw the MessagingError `expected` (with that status code when one
// is given) and nothing else.
template <typename F>
void expectMessagingError(parlume::MessagingError::Case expected, F&& statement, std::int64_t status = 0)
{
    using parlume::MessagingError;
    try {
        statement();
        ADD_FAILURE() << "no error, expected " << MessagingError::caseName(expected);
    } catch (const MessagingError& error) {
        EXPECT_EQ(error.errorCase(), expected)
            << MessagingError::caseName(error.errorCase()) << " instead of " << MessagingError::caseName(expected);
        if (status != 0) {
            EXPECT_EQ(error.statusCode(), status);
        }
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error instead of " << MessagingError::caseName(expected) << ": " << error.what();
    }
}

template <typename F>
void expectRelayStatus(std::int64_t status, F&& statement)
{
    expectMessagingError(parlume::MessagingError::Case::relayStatus, std::forward<F>(statement), status);
}
