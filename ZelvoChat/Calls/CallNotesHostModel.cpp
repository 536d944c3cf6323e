/*
 * Registers a view as a host of the shared notes while it is enabled, and relays the notes'
 * signals as its own. The overlay shows when the notes' current surface is this host's id.
 */
#include "ZelvoChat/Calls/CallNotesHostModel.h"

#include <QSignalBlocker>

namespace zelvo {

CallNotesHostModel::CallNotesHostModel(CallSharedNotes& notes, int priority, QObject* parent)
    : QObject(parent), notes_(notes), priority_(priority), panel_(new CallNotesPanelGeometry(8, this))
{
    connect(&notes_, &CallSharedNotes::changed, this, &CallNotesHostModel::changed);
    connect(&notes_, &CallSharedNotes::hostsChanged, this, &CallNotesHostModel::changed);
}

CallNotesHostModel::~CallNotesHostModel()
{
    if (enabled_ && id_) notes_.unregisterHost(*id_);
}

void CallNotesHostModel::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Kept when disabled, so enabling again registers the same identity.
    if (!id_) id_ = QUuid::createUuid();
    // The notes tell every host of the change, this one too.
    QSignalBlocker quiet(this);
    if (enabled_)
        notes_.registerHost(*id_, priority_);
    else
        notes_.unregisterHost(*id_);
    quiet.unblock();
    // Replaces the signals blocked above with a single one, sent once the registration is settled.
    Q_EMIT changed();
}

bool CallNotesHostModel::showsOverlay() const
{
    return enabled_ && id_ && notes_.surface() == id_;
}

void CallNotesHostModel::toggle()
{
    if (enabled_ && id_) notes_.toggle(*id_);
}

} // namespace zelvo

#include "moc_CallNotesHostModel.cpp"
