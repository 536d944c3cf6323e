#pragma once

// The 36 bars of a recording's recent levels, oldest on the left: the slots without a sample yet
// are 2-point stubs at 25 % opacity, the others as high as their level (at least 2) at 90 %.

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

struct VoiceLevelBar {
    Q_GADGET
    QML_VALUE_TYPE(voiceLevelBar)
    Q_PROPERTY(double height MEMBER height)
    Q_PROPERTY(double opacity MEMBER opacity)

public:
    double height = 2;
    double opacity = 0.25;
    bool operator==(const VoiceLevelBar&) const = default;
};

class VoiceLevelBarsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<double> samples READ samples WRITE setSamples NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(QList<zelvo::VoiceLevelBar> bars READ bars NOTIFY changed)

public:
    static constexpr int slots = 36;

    using QObject::QObject;
    QList<double> samples() const { return samples_; }
    void setSamples(const QList<double>& samples);
    double height() const { return height_; }
    void setHeight(double height);
    QList<VoiceLevelBar> bars() const { return bars(samples_, height_); }
    static QList<VoiceLevelBar> bars(const QList<double>& samples, double height);

Q_SIGNALS:
    void changed();

private:
    QList<double> samples_;
    double height_ = 28;
};

} // namespace zelvo
