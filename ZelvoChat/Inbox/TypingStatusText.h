#pragma once

// The sentence of who is typing in one conversation: a name and its phrase, two names, or a name
// and how many others; "Quelqu’un écrit…" when nobody typing has a name. None when nobody types.

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace zelvo {

std::optional<QString> typingStatusText(const std::map<QUuid, QString>* typers,
                                        const std::function<std::optional<QString>(const QUuid&)>& name);

} // namespace zelvo
