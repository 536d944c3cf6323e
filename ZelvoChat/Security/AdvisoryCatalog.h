#pragma once

// The advisory catalogue the views rate systems against: the protocol library's resource, unless
// a test installed a catalogue of its own for the run. GUI thread.

#include <optional>

#include "ParlumeCore/Security/ConversationSecurity.h"

namespace zelvo {

const std::optional<parlume::ConversationSecurity::Catalog>& advisoryCatalog();
// The end-to-end tests' catalogue, in place of the resource; none gives the resource back.
void installAdvisoryCatalog(std::optional<parlume::ConversationSecurity::Catalog> catalog);

} // namespace zelvo
