#include <gtest/gtest.h>

#include "ZelvoChat/Platform/linux/SecretServiceStore.h"

#include "support/TaskRunner.h"
#include "support/WebVaultKeychainContract.h"

using namespace parlume::testing;

namespace {

// The keychain's contract on the Secret Service of the session (run-with-keyring.sh gives the
// program a private bus and an unlocked GNOME Keyring; without them every case fails).
class WebVaultKeychainOnSecretService : public ::testing::TestWithParam<WebVaultKeychainCase> {};

TEST_P(WebVaultKeychainOnSecretService, Holds)
{
    zelvo::SecretServiceStore store;
    runTask(GetParam().run(store, QUuid::createUuid()), std::chrono::seconds(60));
}

INSTANTIATE_TEST_SUITE_P(Cases, WebVaultKeychainOnSecretService, ::testing::ValuesIn(webVaultKeychainCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
