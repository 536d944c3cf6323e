/*
 * Chooses between an installed catalogue and the library's resource at each call.
 */
#include "ZelvoChat/Security/AdvisoryCatalog.h"

namespace zelvo {

namespace {

std::optional<std::optional<parlume::ConversationSecurity::Catalog>>& installed()
{
    static std::optional<std::optional<parlume::ConversationSecurity::Catalog>> catalog;
    return catalog;
}

} // namespace

const std::optional<parlume::ConversationSecurity::Catalog>& advisoryCatalog()
{
    // The reference points into the static object, so it must not be kept across a later install.
    if (installed()) return *installed();
    return parlume::ConversationSecurity::Catalog::fromResource();
}

void installAdvisoryCatalog(std::optional<parlume::ConversationSecurity::Catalog> catalog)
{
    if (catalog)
        installed() = std::move(catalog);
    else
        installed().reset();
}

} // namespace zelvo
