#pragma once

// The end-of-meeting sheet over the call: asks who may find the shared notes again and for how
// long, then finishes the meeting with that choice or returns to the call. The choices are the
// sheet's own and start again with each new question; keeping the notes and ending the call are
// the notes' end action's.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ZelvoChat/CallSharedNotes/CallNotesEnd.h"

namespace zelvo {

class CallNotesRetentionSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call view's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The retention choices offered, in order: "Personne" always, then what the question allows.
    Q_PROPERTY(QStringList retentionTitles READ retentionTitles NOTIFY changed)
    Q_PROPERTY(int retentionIndex READ retentionIndex WRITE setRetentionIndex NOTIFY changed)
    Q_PROPERTY(bool showsLifetime READ showsLifetime NOTIFY changed)
    Q_PROPERTY(QStringList lifetimeTitles READ lifetimeTitles CONSTANT)
    Q_PROPERTY(int lifetimeIndex READ lifetimeIndex WRITE setLifetimeIndex NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool keeping READ keeping NOTIFY changed)

public:
    using Retention = CallNotesEnd::Retention;

    explicit CallNotesRetentionSheetModel(CallNotesEnd& end, QObject* parent = nullptr);

    bool shown() const { return end_.pending().has_value(); }
    QStringList retentionTitles() const;
    int retentionIndex() const;
    void setRetentionIndex(int index);
    bool showsLifetime() const { return retention_ != Retention::discard; }
    QStringList lifetimeTitles() const;
    int lifetimeIndex() const { return lifetimeIndex_; }
    void setLifetimeIndex(int index);
    QString explanation() const;
    QString error() const { return end_.error().value_or(QString()); }
    bool keeping() const { return end_.keeping(); }
    Retention retention() const { return retention_; }
    parlume::MessageLifetime lifetime() const;

    // "Terminer la réunion" and "Revenir à l’appel".
    Q_INVOKABLE void finish();
    QCoro::Task<void> finishNow();
    Q_INVOKABLE void dismiss() { end_.dismiss(); }

Q_SIGNALS:
    void changed();

private:
    std::vector<Retention> offered() const;
    void follow();

    CallNotesEnd& end_;
    std::optional<QUuid> request_;
    Retention retention_ = Retention::discard;
    int lifetimeIndex_ = 0;
};

} // namespace zelvo
