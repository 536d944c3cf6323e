/*
 * Keeps the samples and the height, and computes the bars afresh on each read.
 */
#include "ZelvoChat/Voice/VoiceLevelBarsModel.h"

#include <algorithm>

namespace zelvo {

void VoiceLevelBarsModel::setSamples(const QList<double>& samples)
{
    if (samples == samples_) return;
    samples_ = samples;
    Q_EMIT changed();
}

void VoiceLevelBarsModel::setHeight(double height)
{
    if (height == height_) return;
    height_ = height;
    Q_EMIT changed();
}

QList<VoiceLevelBar> VoiceLevelBarsModel::bars(const QList<double>& samples, double height)
{
    // Only the newest samples stay: of 40, the first 4 are dropped. With 10, empty is 26 and the
    // oldest sample takes slot 26.
    const QList<double> kept = samples.size() > slots ? samples.sliced(samples.size() - slots) : samples;
    const qsizetype empty = slots - kept.size();
    QList<VoiceLevelBar> out;
    for (qsizetype i = 0; i < slots; ++i) {
        if (i < empty) {
            out.append({2, 0.25});
            continue;
        }
        const double v = kept[i - empty];
        // At height 28, a level of 0.5 gives 14, 0.05 gives 1.4 raised to 2, and 1 or more gives
        // 28.
        out.append({v < 1 ? std::max(v * height, 2.0) : std::max(height, 2.0), 0.9});
    }
    return out;
}

} // namespace zelvo

#include "moc_VoiceLevelBarsModel.cpp"
