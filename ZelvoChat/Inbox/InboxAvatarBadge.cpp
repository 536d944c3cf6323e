#include "ZelvoChat/Inbox/InboxAvatarBadge.h"

#include "ZelvoChat/Inbox/InboxRowLabels.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

namespace zelvo {

using Kind = InboxAvatarBadge::Kind;

namespace {

InboxAvatarBadge badge(Kind kind, const char* text)
{
    return {kind, QString::fromUtf8(text)};
}

} // namespace

InboxAvatarBadge::Tint InboxAvatarBadge::tint() const
{
    switch (kind) {
    case Kind::none:
    case Kind::videoCall:
    case Kind::audioCall:
    case Kind::groupCall:
        return Tint::red;
    case Kind::externalCamera:
    case Kind::externalTelephone:
    case Kind::externalMicrophone:
    case Kind::temporaryAbsence:
        return Tint::orange;
    case Kind::focus:
        return Tint::gray;
    }
    return Tint::red;
}

QString InboxAvatarBadge::symbol() const
{
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::videoCall:
    case Kind::externalCamera:
        return QStringLiteral("video.fill");
    case Kind::audioCall:
        return QStringLiteral("phone.fill");
    case Kind::groupCall:
        return QStringLiteral("waveform");
    case Kind::externalTelephone:
        return QStringLiteral("phone");
    case Kind::externalMicrophone:
        return QStringLiteral("mic.fill");
    case Kind::focus:
        return QStringLiteral("moon.fill");
    case Kind::temporaryAbsence:
        return QStringLiteral("clock.fill");
    }
    return {};
}

bool InboxAvatarBadge::external() const
{
    return kind == Kind::externalCamera || kind == Kind::externalTelephone || kind == Kind::externalMicrophone;
}

bool InboxAvatarBadge::followsClock(const std::optional<parlume::DeviceProfile>& profile,
                                    const std::optional<parlume::FriendStatus::ActiveCall>& call, bool groupCall,
                                    const std::optional<bool>& activeCallCamera)
{
    return !call && !activeCallCamera && !groupCall && profile.has_value();
}

InboxAvatarBadge InboxAvatarBadge::choose(const std::optional<parlume::DeviceProfile>& profile,
                                          const std::optional<parlume::FriendStatus::ActiveCall>& call, bool groupCall,
                                          bool showsTemporaryAbsence, const std::optional<bool>& activeCallCamera,
                                          const QDateTime& at, const QTimeZone& calendar)
{
    if (call)
        return call->camera ? badge(Kind::videoCall, "En appel vidéo sur ZelvoChat")
                            : badge(Kind::audioCall, "En appel audio sur ZelvoChat");
    if (activeCallCamera)
        return *activeCallCamera ? badge(Kind::videoCall, "En appel vidéo sur ZelvoChat")
                                 : badge(Kind::audioCall, "En appel audio sur ZelvoChat");
    if (groupCall) return badge(Kind::groupCall, "Appel de groupe sur ZelvoChat");
    if (!profile) return {};
    if (const auto external = profile->externalCallKind(at)) {
        switch (*external) {
        case parlume::ExternalCallKind::camera:
            return badge(Kind::externalCamera, "Caméra utilisée dans une autre application");
        case parlume::ExternalCallKind::telephone:
            return badge(Kind::externalTelephone, "En appel téléphonique hors ZelvoChat");
        case parlume::ExternalCallKind::microphone:
            return badge(Kind::externalMicrophone, "Micro utilisé dans une autre application");
        }
    }
    if (parlume::truncatedUnixSeconds(at) < profile->focusUntil.value_or(0))
        return badge(Kind::focus, "En concentration");
    if (showsTemporaryAbsence && profile->presenceStatus(at) == parlume::ProfilePresence::Status::temporary) {
        InboxAvatarBadge temporary = badge(Kind::temporaryAbsence, "Temporairement indisponible");
        if (const auto back = profile->unavailableUntil(at))
            temporary.text += QStringLiteral(" · retour ") + availabilityDayText(*back, at, calendar);
        return temporary;
    }
    return {};
}

} // namespace zelvo
