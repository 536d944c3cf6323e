#pragma once

// The files dropped on the direct pane's composer: read off the GUI thread, one becomes the draft
// attachment and several open the send sheet, with the draft's text as caption, until it closes.
// The sheet sends each file into the conversation it was opened in, after any message of the
// composer that waits to go out. Owned by the pane, whose open conversation it reads, and which
// closes it when another conversation opens. GUI thread.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

namespace zelvo {

class AttachmentSendSheetModel;
class ConversationModel;
class DirectPaneModel;

class DirectPaneSendSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the direct pane")
    // The sheet of several files dropped at once, until it closes; null otherwise.
    Q_PROPERTY(zelvo::AttachmentSendSheetModel* sheet READ sheet NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/Composer/AttachmentSendSheetModel.h")

public:
    // The sheet's send while an earlier message still waits to go out.
    static inline const QString pendingMessageText =
        QStringLiteral("Un message précédent attend encore d’être envoyé : réessaie-le avant d’envoyer ces fichiers.");

    explicit DirectPaneSendSheet(DirectPaneModel& pane);

    AttachmentSendSheetModel* sheet() const { return sheet_; }
    // The sheet's files are on their way.
    bool busy() const;
    // Files dropped on the field: one becomes the draft attachment, several open the sheet; a
    // file too large or unreadable shows the invalid-file error in the pane's `error`.
    QCoro::Task<void> attachDroppedFiles(QList<QUrl> urls);
    // Shows the sheet for these drafts; a sheet already shown goes.
    void open(std::vector<DraftAttachment> files);
    // The sheet went away: its send stops and its advance uploads are withdrawn.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    // The sheet's send of one draft into `model`'s conversation.
    QCoro::Task<void> sendDraft(std::shared_ptr<ConversationModel> model, DraftAttachment draft, QString text,
                                std::optional<parlume::PhotoAlbum> album, bool photoBatch,
                                std::shared_ptr<DraftPhotoUpload> upload);

    DirectPaneModel& pane_;
    AttachmentSendSheetModel* sheet_ = nullptr;
};

} // namespace zelvo
