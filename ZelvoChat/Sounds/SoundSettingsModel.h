#pragma once

// The sound page of the preferences: a category of sound slots, one row per slot with its sound
// menu, a listen button and a volume, and for messages one row per quick reaction. Every change
// goes through the account's sound settings, which store it on the relay and apply what comes
// back; the rows only show what the model holds and a French sentence when a store fails.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Sounds/SoundClipEditorModel.h"
#include "ZelvoChat/Sounds/SoundPreset.h"

namespace zelvo {

class AccountSoundSettings;
class SoundSettingsModel;
class WavePlayback;

class SoundSettingRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sound page")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // The menu's entries, in order, and the index of the stored choice among them.
    Q_PROPERTY(QStringList menuTitles READ menuTitles NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    // Per entry: a sound of the artwork catalogue that is not downloaded yet.
    Q_PROPERTY(QList<bool> menuDownloads READ menuDownloads NOTIFY changed)
    // The entry index of "ton propre riddim…", -1 where there is none (the call-back sound).
    Q_PROPERTY(int importIndex READ importIndex NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(QString playText READ playText NOTIFY changed)
    // The slider's value while it differs from what is stored, else the stored volume.
    Q_PROPERTY(int volume READ volume NOTIFY changed)
    Q_PROPERTY(bool canSaveVolume READ canSaveVolume NOTIFY changed)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    SoundSettingRowModel(SoundSettingsModel& page, SoundSlot slot);

    SoundSlot slot() const { return slot_; }
    QString key() const { return rawValue(slot_); }
    QString title() const { return zelvo::title(slot_); }

    // One entry of the menu: the choice stored when picked, "import" for the file importer.
    struct Entry {
        QString id;
        QString title;
        bool enabled = true;
        bool download = false;
    };
    std::vector<Entry> entries() const;
    QStringList menuTitles() const;
    QList<bool> menuDownloads() const;
    int currentIndex() const;
    int importIndex() const;
    bool playing() const;
    bool canPlay() const;
    QString playText() const;
    int volume() const;
    bool canSaveVolume() const;
    QString volumeText() const;
    bool saving() const { return saving_; }
    QString error() const { return error_; }

    // The listen button: plays the slot's sound at the row's volume, or stops it.
    Q_INVOKABLE void togglePreview();
    // Picking a menu entry: "import" asks the page for a file; any other stores that choice.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void moveVolume(int volume);
    Q_INVOKABLE void saveVolume();

    // The stored operation, one at a time; its failure is this row's French sentence.
    QCoro::Task<void> perform(std::function<QCoro::Task<void>()> operation);

Q_SIGNALS:
    void changed();

private:
    SoundSettingsModel& page_;
    SoundSlot slot_;
    std::optional<int> pendingVolume_;
    bool saving_ = false;
    QString error_;
};

class SoundSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    // The rows of the category, and the quick reactions' rows shown with "Messages" only.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY categoryChanged)
    Q_PROPERTY(int reactionRowCount READ reactionRowCount NOTIFY categoryChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The clip editor of an imported file, shown as a sheet while there is one.
    Q_PROPERTY(zelvo::SoundClipEditorModel* editor READ editor NOTIFY editorChanged)

public:
    enum class Category {
        calls,
        messages,
        meeting,
        other
    };

    // Without account sound settings every row is disabled.
    explicit SoundSettingsModel(AccountSoundSettings* sounds, QObject* parent = nullptr);
    ~SoundSettingsModel() override;

    static std::vector<SoundSlot> slots(Category category);
    static std::vector<SoundSlot> reactionSlots();

    QStringList categories() const;
    int category() const { return int(category_); }
    void setCategory(int category);
    QList<QObject*> rows() const;
    QList<QObject*> reactionRows() const;
    int rowCount() const { return int(rows().size()); }
    int reactionRowCount() const { return int(reactionRows().size()); }
    Q_INVOKABLE zelvo::SoundSettingRowModel* rowAt(int index) const;
    Q_INVOKABLE zelvo::SoundSettingRowModel* reactionRowAt(int index) const;
    bool connected() const;
    QString error() const { return error_; }
    AccountSoundSettings* sounds() const { return sounds_; }
    SoundSettingRowModel* row(SoundSlot slot) const;

    // The slot a file is being imported for, set by its row's "ton propre riddim…".
    std::optional<SoundSlot> importing() const { return importing_; }
    void requestImport(SoundSlot slot);
    // The file the importer picked for that slot: copied and checked off the main thread, then
    // opened in the clip editor, whose "Utiliser" stores the chosen excerpt as the slot's clip.
    Q_INVOKABLE void importFile(const QString& path);
    Q_INVOKABLE void importUrl(const QUrl& file) { importFile(file.toLocalFile()); }
    QCoro::Task<void> importClip(QString path);
    SoundClipEditorModel* editor() const { return editor_; }
    // The editor goes, and with it the clip's temporary copy.
    Q_INVOKABLE void closeEditor();

    // The one sound tried on this page: a slot's sound starts, pauses and goes on from where it
    // paused; another slot's stops it first.
    void togglePreview(SoundSlot slot, int volume);
    // The slot audibly playing, none while paused; the slot whose sound is loaded, playing or not.
    std::optional<SoundSlot> playingSlot() const { return playingSlot_; }
    std::optional<SoundSlot> activeSlot() const { return activeSlot_; }
    // A loaded sound of that slot changes loudness at once (the slider moving).
    void setPreviewVolume(SoundSlot slot, int volume);
    Q_INVOKABLE void stopPreview();
    // [start, start + length) of the file at full volume, without a slot; rendered off the main
    // thread first, so the sound ends by itself where the excerpt does. A stop meanwhile wins.
    QCoro::Task<void> playExcerpt(QString file, double start, double length);
    // What the preview holds (the loaded slot's sound or an excerpt), none when it is stopped.
    const WavePlayback* previewPlayback() const { return preview_.get(); }

Q_SIGNALS:
    void categoryChanged();
    void connectedChanged();
    void errorChanged();
    void importRequested(const QString& slot);
    void previewChanged();
    void editorChanged();

private:
    void setError(QString error);
    // The preview's player, once it played to its end, leaves the page idle.
    void watchPreviewEnd();

    AccountSoundSettings* sounds_ = nullptr;
    Category category_ = Category::calls;
    // Children of the page: QML never takes them for its own.
    std::vector<SoundSettingRowModel*> rows_;
    std::optional<SoundSlot> importing_;
    QString error_;
    std::unique_ptr<WavePlayback> preview_;
    std::optional<SoundSlot> playingSlot_;
    std::optional<SoundSlot> activeSlot_;
    // Raised by every stop, so that an excerpt still being rendered never starts after one.
    int previewEpoch_ = 0;
    SoundClipEditorModel* editor_ = nullptr;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
