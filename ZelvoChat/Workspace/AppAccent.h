#pragma once

// The application's accent colour, shared by every view that highlights with it: a deep teal on a
// light appearance, the desktop's brighter teal on a dark one, where the deep one would sink into
// the background. The application object tells it the appearance; the views follow `changed`.

#include <QColor>
#include <QObject>

namespace zelvo {

class AppAccent : public QObject {
    Q_OBJECT

public:
    static AppAccent& shared();

    static QColor color(bool dark) { return dark ? QColor(64, 200, 224) : QColor(0, 91, 107); }
    QColor color() const { return color(dark_); }
    bool dark() const { return dark_; }
    void setDark(bool dark);

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;

    bool dark_ = false;
};

} // namespace zelvo
