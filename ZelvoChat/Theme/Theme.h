#pragma once

// The views' visual vocabulary: every colour by its role, in a light and a dark palette, with the
// user's bubble colours, and the spacing, radii and font sizes the views repeat. It is the one
// place a colour is written: the views read `Theme` (a QML singleton, this very object), the
// application object tells it the appearance and the bubble palette, and the models that hand a
// colour to a view ask it too. scripts/check-colours.py keeps hex colours out of the views.

#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace zelvo {

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)

    // The windows' palette.
    Q_PROPERTY(QColor window READ window NOTIFY changed)
    Q_PROPERTY(QColor windowText READ windowText NOTIFY changed)
    Q_PROPERTY(QColor base READ base NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor button READ button NOTIFY changed)
    Q_PROPERTY(QColor buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY changed)

    // Colours by role.
    // What the application highlights with: a deep teal on light, a brighter one on dark, where
    // the deep one would sink into the background.
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    // Error texts, destructive actions and recording: one red, lighter on dark so it stays
    // readable there.
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    // The fill of a destructive button or badge under white text (hanging up): the same red, deep
    // enough for white on both palettes.
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    // What calls for attention now: a call in progress, a missed call.
    Q_PROPERTY(QColor alert READ alert NOTIFY changed)
    // The triangle over a device that does not work: a yellow that reads over the call's dark
    // controls and on the red of a switched-off one.
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    // The unread count's badge.
    Q_PROPERTY(QColor unread READ unread NOTIFY changed)
    // The friend requests' count.
    Q_PROPERTY(QColor requests READ requests NOTIFY changed)
    // A receipt that says "read".
    Q_PROPERTY(QColor receiptRead READ receiptRead NOTIFY changed)
    // A presence that is away, and a contact who cannot be reached for now.
    Q_PROPERTY(QColor away READ away NOTIFY changed)
    Q_PROPERTY(QColor unavailable READ unavailable NOTIFY changed)
    // A member online.
    Q_PROPERTY(QColor online READ online NOTIFY changed)
    // The banner of a call in progress.
    Q_PROPERTY(QColor callBar READ callBar NOTIFY changed)
    // The fill of a contact's initials where no picture is set.
    Q_PROPERTY(QColor avatarFill READ avatarFill NOTIFY changed)
    // Text and icons over a coloured fill (the accent, a destructive button, a selected row), a
    // photo or a video; with `alpha`, the light veils over the dark call surfaces.
    Q_PROPERTY(QColor onFill READ onFill NOTIFY changed)
    // What lies behind a photo or a video, and, with `alpha`, the shadows and scrims over them.
    Q_PROPERTY(QColor shade READ shade NOTIFY changed)
    // The grey that, with `alpha`, makes the hover and press tints, separators and frames that read
    // on either palette.
    Q_PROPERTY(QColor neutral READ neutral NOTIFY changed)
    // The send button, and with `alpha` the composer's tint and the strip of the message replied to.
    Q_PROPERTY(QColor send READ send NOTIFY changed)
    // Selected text in a bubble or a transcript.
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    // The dark surface under a call's controls.
    Q_PROPERTY(QColor callSurface READ callSurface NOTIFY changed)
    // What went through: a call-back request answered.
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    // The bands of the poster drawn down the navigation rail, from the top.
    Q_PROPERTY(QList<QColor> posterBands READ posterBands NOTIFY changed)
    // The user's own bubbles, as the preferences set them for the appearance.
    Q_PROPERTY(QColor outgoingBubble READ outgoingBubble NOTIFY changed)
    Q_PROPERTY(QColor bubbleInk READ bubbleInk NOTIFY changed)

    // Spacing between items and around them.
    Q_PROPERTY(int spacingTiny MEMBER spacingTiny CONSTANT)
    Q_PROPERTY(int spacingSmall MEMBER spacingSmall CONSTANT)
    Q_PROPERTY(int spacingCompact MEMBER spacingCompact CONSTANT)
    Q_PROPERTY(int spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(int spacingMedium MEMBER spacingMedium CONSTANT)
    Q_PROPERTY(int spacingLarge MEMBER spacingLarge CONSTANT)
    Q_PROPERTY(int spacingRoomy MEMBER spacingRoomy CONSTANT)
    Q_PROPERTY(int spacingWide MEMBER spacingWide CONSTANT)
    Q_PROPERTY(int spacingSection MEMBER spacingSection CONSTANT)
    Q_PROPERTY(int spacingPage MEMBER spacingPage CONSTANT)
    // Corner radii: chips, small controls, cards, sheets.
    Q_PROPERTY(int radiusTiny MEMBER radiusTiny CONSTANT)
    Q_PROPERTY(int radiusSmall MEMBER radiusSmall CONSTANT)
    Q_PROPERTY(int radius MEMBER radius CONSTANT)
    Q_PROPERTY(int radiusLarge MEMBER radiusLarge CONSTANT)
    Q_PROPERTY(int radiusCard MEMBER radiusCard CONSTANT)
    // Font sizes in pixels: badges, captions and times, secondary lines, body, headings.
    Q_PROPERTY(int fontTiny MEMBER fontTiny CONSTANT)
    Q_PROPERTY(int fontCaption MEMBER fontCaption CONSTANT)
    Q_PROPERTY(int fontSmall MEMBER fontSmall CONSTANT)
    Q_PROPERTY(int fontBody MEMBER fontBody CONSTANT)
    Q_PROPERTY(int fontLarge MEMBER fontLarge CONSTANT)
    Q_PROPERTY(int fontSubtitle MEMBER fontSubtitle CONSTANT)
    Q_PROPERTY(int fontTitle MEMBER fontTitle CONSTANT)
    Q_PROPERTY(int fontHeadline MEMBER fontHeadline CONSTANT)

public:
    // One palette: the colour of each role.
    struct Palette {
        QColor window, windowText, base, text, button, buttonText, highlight;
        QColor accent, error, danger, alert, warning, unread, requests, receiptRead, away, unavailable, online, callBar,
            avatarFill, onFill, shade, neutral, send, selection, callSurface, success;
        QList<QColor> posterBands;
    };
    static const Palette& palette(bool dark);

    // The application's one theme; QML's `Theme` is this object.
    static Theme& shared();
    static Theme* create(QQmlEngine* engine, QJSEngine* script);

    bool dark() const { return dark_; }
    // The appearance, and the user's bubble fill and ink for it (0xRRGGBB): one `changed` for
    // whatever of them changed.
    void setAppearance(bool dark, int bubbleFill, int bubbleInk);

    const Palette& colours() const { return palette(dark_); }
    QColor window() const { return colours().window; }
    QColor windowText() const { return colours().windowText; }
    QColor base() const { return colours().base; }
    QColor text() const { return colours().text; }
    QColor button() const { return colours().button; }
    QColor buttonText() const { return colours().buttonText; }
    QColor highlight() const { return colours().highlight; }
    QColor accent() const { return colours().accent; }
    QColor error() const { return colours().error; }
    QColor danger() const { return colours().danger; }
    QColor alert() const { return colours().alert; }
    QColor warning() const { return colours().warning; }
    QColor unread() const { return colours().unread; }
    QColor requests() const { return colours().requests; }
    QColor receiptRead() const { return colours().receiptRead; }
    QColor away() const { return colours().away; }
    QColor unavailable() const { return colours().unavailable; }
    QColor online() const { return colours().online; }
    QColor callBar() const { return colours().callBar; }
    QColor avatarFill() const { return colours().avatarFill; }
    QColor onFill() const { return colours().onFill; }
    QColor shade() const { return colours().shade; }
    QColor neutral() const { return colours().neutral; }
    QColor send() const { return colours().send; }
    QColor selection() const { return colours().selection; }
    QColor callSurface() const { return colours().callSurface; }
    QColor success() const { return colours().success; }
    QList<QColor> posterBands() const { return colours().posterBands; }
    QColor outgoingBubble() const { return outgoingBubble_; }
    QColor bubbleInk() const { return bubbleInk_; }

    // The accent that reads on a background: the dark palette's on a dark one, else the light's. A
    // view that sits on a surface of its own asks with that surface.
    Q_INVOKABLE static QColor accentOn(const QColor& background);
    // A colour of the theme at an opacity of 0 to 1: the tints, veils and shadows of a role.
    Q_INVOKABLE static QColor alpha(const QColor& colour, qreal opacity);

    const int spacingTiny = 2;
    const int spacingSmall = 4;
    const int spacingCompact = 6;
    const int spacing = 8;
    const int spacingMedium = 10;
    const int spacingLarge = 12;
    const int spacingRoomy = 14;
    const int spacingWide = 16;
    const int spacingSection = 20;
    const int spacingPage = 24;
    const int radiusTiny = 6;
    const int radiusSmall = 8;
    const int radius = 10;
    const int radiusLarge = 12;
    const int radiusCard = 14;
    const int fontTiny = 10;
    const int fontCaption = 11;
    const int fontSmall = 12;
    const int fontBody = 13;
    const int fontLarge = 15;
    const int fontSubtitle = 16;
    const int fontTitle = 17;
    const int fontHeadline = 22;

Q_SIGNALS:
    void changed();

private:
    // Private, so that QML takes the one theme from `create` rather than making one of its own.
    Theme() = default;

    bool dark_ = false;
    QColor outgoingBubble_;
    QColor bubbleInk_;
};

} // namespace zelvo
