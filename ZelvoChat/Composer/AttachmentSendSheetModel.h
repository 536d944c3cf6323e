#pragma once

// The sheet in which the user reviews files before they go into a conversation: a batch of
// pictures as one large preview over a strip of thumbnails, any other batch as a list of rows; one
// caption, sent with the first file that goes out; files added through the file picker or
// removed. The files go out one after the other through the owner's send, never two at once;
// photos sent together are placed in albums of at most twelve. While the sheet is shown, the first
// twelve photos go up in advance through the owner's prepare, each after the one three places
// before it, so three go up at a time. The sheet never talks to the relay itself.
//
// The owner makes a new sheet each time it shows one and lets it go when the sheet asks to close;
// letting it go stops a send in progress and withdraws the advance uploads it still holds.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ZelvoChat/Composer/AttachmentSendSheetCaption.h")
Q_MOC_INCLUDE("ZelvoChat/Composer/AttachmentSendSheetPreview.h")

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zelvo {

class AttachmentSendSheetCaption;
class AttachmentSendSheetPreview;

// A send that failed with a text for the user.
class SendSheetFailure : public std::runtime_error {
public:
    explicit SendSheetFailure(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description)
    {}
    const QString& description() const { return description_; }

private:
    QString description_;
};

// One draft as the sheet lists it.
class AttachmentSendSheetRows : public KeyedRowsModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        nameRole = Qt::UserRole + 1,
        sizeRole,
        iconRole,
        imageRole,
        selectedRole,
        removeNameRole,
    };

    struct Row {
        QUuid id;
        QString name;
        QString size;
        QUrl icon;
        // The draft's picture for the views; empty for anything but an image.
        QUrl image;
        bool selected = false;

        bool operator==(const Row&) const = default;
    };

    using KeyedRowsModel::KeyedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void show(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

class AttachmentSendSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation screen")
    // Where the file chooser that adds files opens: the Documents folder, else home.
    Q_PROPERTY(QUrl chooserFolder READ chooserFolder CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Which of the three contents shows: the photos, the list of files, or the add button.
    Q_PROPERTY(bool showsPhotos READ showsPhotos NOTIFY changed)
    Q_PROPERTY(bool showsList READ showsList NOTIFY changed)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)
    Q_PROPERTY(zelvo::AttachmentSendSheetRows* rows READ rows CONSTANT)
    // The photo form's preview: the chosen photo, else the first, and the strip under it.
    Q_PROPERTY(zelvo::AttachmentSendSheetPreview* preview READ preview CONSTANT)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY changed)
    // The caption and its emoji palette.
    Q_PROPERTY(zelvo::AttachmentSendSheetCaption* caption READ caption CONSTANT)
    Q_PROPERTY(bool captionEnabled READ captionEnabled NOTIFY changed)
    Q_PROPERTY(bool optionsEnabled READ optionsEnabled NOTIFY changed)
    Q_PROPERTY(bool removeEnabled READ captionEnabled NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(bool closeEnabled READ closeEnabled NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(bool sendBusy READ sendBusy NOTIFY changed)
    Q_PROPERTY(QString sendAccessibleName READ sendAccessibleName NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)

public:
    QUrl chooserFolder() const;
    enum class Form {
        photos,
        list,
        empty,
    };

    static inline const QString emptyTitle = QStringLiteral("Joindre des fichiers");
    static constexpr int albumSize = 12;
    static constexpr int advanceUploads = 12;
    // Each advance upload waits for the one this many places before it.
    static constexpr int uploadsAtOnce = 3;

    struct Actions {
        // Starts the advance upload of a photo after `earlier`; none when it is not to go up early.
        std::function<std::shared_ptr<DraftPhotoUpload>(const DraftAttachment& draft,
                                                        std::shared_ptr<DraftPhotoUpload> earlier)>
            prepare;
        // Sends one draft as one message, with `upload` when given (the owner takes it over).
        std::function<QCoro::Task<void>(DraftAttachment draft, QString text, std::optional<parlume::PhotoAlbum> album,
                                        bool photoBatch, std::shared_ptr<DraftPhotoUpload> upload)>
            send;
        // The sound of a photo batch that went out.
        std::function<void()> playUpload;
        // Abandons an advance upload the sheet no longer needs.
        std::function<void(const std::shared_ptr<DraftPhotoUpload>&)> discard = discardDraftPhotoUpload;
    };

    AttachmentSendSheetModel(std::vector<DraftAttachment> files, QString caption, Actions actions,
                             QObject* parent = nullptr);
    ~AttachmentSendSheetModel() override;

    QString title() const;
    Form form() const;
    bool showsPhotos() const { return form() == Form::photos; }
    bool showsList() const { return form() == Form::list; }
    bool showsEmpty() const { return form() == Form::empty; }
    AttachmentSendSheetRows* rows() const { return rows_; }
    AttachmentSendSheetPreview* preview() const { return preview_; }
    int listHeight() const { return std::min(69 * int(files_.size()), 246); }
    AttachmentSendSheetCaption* caption() const { return caption_; }
    bool captionEnabled() const { return !attempted_; }
    bool optionsEnabled() const { return !attempted_ && !loadingFiles_; }
    bool addEnabled() const { return !loadingFiles_; }
    bool closeEnabled() const { return !busy_; }
    bool sendEnabled() const { return !busy_ && !loadingFiles_ && !files_.empty(); }
    bool sendBusy() const { return busy_ || loadingFiles_; }
    QString sendAccessibleName() const;
    const QString& error() const { return error_; }
    bool showsError() const { return !error_.isEmpty(); }

    const std::vector<DraftAttachment>& files() const { return files_; }
    bool busy() const { return busy_; }
    bool loadingFiles() const { return loadingFiles_; }
    bool photoBatch() const { return photoBatch_; }
    int sent() const { return sent_; }
    const QHash<QUuid, std::shared_ptr<DraftPhotoUpload>>& uploads() const { return uploads_; }
    // True when the list is not empty and every draft is an image, stickers included.
    bool allImages() const;
    const DraftAttachment* selectedPhoto() const;

    // The strip's thumbnail at `row` becomes the preview.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void remove(int row);
    // « Retirer cette photo ».
    Q_INVOKABLE void removeSelectedPhoto();
    // The file picker's answer: its files are prepared and appended, or its failure shown.
    Q_INVOKABLE void addFiles(const QList<QUrl>& urls);
    // « Ajouter des fichiers… »: the desktop's chooser, several files at once, else the view's own
    // dialog (fileDialogWanted), whose answer is addFiles.
    Q_INVOKABLE void chooseFiles();
    Q_INVOKABLE void reportPickFailure(const QString& description);
    QCoro::Task<void> addFilesNow(QList<QUrl> urls);
    // The send button.
    Q_INVOKABLE void startSending();
    // The close button or Escape; nothing while a send runs.
    Q_INVOKABLE void close();
    // The sheet went away: the send stops, the advance uploads still held are withdrawn.
    void discardUploads();
    // The running send, for a caller that waits for it.
    QCoro::Task<void> transferFinished();

Q_SIGNALS:
    void changed();
    void fileDialogWanted();
    // The sheet is done (every file sent) or closed by the user.
    void dismissRequested();

private:
    void update();
    void prepareUploads();
    void removeDraft(const QUuid& id);
    QCoro::Task<void> transferFiles(parlume::CancellationToken cancellation);
    void finishTransfer();

    Actions actions_;
    AttachmentSendSheetRows* rows_;
    std::vector<DraftAttachment> files_;
    AttachmentSendSheetCaption* caption_;
    AttachmentSendSheetPreview* preview_;
    bool loadingFiles_ = false;
    std::optional<QUuid> selectedPhotoID_;
    bool busy_ = false;
    bool attempted_ = false;
    int sent_ = 0;
    bool photoBatch_ = false;
    QHash<QUuid, parlume::PhotoAlbum> albums_;
    QString error_;
    std::unique_ptr<parlume::CancellationSource> transfer_;
    QHash<QUuid, std::shared_ptr<DraftPhotoUpload>> uploads_;
    // The order of the drafts the advance uploads were last worked out for.
    std::vector<QUuid> uploadOrder_;
    std::vector<parlume::Completion<>> transferWaiters_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
