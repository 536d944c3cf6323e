#pragma once

// A conversation's security level as its header shows it, from the directory's state: the
// members' identities against the reviews (decoded once), the keys accepted by invitation, this
// device's own report and the members' last reports, rated against the advisory catalogue and
// the published versions.

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurity.h"
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"

namespace zelvo {

class ConversationDirectory;
class ConversationSecurityControl;
class SecurityTicker;

// A group's active members but this account (the settings' device; nobody is left out without
// settings), as every security check and view of the group names them.
std::vector<ConversationSecurityMember> groupSecurityMembers(const parlume::GroupDirectoryEntry::Details& details,
                                                             const ConversationDirectory& directory);

// One evaluation of a conversation: its level and every participant's software lines, this
// device's first. `catalog`: the advisory catalogue the composition gives; none: the protocol
// library's own.
ConversationSecurityPresentation::Evaluation
conversationSecurityEvaluation(const ConversationDirectory& directory,
                               const std::vector<ConversationSecurityMember>& members, const QDateTime& now,
                               const std::optional<ConversationSecurity::Catalog>* catalog,
                               std::optional<parlume::ConversationSecurity::Encryption> media = std::nullopt,
                               std::optional<parlume::ConversationSecurity::Tunnel> tunnel = std::nullopt);
ConversationSecurity::Level conversationSecurityLevel(const ConversationDirectory& directory,
                                                      const std::vector<ConversationSecurityMember>& members,
                                                      const QDateTime& now,
                                                      const std::optional<ConversationSecurity::Catalog>* catalog);

// Calls `changed` whenever a header's level may have moved: a review written, a profile (and so a
// report) changed, the published versions changed, and once a minute on the directory's clock
// (a report turning stale, the catalogue ageing). Ends with `context`. With `shownBy`, the minute
// runs only while a view shows that control's level.
class ConversationSecurityWatch {
public:
    ConversationSecurityWatch(ConversationDirectory& directory, QObject* context, std::function<void()> changed,
                              ConversationSecurityControl* shownBy = nullptr);
    ~ConversationSecurityWatch();
    ConversationSecurityWatch(const ConversationSecurityWatch&) = delete;
    ConversationSecurityWatch& operator=(const ConversationSecurityWatch&) = delete;

private:
    void tick(bool running);

    ConversationDirectory& directory_;
    QObject* context_;
    std::function<void()> changed_;
    std::shared_ptr<SecurityTicker> ticker_;
};

} // namespace zelvo
