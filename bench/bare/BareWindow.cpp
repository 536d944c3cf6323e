// The baseline of bench/startup.sh: a bare Qt Quick window of the workspace window's size, with
// nothing in it, which says "zelvochat: first frame" once its first frame is swapped, as the
// application does under ZELVO_REPORT_FIRST_FRAME.

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1020, 690);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [] { std::fputs("zelvochat: first frame\n", stderr); },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    window.show();
    return QGuiApplication::exec();
}
