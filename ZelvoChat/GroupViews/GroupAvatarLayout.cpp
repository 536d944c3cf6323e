/*
 * Turns a group into positioned circles with their stacking order, rings and spoken label. The
 * people are first gathered from the group record and the directory, then one form is chosen from
 * the options, the photo and the head count, and a helper for that form computes the geometry. The
 * helpers see only the gathered people and the options, never the directory, so a layout depends
 * on plain values. Piece coordinates are the top left corner of each circle inside the picture's
 * width and height.
 */
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"

#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"

#include <algorithm>

namespace zelvo {

namespace {

using Piece = GroupAvatarPiece;
using Picture = GroupAvatarPicture;
using MemberAvatar = GroupAvatarLayout::MemberAvatar;

// Fills what every form shares; position, order and ring are left to the caller. The moment `at`
// goes along because the on-leave mark is judged against it.
Piece personPiece(const MemberAvatar& member, double diameter, const QDateTime& at)
{
    Piece piece;
    piece.name = member.name;
    piece.picture = AvatarPicture::of(member.image, member.name, {.vacationPeriods = member.vacationPeriods, .at = at});
    piece.diameter = diameter;
    piece.tooltip = member.name;
    return piece;
}

QString joined(const QStringList& names)
{
    return names.join(QStringLiteral(", "));
}

// A row of overlapping circles, at most three people and perhaps a badge. stackedFor is read
// without a test, so the caller must have checked that it is set.
Picture stacked(const std::vector<MemberAvatar>& people, const GroupAvatarLayout::Options& options)
{
    const QUuid self = *options.stackedFor;
    // The compact size applies from three people on, the user included; one or two keep the normal
    // size.
    const bool compact = options.compactStackSize && people.size() > 2;
    const double d = compact ? *options.compactStackSize : options.size;
    std::vector<const MemberAvatar*> others;
    std::vector<const MemberAvatar*> selves;
    // Both lists keep the order of people and point into it, so people must outlive them.
    for (const auto& person : people)
        (person.id == self ? selves : others).push_back(&person);
    std::vector<const MemberAvatar*> shown;
    // In a compact stack with three or more others the user is left out, since the others fill all
    // the places; otherwise the user comes first.
    if (compact && others.size() > 2) {
        shown = others;
    } else {
        shown = selves;
        shown.insert(shown.end(), others.begin(), others.end());
    }
    const std::size_t drawn = std::min<std::size_t>(shown.size(), 3);
    // Outside the compact form, five people give three circles and a "+2" badge.
    const int overflow = static_cast<int>(shown.size() - drawn);
    // The distance between left edges: with d = 40 it is 31.6, an overlap of 8.4, and 20 in the
    // compact form, where circles overlap by half.
    const double step = d + (compact ? -d * 0.5 : -d * 0.21);

    Picture picture;
    picture.form = Picture::Form::stacked;
    QStringList labels;
    for (std::size_t i = 0; i < drawn; ++i) {
        const MemberAvatar& member = *shown[i];
        const bool isSelf = member.id == self;
        Piece piece = personPiece(member, d, options.at);
        piece.showsOwnText = isSelf && !member.image;
        piece.x = static_cast<double>(i) * step;
        piece.z = static_cast<int>(i);
        piece.backed = true;
        piece.ring = isSelf ? Piece::Ring::accent : Piece::Ring::primary;
        piece.ringWidth = 1;
        piece.tooltip = isSelf ? GroupAvatarLayout::ownText : member.name;
        labels.push_back(piece.tooltip);
        picture.pieces.push_back(piece);
    }
    // The compact form drops the surplus without a badge, so neither its picture nor its label
    // counts them.
    if (overflow >= 1 && !compact) {
        Piece badge;
        badge.badge = true;
        badge.badgeText = QStringLiteral("+") + QString::number(overflow);
        badge.diameter = d;
        badge.x = static_cast<double>(drawn) * step;
        badge.z = static_cast<int>(drawn);
        badge.backed = true;
        badge.ring = Piece::Ring::primary;
        badge.ringWidth = 1;
        badge.tooltip = GroupAvatarLayout::othersText(overflow);
        labels.push_back(badge.tooltip);
        picture.pieces.push_back(badge);
    }
    const auto count = static_cast<double>(picture.pieces.size());
    // The last circle counts in full and the others by their step: four pieces at d = 40 take 3 ×
    // 31.6 + 40 = 134.8.
    picture.width = count > 0 ? (count - 1) * step + d : 0;
    picture.height = d;
    picture.accessibleLabel = joined(labels);
    return picture;
}

// Two or three overlapping circles inside a square. The user, when among the people, always keeps
// a place: the first two others come first and the user last. Without the user, the first three
// people are shown.
Picture cascade(const std::vector<MemberAvatar>& people, const GroupAvatarLayout::Options& options)
{
    const auto own = std::find_if(people.begin(), people.end(),
                                  [&](const MemberAvatar& m) { return options.ownID && m.id == *options.ownID; });
    std::vector<const MemberAvatar*> shown;
    if (own != people.end()) {
        for (const auto& person : people) {
            if (shown.size() == 2) break;
            if (person.id != own->id) shown.push_back(&person);
        }
        shown.push_back(&*own);
    } else {
        for (std::size_t i = 0; i < std::min<std::size_t>(people.size(), 3); ++i)
            shown.push_back(&people[i]);
    }
    const double size = options.size;
    const double c = 0.59 * size;
    const double h = c / 2;
    // The centre of a circle touching the right or bottom edge. For a size of 100, c is 59, h
    // 29.5, far 70.5 and k 21, so three centres lie at (29.5, 29.5), (70.5, 50.5) and (50.5,
    // 70.5), all within the square.
    const double far = size - h;
    const double k = 0.21 * size;
    std::vector<std::pair<double, double>> centres;
    if (shown.size() == 2)
        centres = {{h, h}, {far, far}};
    else
        centres = {{h, h}, {far, k + h}, {k + h, far}};

    Picture picture;
    picture.form = Picture::Form::cascade;
    picture.width = size;
    picture.height = size;
    QStringList labels;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Piece piece = personPiece(*shown[i], c, options.at);
        // Centres become top left corners by taking off the radius.
        piece.x = centres[i].first - h;
        piece.y = centres[i].second - h;
        // The order falls from the first circle to the last, the reverse of the stacked form, so
        // the user gets the lowest.
        piece.z = static_cast<int>(shown.size() - i);
        piece.backed = true;
        piece.ring = Piece::Ring::background;
        piece.ringWidth = 1.25;
        const bool isOwn = options.ownID && shown[i]->id == *options.ownID;
        labels.push_back(isOwn ? GroupAvatarLayout::ownText : shown[i]->name);
        picture.pieces.push_back(piece);
    }
    picture.accessibleLabel = joined(labels);
    return picture;
}

// Shows everyone in centred rows, two per row up to four people and three from five on. people
// must not be empty, because rows - 1 is unsigned.
Picture grid(const std::vector<MemberAvatar>& people, const GroupAvatarLayout::Options& options)
{
    const std::size_t perRow = people.size() > 4 ? 3 : 2;
    // Taking one off each cell leaves room for the gap of 1 between neighbours. Five people at
    // size 60 give cells of 19 in two rows, 39 high, starting at 10.5.
    const double cell = options.size / static_cast<double>(perRow) - 1;
    const std::size_t rows = (people.size() + perRow - 1) / perRow;
    const double gridHeight = static_cast<double>(rows) * cell + static_cast<double>(rows - 1);
    const double top = (options.size - gridHeight) / 2;

    Picture picture;
    picture.form = Picture::Form::grid;
    picture.width = options.size;
    picture.height = options.size;
    picture.tinted = true;
    picture.accessible = false;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t first = row * perRow;
        // The last row may be short and is centred on its own width: two cells of 19 take 39 and
        // start at 10.5, while a full row starts at 0.5.
        const std::size_t inRow = std::min(perRow, people.size() - first);
        const double rowWidth = static_cast<double>(inRow) * cell + static_cast<double>(inRow - 1);
        const double left = (options.size - rowWidth) / 2;
        for (std::size_t i = 0; i < inRow; ++i) {
            Piece piece = personPiece(people[first + i], cell, options.at);
            piece.x = left + static_cast<double>(i) * (cell + 1);
            piece.y = top + static_cast<double>(row) * (cell + 1);
            picture.pieces.push_back(piece);
        }
    }
    return picture;
}

} // namespace

