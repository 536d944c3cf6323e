#pragma once

// What a conversation's camera and phone buttons offer: whether they may be used, and whether
// they join the conversation's call that runs already (on another device of the account) instead
// of placing a new one. Their titles follow from it.

#include <QString>

namespace zelvo {

struct ConversationCallButtons {
    static inline const QString videoCallText = QStringLiteral("Appel vidéo");
    static inline const QString audioCallText = QStringLiteral("Appel audio");
    static inline const QString joinWithVideoText = QStringLiteral("Rejoindre avec caméra");
    static inline const QString joinWithoutVideoText = QStringLiteral("Rejoindre sans caméra");

    bool enabled = false;
    bool joining = false;

    QString videoTitle() const { return joining ? joinWithVideoText : videoCallText; }
    QString audioTitle() const { return joining ? joinWithoutVideoText : audioCallText; }

    bool operator==(const ConversationCallButtons&) const = default;
};

} // namespace zelvo
