#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

Q_LOGGING_CATEGORY(lcShell, "fr.parlume.development.Shell")
Q_LOGGING_CATEGORY(lcDirectory, "fr.parlume.development.Directory")

} // namespace zelvo
