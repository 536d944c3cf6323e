/*
 * Turns the directory's pin, archive and mute state into texts and flags, reading it afresh on
 * each call. Pinning goes to the directory, while archiving and muting go through the host's
 * callbacks.
 */
#include "ZelvoChat/GroupViews/GroupOrganisation.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

GroupOrganisation::GroupOrganisation(ConversationDirectory& directory, QUuid group,
                                     const GroupManagementModel::Host& host, QObject* parent)
    : QObject(parent), directory_(directory), group_(group), host_(host)
{}

QString GroupOrganisation::pinText() const
{
    return directory_.presentations().presentation(group_).pinned ? QStringLiteral("Désépingler")
                                                                  : QStringLiteral("Épingler");
}

QString GroupOrganisation::archiveText() const
{
    return directory_.presentations().presentation(group_).archived.value_or(false) ? QStringLiteral("Désarchiver")
                                                                                    : QStringLiteral("Archiver");
}

QStringList GroupOrganisation::muteChoices() const
{
    QStringList texts;
    // The position in this list is the argument mute() takes, so it must keep the order of the
    // host's durations.
    for (const auto& [text, seconds] : host_.muteDurations)
        texts.push_back(text);
    return texts;
}

bool GroupOrganisation::muted() const
{
    const QDateTime now = host_.currentDate ? host_.currentDate() : QDateTime::currentDateTimeUtc();
    return directory_.mutes().mutedUntil(group_, now).has_value();
}

bool GroupOrganisation::canChangeMute() const
{
    // Both callbacks are required here because mute() and unmute() call theirs with no further
    // test.
    return !directory_.mutes().changingMute() && host_.mute && host_.unmute;
}

void GroupOrganisation::mute(int choice)
{
    // With three durations, choices 0 to 2 pass while -1 and 3 are ignored. The sign is tested
    // before the cast to an unsigned index.
    if (!canChangeMute() || choice < 0 || choice >= static_cast<int>(host_.muteDurations.size())) return;
    host_.mute(host_.muteDurations[static_cast<std::size_t>(choice)].second);
}

void GroupOrganisation::unmute()
{
    if (canChangeMute()) host_.unmute();
}

void GroupOrganisation::togglePinned()
{
    directory_.presentations().togglePinned(group_);
}

void GroupOrganisation::archive()
{
    if (host_.archive) host_.archive();
}

} // namespace zelvo

#include "moc_GroupOrganisation.cpp"
