#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

Q_LOGGING_CATEGORY(lcShell, "fr.parlume.development.Shell")

} // namespace zelvo
