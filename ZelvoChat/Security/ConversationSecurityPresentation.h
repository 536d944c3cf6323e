#pragma once

// What gives a conversation its security level outside the security sheet: the rated lines of
// every participant's reported software, the last report of each member, and one evaluation of
// the level from the members' identities and those lines. The callers gather the directory's
// state; everything here reads only its arguments. GUI thread.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Security/ConversationSecurity.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

namespace zelvo::ConversationSecurityPresentation {

using zelvo::MacBrowserDiagnostic;

using parlume::ConversationSecurity::Catalog;
using parlume::ConversationSecurity::Level;
using parlume::ConversationSecurity::SoftwareStatus;
using Published = std::map<parlume::UpdateChannel, QString>;
using Profiles = std::map<QUuid, parlume::DeviceProfile>;

// One rated line of a participant's or device's software: its system or its application.
struct SoftwareLine {
    // The participant's or device's prefix and "/system" or "/app"; the prefix alone for the one
    // line of a missing report.
    QString id;
    QString title;
    SoftwareStatus status;
    // None: the row shows the status text.
    std::optional<QString> detail;

    bool operator==(const SoftwareLine&) const = default;

    // What its row shows: the detail or the status text, at the status's row level.
    QString rowDetail() const { return detail.value_or(status.statusText()); }
    Level rowLevel() const { return status.rowLevel(); }
};

// The system line then the application line of one report, or the single « Version non
// disponible » line without one. `isCurrent`: this device's own report, fresh whatever its date.
// `catalog`: none rates every system unknown. `published`: the versions of the update channels,
// read only when `checksPublishedVersion`.
std::vector<SoftwareLine> softwareLines(const std::optional<parlume::ProfileClient>& client, const QString& name,
                                        const QString& id, bool isCurrent, const QDateTime& now, bool showsLastActivity,
                                        bool checksPublishedVersion, const std::optional<Catalog>& catalog,
                                        const Published& published);

// A reported browser text split at its spaces: the last word is the version when it starts with a
// digit, the words before it the product; otherwise the whole text is the product.
struct BrowserProduct {
    QString product;
    std::optional<QString> version;
    bool operator==(const BrowserProduct&) const = default;
};
BrowserProduct browserProduct(const QString& text);

// The rated browser of a report: its default-browser entry when it has one (rated while its check
// is at most a day old), else its browser text, split into product and version at its last word
// when that word starts with a digit (rated while the report is at most a day old, and on a phone
// or tablet only for Safari); none without either. `prefix`: the title's lead, joined with « · ».
// `ratings`: none rates everything unknown.
std::optional<SoftwareLine> browserLine(const parlume::ProfileClient& client, const QString& prefix, const QString& id,
                                        const QDateTime& now,
                                        const parlume::ConversationSecurity::SoftwareRatings* ratings);
std::optional<SoftwareLine> browserLine(const parlume::ProfileClient& client, const QString& prefix, const QString& id,
                                        const QDateTime& now, const std::optional<Catalog>& catalog);

// This computer's default-browser row, « Navigateur par défaut · cet ordinateur »: none before the
// first check; the product rated against the catalogue when the check recognised one, else
// unknown; the check's date last.
std::optional<SoftwareLine> defaultBrowserLine(const std::optional<QDateTime>& checkedAt,
                                               const std::optional<MacBrowserDiagnostic::Reading>& reading,
                                               const QDateTime& now, const std::optional<Catalog>& catalog);

// A member's last report: its contact profile's when it has one (even without a report), else
// its group profile's.
std::optional<parlume::ProfileClient> lastReport(const ConversationSecurityMember& member,
                                                 const Profiles& contactProfiles, const Profiles& groupProfiles);

// What one evaluation of a conversation reads.
struct Inputs {
    std::vector<ConversationSecurityMember> members;
    // Per member id, the key its contact accepted by invitation.
    std::map<QUuid, QString> invitationKeys;
    std::optional<QString> ownKey;
    std::optional<parlume::ProfileClient> ownReport;
    const Profiles* contactProfiles = nullptr;
    const Profiles* groupProfiles = nullptr;
    const std::optional<Catalog>* catalog = nullptr;
    const Published* published = nullptr;
    // The call of the conversation, while one runs: its media encryption and its tunnel.
    std::optional<parlume::ConversationSecurity::Encryption> media;
    std::optional<parlume::ConversationSecurity::Tunnel> tunnel;
};

struct Evaluation {
    Level level = Level::review;
    std::vector<SoftwareLine> softwareLines;
    // One per member, in order.
    std::vector<parlume::ConversationSecurity::Identity> identities;
    // One per member: whether this device holds a review of the member's key (then a key verified
    // is verified here, whatever an invitation said).
    std::vector<bool> reviewed;
    // The browser status of each member whose last report names a browser, in member order.
    std::vector<SoftwareStatus> browsers;
};

// Messages are always end-to-end encrypted; the call's media and tunnel count only when given. The
// identities are read from `reviews`, decoded once by the caller. The software weighed is every
// line, then the members' browsers.
Evaluation evaluate(const Inputs& inputs, const ConversationIdentityReview::Reviews& reviews, const QDateTime& now);

} // namespace zelvo::ConversationSecurityPresentation
