#pragma once

// A place that can show the call's shared notes over its content. While enabled it is one of the
// notes' hosts, under an identity it takes the first time; it shows the notes while they are open
// on it. Disabled, it adds nothing.

#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/CallSharedNotes/CallNotesPanelGeometry.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"

namespace zelvo {

class CallNotesHostModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that hosts the notes")
    Q_PROPERTY(zelvo::CallSharedNotes* notes READ notes CONSTANT)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool showsOverlay READ showsOverlay NOTIFY changed)
    // Where the notes' panel floats over this host.
    Q_PROPERTY(zelvo::CallNotesPanelGeometry* panel READ panel CONSTANT)

public:
    CallNotesHostModel(CallSharedNotes& notes, int priority, QObject* parent = nullptr);
    ~CallNotesHostModel() override;

    CallSharedNotes* notes() const { return &notes_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool showsOverlay() const;
    // Opens the notes here, or closes them when they show here.
    Q_INVOKABLE void toggle();
    // Closes the notes wherever they show; their page and document stay.
    Q_INVOKABLE void close() { notes_.close(); }
    CallNotesPanelGeometry* panel() const { return panel_; }
    const std::optional<QUuid>& id() const { return id_; }

Q_SIGNALS:
    void changed();

private:
    CallSharedNotes& notes_;
    const int priority_;
    bool enabled_ = false;
    std::optional<QUuid> id_;
    CallNotesPanelGeometry* panel_;
};

} // namespace zelvo
