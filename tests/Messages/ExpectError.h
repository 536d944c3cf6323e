/*
 * Turns the outcome of a callable into a test result: a missing, different or foreign error adds a
 * non-fatal failure, so the calling test goes on.
 */
#pragma once

#include "Relay/MessagingError.h"

#include <gtest/gtest.h>

#include <exception>

// Runs `statement` and checks that it throws the MessagingError `expected` and nothing else.
template <typename F>
void expectMessagingError(parlume::MessagingError::Case expected, F&& statement)
{
    using parlume::MessagingError;
    try {
        statement();
        ADD_FAILURE() << "no error, expected " << MessagingError::caseName(expected);
    } catch (const MessagingError& error) {
        EXPECT_EQ(error.errorCase(), expected)
            << MessagingError::caseName(error.errorCase()) << " instead of " << MessagingError::caseName(expected);
    } catch (const std::exception& error) {
        // Anything thrown that is not a std::exception passes through to the caller.
        ADD_FAILURE() << "other error instead of " << MessagingError::caseName(expected) << ": " << error.what();
    }
}
