#pragma once

// How one reaction group is drawn: a small pile of paper stickers, the emoji on top, one paper
// underneath for each extra time it was chosen (four at most), each turned, shifted and tinted a
// little so the pile looks stuck by hand; and the stamp of a reaction just placed: the top sticker
// drops from above, squashes on impact with a teal ring and springs back, or with reduce motion
// only fades in. Pure values for the view; the stamp's pose is a function of the time elapsed.

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

// One paper of a pile, placed in the pile's frame (x to the right, y downwards).
struct ReactionPaper {
    Q_GADGET
    QML_VALUE_TYPE(reactionPaper)
    Q_PROPERTY(double scale MEMBER scale CONSTANT)
    Q_PROPERTY(double rotation MEMBER rotation CONSTANT)
    Q_PROPERTY(double x MEMBER x CONSTANT)
    Q_PROPERTY(double y MEMBER y CONSTANT)
    Q_PROPERTY(int z MEMBER z CONSTANT)
    Q_PROPERTY(bool underneath MEMBER underneath CONSTANT)
    Q_PROPERTY(int hue MEMBER hue CONSTANT)
    Q_PROPERTY(double saturation MEMBER saturation CONSTANT)
    Q_PROPERTY(double brightness MEMBER brightness CONSTANT)

public:
    // Index of the choice it stands for (0: the first time the emoji was chosen).
    int index = 0;
    double scale = 1;
    // Degrees, clockwise.
    double rotation = 0;
    double x = 0;
    double y = 0;
    int z = 5;
    bool underneath = false;
    // Hue turn in degrees, saturation factor, brightness shift.
    int hue = 0;
    double saturation = 1;
    double brightness = 0;

    bool operator==(const ReactionPaper&) const = default;
};

struct ReactionPile {
    Q_GADGET
    QML_VALUE_TYPE(reactionPile)
    Q_PROPERTY(double glyphSize MEMBER glyphSize CONSTANT)
    Q_PROPERTY(double width MEMBER width CONSTANT)
    Q_PROPERTY(double height MEMBER height CONSTANT)
    Q_PROPERTY(QList<zelvo::ReactionPaper> underneath MEMBER underneath CONSTANT)
    Q_PROPERTY(zelvo::ReactionPaper top MEMBER top CONSTANT)

public:
    // The emoji's font size: 19 points for the author's group, 30 for the others'.
    double glyphSize = 30;
    double width = 34;
    double height = 34;
    QList<ReactionPaper> underneath;
    ReactionPaper top;

    bool operator==(const ReactionPile&) const = default;

    static int jitter(int index) { return index % 7 - 3; }
    static ReactionPile of(int count, bool byAuthor);
};

// The top sticker's pose at one moment of the stamp.
struct ReactionStampPose {
    Q_GADGET
    QML_VALUE_TYPE(reactionStampPose)
    Q_PROPERTY(double y MEMBER y CONSTANT)
    Q_PROPERTY(double width MEMBER width CONSTANT)
    Q_PROPERTY(double height MEMBER height CONSTANT)
    Q_PROPERTY(double angle MEMBER angle CONSTANT)
    Q_PROPERTY(double opacity MEMBER opacity CONSTANT)
    Q_PROPERTY(double halo MEMBER halo CONSTANT)
    Q_PROPERTY(double ringScale READ ringScale CONSTANT)

public:
    double y = 0;
    double width = 1;
    double height = 1;
    double angle = 0;
    double opacity = 1;
    double halo = 0;

    // The ring contracts from 1.55 to 0.85 as it comes to full strength.
    double ringScale() const { return 1.55 + (0.85 - 1.55) * halo; }

    bool operator==(const ReactionStampPose&) const = default;

    static ReactionStampPose rest() { return {}; }
    static ReactionStampPose start() { return {-13, 1.26, 1.26, -7, 0.35, 0}; }
    static ReactionStampPose reducedStart() { return {0, 1, 1, 0, 0.45, 0}; }
    static ReactionStampPose impact() { return {1, 1.12, 0.87, 0, 1, 1}; }

    // Milliseconds: the first wait, the drop, the hold on impact; the fade with reduce motion.
    static constexpr double delay = 34;
    static constexpr double drop = 140;
    static constexpr double hold = 145;
    static constexpr double fade = 180;
    // The settling spring: response and damping fraction.
    static constexpr double springResponse = 0.19;
    static constexpr double springDamping = 0.72;

    // The pose `elapsed` ms after a stamp started; rest once it is over.
    static ReactionStampPose at(double elapsed, bool reduceMotion);
    // How long the stamp moves, in ms.
    static double duration(bool reduceMotion);
};

// What the view asks of the stamp and piles.
class ReactionStamp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE zelvo::ReactionStampPose pose(double elapsed, bool reduceMotion) const
    {
        return ReactionStampPose::at(elapsed, reduceMotion);
    }
    Q_INVOKABLE double duration(bool reduceMotion) const { return ReactionStampPose::duration(reduceMotion); }
};

} // namespace zelvo
