/*
 * Assembles what the security sheet shows for one conversation: its overall level, rows for
 * encryption, identities, software and browsers, and the device lists. open() sets the
 * conversation and makes the lists; from then on changes in the directory, the watch or the
 * browser diagnostic lead to evaluate(), as long as the sheet is showing. evaluate() computes
 * everything into locals, lets followMembers() adjust the contacts' lists, and stores and signals
 * only when something differs. The device lists signal their own changes, apart from the sheet's.
 */
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "ZelvoChat/Security/ConversationReleaseVersions.h"
#include "ZelvoChat/Security/IdentityVerificationLink.h"
#include "ZelvoChat/SecurityViews/ConversationDeviceInventory.h"
#include "ZelvoChat/SecurityViews/IdentityVerificationView.h"

#include <algorithm>
#include <set>

namespace zelvo {

namespace {

using parlume::ConversationSecurity::Encryption;
using parlume::ConversationSecurity::Tunnel;

SecuritySheetRow sheetRow(QString key, QString title, QString detail, ConversationSecurity::Level level,
                          bool opensDetails = false)
{
    // The level travels as its number, the form the QML side reads; opensDetails marks a row that
    // verifyMember() will accept.
    return {std::move(key), std::move(title), std::move(detail), int(level), opensDetails};
}

// Unknown encryption rates as review, not critical: it is the state of a call still connecting or
// without any published track.
SecuritySheetRow mediaRow(Encryption media)
{
    const QString title = QStringLiteral("Audio et vidéo");
    switch (media) {
    case Encryption::confirmed:
        return sheetRow(QStringLiteral("media"), title, QStringLiteral("Chiffrés de bout en bout"),
                        ConversationSecurity::Level::optimal);
    case Encryption::unknown:
        return sheetRow(QStringLiteral("media"), title, QStringLiteral("Vérification en cours"),
                        ConversationSecurity::Level::review);
    case Encryption::absent:
        return sheetRow(QStringLiteral("media"), title, QStringLiteral("Chiffrement absent"),
                        ConversationSecurity::Level::critical);
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can point
    // out an enumerator added later and not handled.
    return {};
}

// Only a full tunnel is optimal. The other states rate as review and never critical, since the
// tunnel is rated apart from the media's own encryption.
SecuritySheetRow tunnelRow(Tunnel tunnel)
{
    const QString title = QStringLiteral("Tunnel d’appel ZelvoChat");
    switch (tunnel) {
    case Tunnel::full:
        return sheetRow(QStringLiteral("tunnel"), title, QStringLiteral("Actif"), ConversationSecurity::Level::optimal);
    case Tunnel::partial:
        return sheetRow(QStringLiteral("tunnel"), title, QStringLiteral("Partiel"),
                        ConversationSecurity::Level::review);
    case Tunnel::inactive:
        return sheetRow(QStringLiteral("tunnel"), title, QStringLiteral("Non utilisé"),
                        ConversationSecurity::Level::review);
    case Tunnel::unknown:
        return sheetRow(QStringLiteral("tunnel"), title, QStringLiteral("État inconnu"),
                        ConversationSecurity::Level::review);
    }
    return {};
}

ConversationSecurity::Level keyLevel(ConversationIdentityReview::Identity identity)
{
    switch (identity) {
    case ConversationIdentityReview::Identity::verified:
        return ConversationSecurity::Level::optimal;
    case ConversationIdentityReview::Identity::unverified:
        return ConversationSecurity::Level::review;
    case ConversationIdentityReview::Identity::changed:
    case ConversationIdentityReview::Identity::compromised:
        return ConversationSecurity::Level::critical;
    }
    // A value outside the enumeration asks for a check and can never pass for a verified key.
    return ConversationSecurity::Level::review;
}

} // namespace

ConversationSecuritySheet::ConversationSecuritySheet(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), directory_(*environment_.directory)
{
    // The watch is given at construction but stays quiet until open(): showing_ gates its
    // callback, as it does the connections below.
    watch_ = std::make_unique<ConversationSecurityWatch>(directory_, this, [this] {
        if (showing_) evaluate();
    });
    const auto again = [this] {
        if (showing_) evaluate();
    };
    connect(&directory_, &ConversationDirectory::settingsChanged, this, again);
    connect(&directory_, &ConversationDirectory::groupsChanged, this, again);
    connect(&directory_, &ConversationDirectory::chatPresentationsChanged, this, again);
    // The browser check finishes on its own schedule; its date changing is what brings the
    // browser's row up to date in an open sheet.
    connect(&MacBrowserDiagnostic::shared(), &MacBrowserDiagnostic::checkedAtChanged, this, again);
}

// Defined here because destroying the unique_ptr members needs the complete types, which this file
// includes.
ConversationSecuritySheet::~ConversationSecuritySheet() = default;

// Also serves to switch an open sheet to another conversation: no close() is needed first, and all
// the device lists are made anew.
void ConversationSecuritySheet::open(const QUuid& conversation)
{
    conversation_ = conversation;
    showing_ = true;
    // A sheet opens with every device list closed. The lists it showed go once the views have let go.
    const std::unique_ptr<ConversationDeviceInventory> formerOwn = std::move(ownDevices_);
    // Moved into locals rather than reset: they are destroyed when open() returns, after
    // devicesChanged() has made the views read the new lists. Destroyed at once, they would leave
    // bindings on deleted objects.
    const std::vector<std::unique_ptr<ConversationDeviceInventory>> formerContacts = std::move(contactDevices_);
    ownDevices_ = std::make_unique<ConversationDeviceInventory>(ConversationDeviceInventory::Environment{
        .directory = &directory_,
        .catalog = environment_.catalog ? environment_.catalog : &ConversationSecurity::Catalog::fromResource(),
        .currentDate = environment_.currentDate,
        .ownReport = [] { return currentProfileClient(); }});
    contactDevices_.clear();
    // The view holds raw pointers to the lists just moved out, so it is emptied before the signal
    // makes QML read it.
    contactDeviceView_.clear();
    Q_EMIT devicesChanged();
    // Every opening asks whether newer versions were published; the check itself keeps its pace.
    ConversationReleaseVersions::shared().refresh();
    // Fills the contacts' lists too, through followMembers(), which needs conversation_ already
    // set.
    evaluate();
    // Needed besides evaluate(), which says nothing when its rows are the same as before, although
    // the conversation or showing_ has changed.
    Q_EMIT changed();
}

void ConversationSecuritySheet::close()
{
    // A second close neither signals nor closes the verification again. The rows and device lists
    // stay as they were until the next open().
    if (!showing_) return;
    showing_ = false;
    if (environment_.verification) environment_.verification->close();
    Q_EMIT changed();
}

// Ownership stays with contactDevices_: the pointers are good only until the lists are next
// replaced.
QList<ConversationDeviceInventory*> ConversationSecuritySheet::contactDevices() const
{
    QList<ConversationDeviceInventory*> lists;
    for (const auto& list : contactDevices_)
        lists.append(list.get());
    return lists;
}

QQmlListProperty<ConversationDeviceInventory> ConversationSecuritySheet::contactDeviceLists()
{
    // The property keeps the address of the list, not a copy, so it must point to a member and
    // never to the result of contactDevices().
    return QQmlListProperty<ConversationDeviceInventory>(this, &contactDeviceView_);
}

// Matches the contacts' device lists to the members, in the members' order. A list whose peer is
// still there is moved over with its open state and rows, a new peer gets a closed one, and the
// rest are dropped.
void ConversationSecuritySheet::followMembers(const std::vector<ConversationSecurityMember>& members)
{
    // Participants who are not, or no longer, active contacts get no list; a list kept keeps its
    // state.
    std::set<QUuid> contacts;
    for (const auto& contact : directory_.names().activeContacts())
        contacts.insert(contact.id);
    // Taken before the loop, which moves lists out of contactDevices_ and leaves null entries
    // behind.
    std::vector<QUuid> before;
    for (const auto& list : contactDevices_)
        before.push_back(list->peer());
    std::vector<std::unique_ptr<ConversationDeviceInventory>> lists;
    std::vector<QUuid> after;
    const auto catalog = environment_.catalog ? environment_.catalog : &ConversationSecurity::Catalog::fromResource();
    for (const ConversationSecurityMember& member : members) {
        if (!contacts.count(member.id)) continue;
        after.push_back(member.id);
        // The null test skips entries an earlier member has already taken.
        const auto kept = std::find_if(contactDevices_.begin(), contactDevices_.end(),
                                       [&](const auto& list) { return list && list->peer() == member.id; });
        if (kept != contactDevices_.end()) {
            // Moved as it is: the name and the displayed report remain those given when the list
            // was made.
            lists.push_back(std::move(*kept));
            continue;
        }
        // In a direct conversation the conversation's id is the contact's own, so no group is
        // passed; otherwise the conversation is the group. For member A in group G the relay is
        // asked for A's devices within G.
        lists.push_back(std::make_unique<ConversationDeviceInventory>(
            ConversationDeviceInventory::Environment{
                .directory = &directory_, .catalog = catalog, .currentDate = environment_.currentDate},
            member.name, member.id, conversation_ == member.id ? std::nullopt : std::optional(conversation_),
            ConversationSecurityPresentation::lastReport(member, directory_.profiles().contactProfiles(),
                                                         directory_.profiles().groupProfiles())));
    }
    // The lists dropped go once the views have let go of them.
    std::vector<std::unique_ptr<ConversationDeviceInventory>> former = std::move(contactDevices_);
    contactDevices_ = std::move(lists);
    // Refreshed on every call, even without a signal, so the view never points to a list that has
    // been dropped.
    contactDeviceView_ = contactDevices();
    // Order counts: members A, B becoming B, A signal, while the same peers in the same order do
    // not.
    if (before != after) Q_EMIT devicesChanged();
}

// Contacts are looked up first, then groups. An id found in neither gives no members, which
// evaluate() shows as identities not available.
std::vector<ConversationSecurityMember> ConversationSecuritySheet::members() const
{
    if (const auto& settings = directory_.context().settings()) {
        const auto contact = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                          [&](const auto& candidate) { return candidate.id == conversation_; });
        if (contact != settings->contacts.end()) {
            // The title the user gave a contact takes precedence over the name from its profile.
            const auto title = directory_.presentations().presentation(contact->id).customTitle;
            return {{contact->id, title ? *title : directory_.names().profileName(*contact), contact->publicKey}};
        }
    }
    const auto& groups = directory_.context().groups();
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const VerifiedGroup& candidate) { return candidate.id() == conversation_; });
    if (group == groups.end()) return {};
    return groupSecurityMembers(group->details, directory_);
}

