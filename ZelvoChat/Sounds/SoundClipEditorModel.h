#pragma once

// The clip editor of the sound page: where the excerpt of an imported file starts, how long it
// lasts, a listen button for it, and "Utiliser", which renders the excerpt to the clip form and
// hands it to the page to store as the slot's own sound. The editor owns the clip's temporary
// copy and removes it when it goes, whichever way it was closed.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Sounds/SoundClip.h"
#include "ZelvoChat/Sounds/SoundSlot.h"

namespace zelvo {

class SoundClipEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sound page for an imported file")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    // The sliders show only for a clip longer than the slot's shortest excerpt.
    Q_PROPERTY(bool showsSliders READ showsSliders CONSTANT)
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(double startMaximum READ startMaximum CONSTANT)
    Q_PROPERTY(double length READ length WRITE setLength NOTIFY changed)
    Q_PROPERTY(double lengthMinimum READ minimumLength CONSTANT)
    Q_PROPERTY(double lengthMaximum READ lengthMaximum NOTIFY changed)
    Q_PROPERTY(bool showsLengthSlider READ showsLengthSlider NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    // What the editor does outside itself: the page's preview, and storing the rendered clip.
    struct Host {
        std::function<void()> stopPreview;
        std::function<void(const QString& file, double start, double length)> playExcerpt;
        std::function<QCoro::Task<void>(QByteArray clip)> save;
    };

    // The longest excerpt: the limit of the clip form.
    static constexpr double longestLength = 29;

    SoundClipEditorModel(SoundClip clip, SoundSlot slot, Host host, QObject* parent = nullptr);
    // Removes the temporary copy.
    ~SoundClipEditorModel() override;

    const SoundClip& clip() const { return clip_; }
    SoundSlot slot() const { return slot_; }
    QString title() const { return zelvo::title(slot_); }
    QString name() const { return clip_.name; }
    // 5 s for a ringtone, a tenth of a second for any other slot.
    double minimumLength() const;
    bool showsSliders() const;
    double start() const { return start_; }
    double startMaximum() const;
    // Moving the start stops the excerpt and shortens the length to what is left of the clip.
    void setStart(double start);
    double length() const { return length_; }
    double lengthMaximum() const;
    bool showsLengthSlider() const;
    void setLength(double length);
    QString startText() const { return formatted(start_); }
    QString lengthText() const { return formatted(length_); }
    bool saving() const { return saving_; }
    QString error() const { return error_; }

    // One fractional digit, the French way: "2,5 s".
    static QString formatted(double seconds);

    // "Écouter l’extrait": the excerpt from its start, for its length.
    Q_INVOKABLE void listen();
    // "Utiliser": renders the excerpt and stores it; the editor closes once it is stored.
    Q_INVOKABLE void use() { parlume::detach(useNow()); }
    QCoro::Task<void> useNow();
    // "Annuler", or the sheet closed: nothing while a save runs.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    // The sheet is to close: after "Annuler" or once the clip is stored.
    void closeRequested();

private:
    void setError(QString error);

    SoundClip clip_;
    SoundSlot slot_;
    Host host_;
    double start_ = 0;
    double length_ = 0;
    bool saving_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
