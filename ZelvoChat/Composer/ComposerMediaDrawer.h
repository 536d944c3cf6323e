#pragma once

// The drawer the composer's emoji button opens: a tab of emoji, typed into the message in place of
// its selection, and a tab of the built-in stickers, the account's recent ones first, each sent at
// once when chosen or dragged onto a message. The sticker tab is shown but disabled while the
// composer cannot send a sticker now; the emoji tab never is.

#include "ParlumeCore/Codec/Json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// One cell of the sticker tab.
struct DrawerSticker {
    Q_GADGET
    QML_VALUE_TYPE(drawerSticker)
    Q_PROPERTY(QString stickerId MEMBER stickerId CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString source MEMBER source CONSTANT)

public:
    QString stickerId;
    QString title;
    QString source;

    bool operator==(const DrawerSticker&) const = default;
};

class ComposerMediaDrawer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // The tab shown: the stickers, else the emoji; kept while the composer lives.
    Q_PROPERTY(bool stickerTab READ stickerTab WRITE setStickerTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList emojis READ emojis CONSTANT)
    Q_PROPERTY(QList<zelvo::DrawerSticker> stickers READ stickers NOTIFY stickersChanged)
    Q_PROPERTY(bool stickersEnabled READ stickersEnabled NOTIFY inputsChanged)
    Q_PROPERTY(int gridHeight READ gridHeight CONSTANT)
    // The drag type of a sticker cell.
    Q_PROPERTY(QString dragType READ dragType CONSTANT)

public:
    enum class Tab {
        emoji,
        stickers
    };

    struct Inputs {
        bool canSendSticker = false;
        bool hasAttachment = false;
        bool sending = false;
        bool recording = false;

        bool operator==(const Inputs&) const = default;
    };

    static constexpr int columns = 9;
    static constexpr int cell = 46;

    explicit ComposerMediaDrawer(QObject* parent = nullptr);

    // The 63 emoji of the tab, the hands in their dark skin tone; computed once per run.
    static const QStringList& emojiList();

    bool isOpen() const { return open_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    bool stickerTab() const { return tab_ == Tab::stickers; }
    void setStickerTab(bool stickers) { setTab(stickers ? Tab::stickers : Tab::emoji); }
    QStringList emojis() const { return emojiList(); }
    const QList<DrawerSticker>& stickers() const { return stickers_; }
    bool stickersEnabled() const;
    // min(⌈n ÷ 9⌉ × 46 − 4, 330) for the n emoji: 318.
    int gridHeight() const;
    QString dragType() const;

    void setInputs(Inputs inputs);
    // The account whose recent stickers come first, and where they are kept.
    void setAccount(std::optional<QUuid> account, parlume::SettingsStore* settings);
    // Sends the chosen built-in sticker.
    void setSendSticker(std::function<void(QString id)> send) { sendSticker_ = std::move(send); }

    // The emoji button.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void close();
    // Types the emoji into `textArea` (a text edit) in place of its selection, at the caret when
    // nothing is selected, and closes the drawer.
    Q_INVOKABLE void chooseEmoji(int index, QObject* textArea);
    // Closes the drawer and sends the sticker, when the tab allows it.
    Q_INVOKABLE void chooseSticker(int index);

Q_SIGNALS:
    void openChanged();
    void tabChanged();
    void stickersChanged();
    void inputsChanged();

private:
    void setOpen(bool open);
    void reorder();

    bool open_ = false;
    void prepareStickers();
    Tab tab_ = Tab::emoji;
    Inputs inputs_;
    std::optional<QUuid> account_;
    parlume::SettingsStore* settings_ = nullptr;
    QList<DrawerSticker> stickers_;
    std::function<void(QString)> sendSticker_;
};

} // namespace zelvo
