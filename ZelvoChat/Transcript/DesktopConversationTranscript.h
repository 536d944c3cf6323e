#pragma once

// The arrangement of a conversation: the transcript at full height under a header bar that floats
// over its top. The bar's content is 36 points high at the default text size and grows with the
// application's text size; the transcript is told the height the bar covers.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class DesktopConversationTranscript : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation's pane")
    Q_PROPERTY(double headerContentHeight READ headerContentHeight NOTIFY changed)
    Q_PROPERTY(double headerPadding READ headerPadding CONSTANT)
    // The height the bar covers at the top of the transcript: padding, content, padding.
    Q_PROPERTY(double topInset READ topInset NOTIFY changed)

public:
    static constexpr double defaultContentHeight = 36;
    static constexpr double padding = 10;
    // The body text height, in pixels, at which the content is 36 points high.
    static constexpr double defaultTextPixels = 13;

    // The content height for a body font of `textPixels`: 36 scaled by the text size, never less.
    static double contentHeightFor(double textPixels);

    explicit DesktopConversationTranscript(QObject* parent = nullptr);

    double headerContentHeight() const { return contentHeight_; }
    double headerPadding() const { return padding; }
    double topInset() const { return contentHeight_ + 2 * padding; }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    double contentHeight_ = defaultContentHeight;
};

} // namespace zelvo
