#pragma once

// The call room's own view in a window of its own, over a call's view model, for the tests that
// read its tiles as the user sees them.

#include <QByteArray>
#include <QSize>
#include <QString>

#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "support/QmlWindow.h"

namespace parlume::testing {

inline QmlWindow loadCallRoomView(QQmlEngine& engine, zelvo::VideoCallViewModel& call, QSize size)
{
    const QByteArray source = QStringLiteral(R"(
        import QtQuick
        import ZelvoChat
        Window {
            id: w
            required property VideoCallViewModel call
            width: %1
            height: %2
            visible: true
            CallRoomView {
                anchors.fill: parent
                call: w.call
                room: w.call.room
            }
        }
    )")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .toUtf8();
    return loadQmlWindow(engine, source.constData(), {{"call", QVariant::fromValue(&call)}});
}

} // namespace parlume::testing
