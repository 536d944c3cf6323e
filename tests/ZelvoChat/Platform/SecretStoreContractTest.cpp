#include <gtest/gtest.h>

#include "support/MemorySecretStore.h"
#include "support/SecretStoreContract.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// The contract as the in-memory double keeps it; tests/keyring runs the same table on the
// desktop's store.
class MemorySecretStoreContract : public ::testing::TestWithParam<SecretStoreContractCase> {};

TEST_P(MemorySecretStoreContract, Holds)
{
    MemorySecretStore store;
    runTask(GetParam().run(store, freshContractService(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MemorySecretStoreContract, ::testing::ValuesIn(secretStoreContractCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
