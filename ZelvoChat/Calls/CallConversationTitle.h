#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace zelvo {

class ConversationDirectory;

// The shown title of a call's conversation: its custom title, else the group's title or the
// contact's name; empty when the directory does not know it.
QString callConversationTitle(const ConversationDirectory& directory, const std::optional<QUuid>& chat);

} // namespace zelvo