QString GroupAvatarLayout::othersText(int count)
{
    if (count == 1) return QStringLiteral("1 autre personne");
    return QString::number(count) + QStringLiteral(" autres personnes");
}

// Keeps the order of the active ids, which decides who is drawn when a form has fewer places than
// people. An active id without a member record is skipped.
std::vector<GroupAvatarLayout::MemberAvatar> GroupAvatarLayout::people(const VerifiedGroup& group,
                                                                       const std::optional<QUuid>& ownID,
                                                                       const ConversationDirectory& directory)
{
    std::vector<MemberAvatar> people;
    for (const QUuid& id : group.details.active) {
        const auto* member = group.details.group.findMember(id);
        if (!member) continue;
        std::optional<parlume::DeviceProfile> profile;
        // The user's profile comes from the context alone; for others the profile received through
        // the group wins over the contact's.
        if (ownID && *ownID == id) {
            profile = directory.context().ownProfile();
        } else if (const auto found = directory.profiles().groupProfiles().find(id);
                   found != directory.profiles().groupProfiles().end()) {
            profile = found->second;
        } else if (const auto contact = directory.profiles().contactProfiles().find(id);
                   contact != directory.profiles().contactProfiles().end()) {
            profile = contact->second;
        }
        // The record's name is the last resort, after the directory's name and then the profile's
        // pseudo.
        QString name = member->name;
        // An empty name is no name: the pseudonym or the group's record says more.
        if (const auto known = directory.names().participantName(id); known && !known->isEmpty())
            name = *known;
        else if (profile && profile->pseudo && !profile->pseudo->isEmpty())
            name = *profile->pseudo;
        // A saved presence that names its absences (even none) speaks for them, as for the status.
        std::optional<std::vector<parlume::ProfilePresence::Absence>> absences;
        // Without a profile the absences stay unset, and the picture is then never marked on
        // leave.
        if (profile)
            absences =
                profile->presence && profile->presence->absences ? profile->presence->absences : profile->absences;
        people.push_back({id, name, directory.names().avatar(id), std::move(absences)});
    }
    return people;
}

