#pragma once

// « Organisation » of a conversation's settings and its « Supprimer la conversation… »: pin and
// archive change this device's presentation of the conversation at once; deleting asks first, then
// runs the workspace's removal, whose failure shows in red under the row. Archiving and deleting
// are the workspace's own actions, handed in, so that it keeps its selection and inbox in step.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

class ConversationDirectory;

class ConversationOrganizationSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings of a conversation")
    Q_PROPERTY(QString pinText READ pinText NOTIFY changed)
    Q_PROPERTY(QString pinSymbol READ pinSymbol NOTIFY changed)
    // Not for a contact who was removed or blocked, on either side.
    Q_PROPERTY(bool showsArchive READ showsArchive NOTIFY changed)
    Q_PROPERTY(QString archiveText READ archiveText NOTIFY changed)
    // The confirmation « Supprimer la conversation ? » is shown.
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    struct Actions {
        std::function<void()> archive;
        std::function<QCoro::Task<void>()> deleteHistory;
    };

    static inline const QString cancelledText = QStringLiteral("L’opération a été annulée.");

    ConversationOrganizationSettingsModel(ConversationDirectory& directory, QUuid chat, Actions actions,
                                          QObject* parent = nullptr);
    ~ConversationOrganizationSettingsModel() override;

    QString pinText() const;
    QString pinSymbol() const;
    bool showsArchive() const;
    QString archiveText() const;
    bool deleting() const { return deleting_; }
    bool working() const { return working_; }
    QString error() const { return error_; }

    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void archive();
    Q_INVOKABLE void askDelete();
    // The confirmation closed without its action.
    Q_INVOKABLE void dismissDelete();
    Q_INVOKABLE void confirmDelete() { parlume::detach(confirmDeleteNow()); }
    QCoro::Task<void> confirmDeleteNow();

Q_SIGNALS:
    void changed();

private:
    ConversationDirectory& directory_;
    QUuid chat_;
    Actions actions_;
    bool deleting_ = false;
    bool working_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
