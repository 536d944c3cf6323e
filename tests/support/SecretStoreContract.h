#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ZelvoChat/Platform/SecretStore.h"

namespace parlume::testing {

// What every secret store must do, whatever lies behind it: one table of cases that runs on the
// in-memory store and on the store of the desktop session. Each case gets a service of its own,
// which it may extend with a suffix for a second service, and reports through gtest expectations.
struct SecretStoreContractCase {
    std::string name;
    std::function<QCoro::Task<void>(zelvo::SecretStore& store, QString service)> run;
};

const std::vector<SecretStoreContractCase>& secretStoreContractCases();

// A service name no earlier run has used.
QString freshContractService(const std::string& caseName);

inline std::ostream& operator<<(std::ostream& out, const SecretStoreContractCase& c)
{
    return out << c.name;
}

} // namespace parlume::testing
