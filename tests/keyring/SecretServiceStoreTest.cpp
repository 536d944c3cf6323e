#include <gtest/gtest.h>

#include "ZelvoChat/Platform/linux/SecretServiceStore.h"

#include "support/SecretStoreContract.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// The contract on the Secret Service of the session. Run through run-with-keyring.sh, which gives
// the program a private session bus and an unlocked GNOME Keyring. Without them every case fails:
// nothing here skips.
class SecretServiceStoreContract : public ::testing::TestWithParam<SecretStoreContractCase> {};

TEST_P(SecretServiceStoreContract, Holds)
{
    zelvo::SecretServiceStore store;
    const QString service = freshContractService(GetParam().name);
    runTask(GetParam().run(store, service), std::chrono::seconds(60));
    runTask(store.removeAll(service));
}

INSTANTIATE_TEST_SUITE_P(Cases, SecretServiceStoreContract, ::testing::ValuesIn(secretStoreContractCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
