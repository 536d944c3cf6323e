#pragma once

// « Apparence de la conversation »: how one conversation looks on this device, its wallpaper (a
// preset of the catalogue, a picture of the user's own or the scheme's default), its three bubble
// colours and the wallpaper's transparency, over a preview of two bubbles. Every choice is stored
// at once in the conversation's presentation record and then shared with its members; what the
// page shows is read back from that record, so a received appearance shows at once too.

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Transcript/WallpaperLayer.h"

namespace zelvo {

class ConversationDirectory;
struct ChatWallpaper;

// One preset of the grid: its name, what it draws (its pattern, its tile, or its photo's thumbnail)
// and, when its palette gives all three colours, the swatches of a received and a sent bubble.
struct AppearanceTile {
    Q_GADGET
    QML_VALUE_TYPE(appearanceTile)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    // The name's colour, readable over what the tile draws.
    Q_PROPERTY(QColor ink MEMBER ink)
    Q_PROPERTY(bool selected MEMBER selected)
    Q_PROPERTY(bool swatches MEMBER swatches)
    Q_PROPERTY(QColor incoming MEMBER incoming)
    Q_PROPERTY(QColor outgoing MEMBER outgoing)
    Q_PROPERTY(QColor text MEMBER text)
    // The preset as its background draws it, fully opaque; a photo from its grid thumbnail.
    Q_PROPERTY(zelvo::WallpaperLayer wallpaper MEMBER wallpaper)
    // The outline that keeps the name readable over a photo's or a tile's light and dark parts;
    // clear over a pattern.
    Q_PROPERTY(QColor shade MEMBER shade)

public:
    QString id;
    QString name;
    QColor ink;
    bool selected = false;
    bool swatches = false;
    QColor incoming;
    QColor outgoing;
    QColor text;
    WallpaperLayer wallpaper;
    QColor shade = Qt::transparent;

    bool operator==(const AppearanceTile&) const = default;
};

// « Bulles envoyées », « Bulles reçues » or « Texte des messages »: the colour its well shows and
// whether the conversation has a colour of its own there to reset.
struct AppearanceColorRow {
    Q_GADGET
    QML_VALUE_TYPE(appearanceColorRow)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(bool canReset MEMBER canReset)
    Q_PROPERTY(QString resetLabel MEMBER resetLabel)

public:
    QString title;
    QColor color;
    bool canReset = false;
    QString resetLabel;

    bool operator==(const AppearanceColorRow&) const = default;
};

class ConversationAppearanceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings of a conversation")
    Q_PROPERTY(QList<zelvo::AppearanceTile> tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QList<zelvo::AppearanceColorRow> colorRows READ colorRows NOTIFY changed)
    // The preview: the wallpaper, and each sample bubble's fill and text.
    Q_PROPERTY(zelvo::WallpaperLayer wallpaper READ wallpaper NOTIFY changed)
    Q_PROPERTY(QColor incomingFill READ incomingFill NOTIFY changed)
    Q_PROPERTY(QColor incomingText READ incomingText NOTIFY changed)
    Q_PROPERTY(QColor outgoingFill READ outgoingFill NOTIFY changed)
    Q_PROPERTY(QColor outgoingText READ outgoingText NOTIFY changed)
    Q_PROPERTY(QString paletteText READ paletteText NOTIFY changed)
    Q_PROPERTY(bool canResetPalette READ canResetPalette NOTIFY changed)
    // 0 to 0.5, and as a whole percentage.
    Q_PROPERTY(double transparency READ transparency NOTIFY changed)
    Q_PROPERTY(QString transparencyText READ transparencyText NOTIFY changed)
    Q_PROPERTY(bool canResetTransparency READ canResetTransparency NOTIFY changed)
    Q_PROPERTY(bool canUseDefault READ canUseDefault NOTIFY changed)
    // An own picture is being imported: the tiles and « Fond par défaut » wait.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The page's own failure, else the last failed sharing of the conversation's appearance.
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static inline const QString title = QStringLiteral("Apparence de la conversation");
    static inline const QString presetPaletteText = QStringLiteral("Rétablir la palette du fond");
    static inline const QString appPaletteText = QStringLiteral("Utiliser les couleurs de l’app");
    static inline const QString chooseImageText = QStringLiteral("Choisir une image…");
    static constexpr int defaultIncoming = BubbleColors::defaultIncomingFill;

    struct Services {
        // The user's bubble palette, read anew each time.
        std::function<ChatPalettePreferences()> palette;
        // Whether the dark colour scheme applies.
        std::function<bool()> dark;
    };

    // `chat` none: the broadcast channel, whose choices are stored and never shared.
    ConversationAppearanceModel(ConversationDirectory& directory, std::optional<QUuid> chat, Services services,
                                QObject* parent = nullptr);
    ~ConversationAppearanceModel() override;

    QList<AppearanceTile> tiles() const;
    QList<AppearanceColorRow> colorRows() const;
    WallpaperLayer wallpaper() const;
    QColor incomingFill() const;
    QColor incomingText() const;
    QColor outgoingFill() const;
    QColor outgoingText() const;
    QString paletteText() const;
    bool canResetPalette() const;
    double transparency() const;
    QString transparencyText() const;
    bool canResetTransparency() const;
    bool canUseDefault() const;
    bool loading() const { return loading_; }
    QString error() const;

    // A tile of the grid, by its place: the wallpaper the conversation has already keeps its own
    // colours, another resets them to the preset's palette.
    Q_INVOKABLE void chooseTile(int index);
    // A colour picked in a row's well (0 sent, 1 received, 2 text), stored opaque.
    Q_INVOKABLE void pickColor(int row, const QColor& color);
    Q_INVOKABLE void resetColor(int row);
    Q_INVOKABLE void resetPalette();
    Q_INVOKABLE void setTransparency(double transparency);
    Q_INVOKABLE void resetTransparency();
    Q_INVOKABLE void useDefault();
    // « Choisir une image… »: the desktop's chooser, else the page's own dialog.
    Q_INVOKABLE void chooseImage();
    // A picture the user chose, imported off the main thread.
    Q_INVOKABLE void importImage(const QUrl& file) { parlume::detach(importNow(file)); }
    QCoro::Task<void> importNow(QUrl file);

Q_SIGNALS:
    void changed();
    // No chooser of the desktop's: the page shows its own.
    void imageDialogWanted();

private:
    ChatPresentation presentation() const;
    const ChatWallpaper* matched() const;
    int fallback(int row) const;
    bool dark() const;
    ChatPalettePreferences palette() const;
    void setWallpaper(const std::optional<QString>& wallpaper, bool resetColors);
    void share();
    void setError(QString error);

    ConversationDirectory& directory_;
    std::optional<QUuid> chat_;
    Services services_;
    bool loading_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
