#pragma once

// A place that can show the call's shared notes over its content. While enabled it is one of the
// notes' hosts, under an identity it takes the first time; it shows the notes while they are open
// on it. Disabled, it adds nothing and is transparent to the notes button of its content, which
// then acts on the enabled host that encloses this one, or shows nothing when none does.
//
// Made by the C++ model of a view that hosts the notes, or in QML by a view of which several may
// stand at once (the call shell in the workspace and in the « Appel » window): each is a host of
// its own. Made in QML, it registers once its properties are all set, so that it never passes for
// a host of another priority.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/CallSharedNotes/CallNotesPanelGeometry.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"

namespace zelvo {

class CallNotesHostModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(zelvo::CallSharedNotes* notes READ notes WRITE setNotes NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(int priority READ priority WRITE setPriority NOTIFY changed)
    // The host whose content holds this host's view; none at the top.
    Q_PROPERTY(zelvo::CallNotesHostModel* parentHost READ parentHost WRITE setParentHost NOTIFY changed)
    Q_PROPERTY(bool showsOverlay READ showsOverlay NOTIFY changed)
    // Where the notes' panel floats over this host.
    Q_PROPERTY(zelvo::CallNotesPanelGeometry* panel READ panel CONSTANT)
    // The notes button of this host's content: whether it shows, its title and whether the notes
    // show on the host it acts on.
    Q_PROPERTY(bool buttonShown READ buttonShown NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(bool buttonSelected READ buttonSelected NOTIFY changed)

public:
    explicit CallNotesHostModel(QObject* parent = nullptr);
    CallNotesHostModel(CallSharedNotes& notes, int priority, QObject* parent = nullptr);
    ~CallNotesHostModel() override;

    CallSharedNotes* notes() const { return notes_; }
    void setNotes(CallSharedNotes* notes);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int priority() const { return priority_; }
    void setPriority(int priority);
    CallNotesHostModel* parentHost() const { return parentHost_; }
    void setParentHost(CallNotesHostModel* host);
    bool showsOverlay() const;
    // Opens the notes here, or closes them when they show here.
    Q_INVOKABLE void toggle();
    // Closes the notes wherever they show; their page and document stay.
    Q_INVOKABLE void close()
    {
        if (notes_) notes_->close();
    }
    CallNotesPanelGeometry* panel() const { return panel_; }
    const std::optional<QUuid>& id() const { return id_; }

    // The host the notes button of this content acts on: this one when enabled, else the one its
    // parent's content acts on.
    CallNotesHostModel* acting();
    bool buttonShown() const;
    QString buttonTitle() const;
    bool buttonSelected() const;
    // The button's press: opens or closes the notes on the host it acts on.
    Q_INVOKABLE void pressButton();

    void classBegin() override { building_ = true; }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    const CallNotesHostModel* actingHost() const;
    // Registers or unregisters as `enabled` and `notes` now ask.
    void follow();
    void watchNotes();

    QPointer<CallSharedNotes> notes_;
    QMetaObject::Connection notesChanged_;
    QMetaObject::Connection hostsChanged_;
    int priority_ = 0;
    bool enabled_ = false;
    bool building_ = false;
    // The model and the priority registered with; none while not registered.
    QPointer<CallSharedNotes> registeredWith_;
    int registeredPriority_ = 0;
    std::optional<QUuid> id_;
    QPointer<CallNotesHostModel> parentHost_;
    QMetaObject::Connection parentChanged_;
    CallNotesPanelGeometry* panel_;
};

} // namespace zelvo
