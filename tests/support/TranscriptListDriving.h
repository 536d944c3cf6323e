#pragma once

// What a reader does to a transcript list in the window tests, whichever screen owns it: the list
// and its viewport found by the list's name, the highest row on screen below the header, a notch of the wheel, a key on the list, a press on its
// scroll bar. Each action lets the window settle afterwards with the test's own `settle`.

#include <gtest/gtest.h>

#include "ZelvoChat/Transcript/MessageViewport.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QWheelEvent>

#include <functional>
#include <utility>

namespace parlume::testing {

struct TranscriptListDriving {
    std::function<QQuickWindow&()> window;
    // The list's object name.
    QString name;
    std::function<zelvo::TranscriptRowsModel&()> rows;
    std::function<void()> settle;

    QQuickItem& list() const
    {
        auto* found = window().findChild<QQuickItem*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return *found;
    }
    // The viewport adapter on the list (a window holds one per transcript).
    zelvo::MessageViewport& viewport() const
    {
        zelvo::MessageViewport* found = nullptr;
        for (auto* viewport : window().findChildren<zelvo::MessageViewport*>())
            if (viewport->view() == &list()) found = viewport;
        EXPECT_TRUE(found) << name.toStdString();
        return *found;
    }

    // The highest row on screen below the header, and its top in the list.
    std::pair<QString, qreal> firstVisibleRow() const
    {
        std::pair<QString, qreal> first{QString(), 1e9};
        for (const auto& row : rows().rows()) {
            const QString key = zelvo::TranscriptRowsModel::key(row.id);
            const auto frame = viewport().rowFrame(key);
            if (frame && frame->bottom() > viewport().topInset() && frame->top() < list().height() &&
                frame->top() < first.second)
                first = {key, frame->top()};
        }
        return first;
    }
    void wheelUp() const
    {
        const QPointF centre(list().width() / 2, list().height() / 2);
        QWheelEvent wheel(centre, list().mapToScene(centre), QPoint(0, 0), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&list(), &wheel);
        settle();
    }
    void press(int key) const
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&list(), &event);
        settle();
    }
};

} // namespace parlume::testing
