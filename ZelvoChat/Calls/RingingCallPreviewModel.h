#pragma once

// The user's own camera in the answer panel of a ringing direct call that the answer would join
// with the camera: the preview follows the call model (asked for while such a call rings, let go
// once it is answered, ended or answered without the camera), and says why no picture shows.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

class VideoCallModel;

class RingingCallPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed)
    Q_PROPERTY(bool showsPreviewError READ showsPreviewError NOTIFY changed)
    Q_PROPERTY(QString previewError READ previewError NOTIFY changed)

public:
    explicit RingingCallPreviewModel(VideoCallModel& video, QObject* parent = nullptr);
    ~RingingCallPreviewModel() override;

    bool showsPreview() const;
    bool showsPreviewError() const;
    QString previewError() const;
    // Shows the preview in a QML VideoOutput; none detaches it.
    Q_INVOKABLE void showPreviewIn(QObject* videoOutput);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    bool ours() const;

    VideoCallModel& video_;
    // The call this panel asked the preview for.
    std::optional<QUuid> asked_;
    QPointer<QObject> videoOutput_;
    bool shownPreview_ = false;
    QString shownError_;
};

} // namespace zelvo
