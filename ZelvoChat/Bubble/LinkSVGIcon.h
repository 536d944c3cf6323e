#pragma once

// Draws an SVG site icon into an 80 by 80 picture, the icon fitted and centred without
// distortion. Qt's renderer runs no script and loads nothing from the network; an icon that
// refers to any outside resource (an image, a style sheet, a font by address) is refused whole
// rather than drawn with a local file in its place. The drawing runs on a worker thread and is
// given up after 3 s on the continuous clock.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>

#include <chrono>
#include <functional>
#include <optional>

namespace zelvo {

class LinkSVGIcon {
public:
    static constexpr std::chrono::seconds timeLimit{3};

    // The picture, or none for bytes that are no drawable SVG. Blocking; any thread.
    static std::optional<QImage> draw(const QByteArray& svg, int pixels);
    using Draw = std::function<std::optional<QImage>(const QByteArray& svg, int pixels)>;

    // `draw` (draw() unless given) on a worker thread; none after the time limit or once `token`
    // fires.
    static QCoro::Task<std::optional<QImage>> render(QByteArray svg, int pixels, parlume::ContinuousClock& clock,
                                                     parlume::CancellationToken token = {}, Draw draw = {});
};

} // namespace zelvo