// The invitation changes the wording of a verified key only; a changed or compromised key reads
// the same however it was first vouched for.
QString ConversationSecuritySheet::keyStatusText(Identity identity, bool byInvitation)
{
    switch (identity) {
    case Identity::unverified:
        return QStringLiteral("À vérifier");
    case Identity::changed:
        return QStringLiteral("Clé modifiée");
    case Identity::compromised:
        return QStringLiteral("Clé compromise");
    case Identity::verified:
        return byInvitation ? QStringLiteral("Vérifiée par invitation") : QStringLiteral("Vérifiée");
    }
    return {};
}

void ConversationSecuritySheet::evaluate()
{
    // One instant for the whole evaluation, so that no report counts as fresh in one row and stale
    // in another.
    const QDateTime now = environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
    const std::vector<ConversationSecurityMember> listed = members();
    std::optional<CallSecurity> call;
    // Stays empty when there is no call to rate: the media and tunnel rows are then left out and
    // the evaluation receives neither value.
    if (environment_.call) call = environment_.call(conversation_);
    const auto evaluation = conversationSecurityEvaluation(directory_, listed, now, environment_.catalog,
                                                           call ? std::optional(call->media) : std::nullopt,
                                                           call ? std::optional(call->tunnel) : std::nullopt);

    // The same row for every conversation: it depends on nothing measured here.
    QList<SecuritySheetRow> criteria{
        sheetRow(QStringLiteral("messages"), QStringLiteral("Messages et fichiers"),
                 QStringLiteral("Chiffrés de bout en bout"), Level::optimal),
    };
    if (call) {
        criteria.append(mediaRow(call->media));
        criteria.append(tunnelRow(call->tunnel));
    }

    // Stays empty when there is no identity, or when no fingerprint can be made from its key.
    QString own;
    if (const auto& identity = directory_.context().identity()) {
        if (const auto fingerprint = keyFingerprint(identity->publicKeyText()))
            own = zelvo::displayedFingerprint(*fingerprint);
    }

    QList<SecuritySheetRow> identities;
    if (listed.empty()) {
        identities.append(sheetRow(QStringLiteral("identities"), QStringLiteral("Identités des participants"),
                                   QStringLiteral("Non disponibles"), Level::review));
    }
    const auto& settings = directory_.context().settings();
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const ConversationSecurityMember& member = listed[index];
        // Results are matched to members by index; a member without a result counts as unverified
        // rather than reading past the end.
        const Identity identity =
            index < evaluation.identities.size() ? evaluation.identities[index] : Identity::unverified;
        std::optional<QString> invitation;
        if (settings) {
            // Only a contact can carry an invitation: a group member who is not one never reads as
            // verified by invitation.
            for (const auto& contact : settings->contacts) {
                if (contact.id == member.id && contact.verifiedByInvitation.value_or(false)) {
                    invitation = contact.publicKey;
                    break;
                }
            }
        }
        // A key the user verified here is « Vérifiée », whatever the invitation said.
        const bool reviewed = index < evaluation.reviewed.size() && evaluation.reviewed[index];
        // The invitation vouched for the contact's stored key. If the group lists another key for
        // the same person, the two differ and the invitation is not credited.
        const bool byInvitation = !reviewed && invitation && member.key && *invitation == *member.key;
        // Without a usable fingerprint there is nothing to compare, so the row does not open the
        // verification.
        const bool checkable = member.key && keyFingerprint(*member.key).has_value();
        identities.append(sheetRow(parlume::uuidText(member.id), member.name, keyStatusText(identity, byInvitation),
                                   keyLevel(identity), checkable));
    }

    QList<SecuritySheetRow> software;
    for (const auto& line : evaluation.softwareLines)
        software.append(sheetRow(line.id, line.title, line.rowDetail(), line.rowLevel()));

    const std::optional<ConversationSecurity::Catalog>& catalog =
        environment_.catalog ? *environment_.catalog : ConversationSecurity::Catalog::fromResource();
    QList<SecuritySheetRow> browsers;
    const MacBrowserDiagnostic& diagnostic = MacBrowserDiagnostic::shared();
    if (const auto own = ConversationSecurityPresentation::defaultBrowserLine(diagnostic.checkedAt(),
                                                                              diagnostic.reading(), now, catalog))
        browsers.append(sheetRow(own->id, own->title, own->rowDetail(), own->rowLevel()));
    for (const ConversationSecurityMember& member : listed) {
        // The same last report that followMembers() passes to a new device list as the one already
        // displayed.
        const auto report = ConversationSecurityPresentation::lastReport(
            member, directory_.profiles().contactProfiles(), directory_.profiles().groupProfiles());
        if (!report) continue;
        if (const auto line = ConversationSecurityPresentation::browserLine(*report, member.name,
                                                                            parlume::uuidText(member.id), now, catalog))
            browsers.append(sheetRow(line->id, line->title, line->rowDetail(), line->rowLevel()));
    }
    // This computer's own line is discounted once a check has been made: with a check done, 1 row
    // gives 1 > 1, false, and the note appears, while 2 rows mean that a contact named a browser.
    const bool contactBrowsers = browsers.size() > (diagnostic.checkedAt() ? 1 : 0);
    const QString browsersNote =
        !contactBrowsers && !listed.empty()
            ? QStringLiteral("Navigateur non communiqué pour les derniers appareils signalés des contacts.")
            : QString();

    // Comes before the redraws, so that they reach the lists just made and none of those dropped.
    followMembers(listed);
    // Runs ahead of the early return below: a device's row may turn stale while the sheet's own
    // rows stay equal.
    if (ownDevices_) ownDevices_->redraw();
    for (const auto& list : contactDevices_)
        list->redraw();

    // Evaluation runs on many signals, most of which may change nothing shown; the comparison
    // keeps those from reaching the views. A row newly kept as a member must be compared here too,
    // or a change in it alone would be lost.
    if (evaluation.level == level_ && criteria == criteria_ && own == ownFingerprint_ && identities == identities_ &&
        software == software_ && browsers == browsers_ && browsersNote == browsersNote_)
        return;
    browsers_ = std::move(browsers);
    browsersNote_ = browsersNote;
    level_ = evaluation.level;
    criteria_ = std::move(criteria);
    ownFingerprint_ = std::move(own);
    identities_ = std::move(identities);
    software_ = std::move(software);
    Q_EMIT changed();
}

