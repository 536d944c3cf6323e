#pragma once

#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <gtest/gtest.h>

// Runs a statement that must fail with a CryptoError of one kind (and not, for example, with a
// MessagingError raised by a check of the protocol layer).
template <typename F>
void expectCryptoError(parlume::CryptoError::Kind kind, F&& statement)
{
    using parlume::CryptoError;
    using parlume::MessagingError;
    try {
        statement();
        ADD_FAILURE() << "no CryptoError, expected " << CryptoError::kindName(kind);
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    } catch (const MessagingError& error) {
        ADD_FAILURE() << "MessagingError " << MessagingError::caseName(error.errorCase()) << " instead of CryptoError";
    }
}
