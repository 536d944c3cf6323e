#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QObject;

namespace zelvo {

class ConversationDirectory;
class VideoCallModel;

// The shown title of a call's conversation: its custom title, else the group's title or the
// contact's name; empty when the directory does not know it.
QString callConversationTitle(const ConversationDirectory& directory, const std::optional<QUuid>& chat);

// Runs `changed`, for as long as `receiver` lives, whenever the call or the title of a
// conversation may have changed.
void followCallTitle(QObject* receiver, VideoCallModel& video, ConversationDirectory& directory,
                     const std::function<void()>& changed);

} // namespace zelvo
