#pragma once

// The permission packet of a call's shared notes, sent over the media room's data channel on
// "fr.parlume.call-notes-export.v1": a participant asks to export the notes, an administrator
// allows or refuses, or allows everyone. The packet names its scope and target only in its own
// payload: a receiver takes who sent it (and so who may allow) from the media room, never from it.

#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

struct CallNotesExportControl {
    enum class Kind {
        request,
        allow,
        deny,
        allowEveryone,
    };
    static constexpr const char* topic = "fr.parlume.call-notes-export.v1";

    int v = 1;
    // The call's media room.
    QString scope;
    Kind kind = Kind::request;
    QUuid request;
    // The media identity of the participant addressed, or "*" for everyone.
    QString target;

    bool operator==(const CallNotesExportControl&) const = default;

    static CallNotesExportControl make(QString scope, Kind kind, QUuid request, QString target)
    {
        return {1, std::move(scope), kind, request, std::move(target)};
    }
    // Whether a received control concerns `recipient` in the room named `scope`.
    bool isValid(const QString& scope, const QString& recipient) const;
};

QString rawValue(CallNotesExportControl::Kind kind);
std::optional<CallNotesExportControl::Kind> notesExportKindFromRawValue(QStringView text);

void to_json(Json& j, const CallNotesExportControl& control);
void from_json(const Json& j, CallNotesExportControl& control);

} // namespace parlume
