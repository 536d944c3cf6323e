/*
 * Keeps one host's registration with the shared notes in step with its properties, and answers for
 * the notes button in its content. The setters for notes, enabled and priority store the value,
 * call follow() to bring the registration up to date, then emit changed(). Button calls go through
 * actingHost(), which climbs the parent hosts to the first enabled one. Signals from the notes and
 * from the parent are passed on as changed(), so a change above reaches the buttons below.
 */
#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"

#include <QSignalBlocker>

namespace zelvo {

CallNotesHostModel::CallNotesHostModel(QObject* parent)
    : QObject(parent), panel_(new CallNotesPanelGeometry(CallNotesPanelGeometry::margin, this))
{}

// enabled_ is still false here, so setNotes() connects the signals but registers nothing until
// setEnabled(true).
CallNotesHostModel::CallNotesHostModel(CallSharedNotes& notes, int priority, QObject* parent)
    : CallNotesHostModel(parent)
{
    priority_ = priority;
    setNotes(&notes);
}

CallNotesHostModel::~CallNotesHostModel()
{
    if (registeredWith_ && id_) registeredWith_->unregisterHost(*id_);
}

void CallNotesHostModel::watchNotes()
{
    disconnect(notesChanged_);
    disconnect(hostsChanged_);
    if (!notes_) return;
    notesChanged_ = connect(notes_, &CallSharedNotes::changed, this, &CallNotesHostModel::changed);
    hostsChanged_ = connect(notes_, &CallSharedNotes::hostsChanged, this, &CallNotesHostModel::changed);
}

void CallNotesHostModel::setNotes(CallSharedNotes* notes)
{
    if (notes == notes_) return;
    notes_ = notes;
    watchNotes();
    follow();
    Q_EMIT changed();
}

void CallNotesHostModel::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    follow();
    Q_EMIT changed();
}

void CallNotesHostModel::setPriority(int priority)
{
    if (priority == priority_) return;
    priority_ = priority;
    follow();
    Q_EMIT changed();
}

// The walk starts at the proposed parent and climbs: if A is already inside B, giving B the parent
// A meets B again and is refused. actingHost() relies on this to end its recursion.
void CallNotesHostModel::setParentHost(CallNotesHostModel* host)
{
    // A host inside its own content would act on itself for ever.
    for (CallNotesHostModel* above = host; above; above = above->parentHost_)
        if (above == this) return;
    if (host == parentHost_) return;
    disconnect(parentChanged_);
    parentHost_ = host;
    if (host) parentChanged_ = connect(host, &CallNotesHostModel::changed, this, &CallNotesHostModel::changed);
    Q_EMIT changed();
}

void CallNotesHostModel::componentComplete()
{
    building_ = false;
    follow();
}

// Compares what is wanted with what was last registered, so repeated calls do nothing. A change of
// notes unregisters from the old ones first; a change of priority alone, say 1 to 2, registers
// again under the same id. That id survives disabling, so the host comes back as the same one.
void CallNotesHostModel::follow()
{
    // Between classBegin() and componentComplete() the properties arrive one by one, and
    // registering now would use a half-set state.
    if (building_) return;
    CallSharedNotes* wanted = enabled_ ? notes_.data() : nullptr;
    const bool same = wanted == registeredWith_ && (!wanted || registeredPriority_ == priority_);
    if (same) return;
    if (!id_) id_ = QUuid::createUuid();
    // The notes tell every host of the change, this one too.
    QSignalBlocker quiet(this);
    if (registeredWith_ && registeredWith_ != wanted) registeredWith_->unregisterHost(*id_);
    registeredWith_ = wanted;
    registeredPriority_ = priority_;
    if (wanted) wanted->registerHost(*id_, priority_);
}

bool CallNotesHostModel::showsOverlay() const
{
    return registeredWith_ && id_ && registeredWith_->surface() == id_;
}

void CallNotesHostModel::toggle()
{
    if (registeredWith_ && id_) registeredWith_->toggle(*id_);
}

// With a disabled host inside another disabled one inside an enabled one, the outermost answers;
// with none enabled the result is null and the button hides.
const CallNotesHostModel* CallNotesHostModel::actingHost() const
{
    if (enabled_) return this;
    return parentHost_ ? parentHost_->actingHost() : nullptr;
}

CallNotesHostModel* CallNotesHostModel::acting()
{
    // The cast is sound because this method is not const and the parents are held through
    // non-const pointers.
    return const_cast<CallNotesHostModel*>(actingHost());
}

bool CallNotesHostModel::buttonShown() const
{
    const CallNotesHostModel* host = actingHost();
    return host && host->notes_ && host->notes_->available();
}

bool CallNotesHostModel::buttonSelected() const
{
    const CallNotesHostModel* host = actingHost();
    return host && host->showsOverlay();
}

QString CallNotesHostModel::buttonTitle() const
{
    return buttonSelected() ? QStringLiteral("Fermer les notes partagées")
                            : QStringLiteral("Ouvrir les notes partagées");
}

void CallNotesHostModel::pressButton()
{
    if (CallNotesHostModel* host = acting()) host->toggle();
}

} // namespace zelvo

#include "moc_CallNotesHostModel.cpp"