std::optional<QUuid> GroupAvatarLayout::ownID(const ConversationDirectory& directory)
{
    // A null device id counts as unknown, so no member is mistaken for the user.
    if (!directory.context().settings() || directory.context().settings()->device.isNull()) return std::nullopt;
    return directory.context().settings()->device;
}

GroupAvatarPicture GroupAvatarLayout::of(const VerifiedGroup& group, const ConversationDirectory& directory,
                                         const Options& options)
{
    // The user's id is taken from the options, not looked up here: the caller must set it for the
    // user to be recognised.
    return arrange(group.details.group.title, group.details.avatar, people(group, options.ownID, directory), options);
}

GroupAvatarPicture GroupAvatarLayout::arrange(const QString& title, const std::optional<QByteArray>& image,
                                              const std::vector<MemberAvatar>& people, const Options& options)
{
    // The order of these tests is the priority: a stack is drawn even when the group has a photo,
    // and a photo wins over the members' circles.
    if (options.stackedFor && !people.empty()) return stacked(people, options);
    if (image || people.empty()) {
        Picture picture;
        picture.form = Picture::Form::image;
        picture.width = options.size;
        picture.height = options.size;
        Piece piece;
        piece.name = title;
        // A photo that does not decode still selects this form and shows the group symbol. No
        // moment is passed, so a group is never marked on leave.
        piece.picture = AvatarPicture::of(image, title, {.fallbackSymbol = groupFallbackSymbol});
        piece.diameter = options.size;
        piece.tooltip = title;
        picture.pieces.push_back(piece);
        picture.accessibleLabel = title;
        return picture;
    }
    if (people.size() == 1) {
        Picture picture;
        picture.form = Picture::Form::single;
        picture.width = options.size;
        picture.height = options.size;
        picture.pieces.push_back(personPiece(people.front(), options.size, options.at));
        picture.accessibleLabel = people.front().name;
        return picture;
    }
    // At least two people remain here, as both layouts expect.
    if (options.cascading) return cascade(people, options);
    return grid(people, options);
}

} // namespace zelvo

#include "moc_GroupAvatarLayout.cpp"
