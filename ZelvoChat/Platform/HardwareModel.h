#pragma once

// The model of this computer, as the client report of this device names it: on Linux the
// firmware's vendor and product names, else the device tree's model. Read once.

#include <QString>

#include <optional>

namespace zelvo {

// Read on first use, then the same for the life of the process; safe from any thread. None when
// nothing readable is found.
const std::optional<QString>& macHardwareModel();

// The model as read under `root` ("/" on the machine): "<vendor> <product>" from
// sys/class/dmi/id, else the model of the device tree (its terminating zero dropped). Bytes that
// are not UTF-8 read with replacement characters; empty texts count as absent.
std::optional<QString> readHardwareModel(const QString& root);

} // namespace zelvo
