#pragma once

// A rectangle computed in floating point, compared with the figure a case gives to `tolerance`.

#include <QRectF>
#include <QWindow>

#include <cmath>

#include <gtest/gtest.h>

namespace parlume::testing {

inline void expectRectNear(const QRectF& actual, const QRectF& expected, double tolerance, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << what;
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << what;
}

// The window stands at `frame` to the pixel: a window's geometry is whole pixels.
inline bool windowStandsAt(const QWindow& window, const QRectF& frame)
{
    const QRect shown = window.geometry();
    return std::abs(shown.x() - frame.x()) < 1 && std::abs(shown.y() - frame.y()) < 1 &&
           std::abs(shown.width() - frame.width()) < 1 && std::abs(shown.height() - frame.height()) < 1;
}

} // namespace parlume::testing