// Rates a call from its room. Not connected, nothing is known; a room that does not seal its media
// has no encryption. Otherwise one remote track whose frames do not open is enough for absent, and
// confirmed needs at least one published track.
ConversationSecuritySheet::CallSecurity ConversationSecuritySheet::callSecurity(const MediaRoom& room)
{
    if (!room.connected()) return {Encryption::unknown, Tunnel::unknown};
    if (!room.sealsMedia()) return {Encryption::absent, Tunnel::inactive};
    bool published = false;
    const auto opens = [&](const MediaParticipant& participant, bool own) {
        for (const MediaTrackPublication& publication : participant.publications) {
            // Set before the frames are checked, and for own tracks as well: sending alone is
            // enough to count as published.
            published = true;
            // This device seals what it sends; the others' frames are checked as they arrive.
            if (!own && !room.opensFrames(participant.identity.value_or(QString()), publication.kind)) return false;
        }
        return true;
    };
    // Can only be true for the local participant; the call matters for noting whether anything is
    // published.
    bool sealed = opens(room.localParticipant(), true);
    for (const MediaParticipant& participant : room.remoteParticipants())
        sealed = opens(participant, false) && sealed;
    if (!sealed) return {Encryption::absent, Tunnel::inactive};
    // With no track published by anyone, sealed is true but proves nothing, so the state stays
    // unknown. One remote track that opens makes it confirmed.
    return {published ? Encryption::confirmed : Encryption::unknown, Tunnel::inactive};
}

void ConversationSecuritySheet::reevaluate()
{
    // A hidden sheet is not evaluated; open() evaluates anyway when it next shows.
    if (showing_) evaluate();
}

void ConversationSecuritySheet::verifyMember(const QString& key)
{
    const auto found = std::find_if(identities_.begin(), identities_.end(),
                                    [&](const SecuritySheetRow& candidate) { return candidate.key == key; });
    // The row must exist now and be checkable, as the identities may have changed since the
    // click's key was read. This also stops the "identities" placeholder, whose key is no UUID,
    // from reaching the conversion below.
    if (found == identities_.end() || !found->opensDetails || !environment_.verification) return;
    environment_.verification->open(QUuid(key), conversation_);
}

} // namespace zelvo

#include "moc_ConversationSecuritySheet.cpp"
