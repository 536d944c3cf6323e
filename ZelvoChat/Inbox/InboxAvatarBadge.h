#pragma once

// The badge over an avatar's bottom trailing corner: one state among those that hold, by a fixed
// precedence (a call on ZelvoChat, the user's own call, a group call, then the person's presence:
// another application's camera, telephone or microphone, focus, a temporary unavailability).

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendStatus.h"

namespace zelvo {

struct InboxAvatarBadge {
    enum class Kind {
        none,
        videoCall,
        audioCall,
        groupCall,
        externalCamera,
        externalTelephone,
        externalMicrophone,
        focus,
        temporaryAbsence,
    };
    // The badge's fill.
    enum class Tint {
        red,
        orange,
        gray,
    };

    Kind kind = Kind::none;
    // The tooltip and accessibility label.
    QString text;

    bool operator==(const InboxAvatarBadge&) const = default;

    Tint tint() const;
    // The symbol's name ("video.fill"); empty for none.
    QString symbol() const;
    // The three badges of another application's activity.
    bool external() const;
    // Whether the choice depends on the date: only the presence part does.
    static bool followsClock(const std::optional<parlume::DeviceProfile>& profile,
                             const std::optional<parlume::FriendStatus::ActiveCall>& call, bool groupCall,
                             const std::optional<bool>& activeCallCamera);

    // `showsTemporaryAbsence`: the own profile card shows it, the rows do not.
    static InboxAvatarBadge choose(const std::optional<parlume::DeviceProfile>& profile,
                                   const std::optional<parlume::FriendStatus::ActiveCall>& call, bool groupCall,
                                   bool showsTemporaryAbsence, const std::optional<bool>& activeCallCamera,
                                   const QDateTime& at, const QTimeZone& calendar = parlume::localZone());
};

} // namespace zelvo
