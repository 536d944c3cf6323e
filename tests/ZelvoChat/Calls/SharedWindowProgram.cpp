// The other program of the screen share's story, which Alice shares: a window titled « Fenêtre
// de test » where a white bar slides along the top half of a blue ground, and a 523 Hz tone
// played into the sound server's output named first on the command line, as an application
// shares its window and its sound ("-" for no tone). The window's place and size follow ("X Y WIDTH HEIGHT"),
// then, for an application of two windows, the second one's; a line "move X Y" on its input
// moves the first, as the user drags a window.

#include <gst/gst.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class PatternWindow : public QRasterWindow {
public:
    void advance()
    {
        offset_ = (offset_ + 12) % std::max(1, width());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(40, 170, 220));
        painter.fillRect(QRect(offset_, 0, width() / 4, height() / 2), Qt::white);
    }

private:
    int offset_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    gst_init(&argc, &argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 6) return 2;

    GstElement* tone = nullptr;
    if (arguments[1] != u"-") {
        GError* error = nullptr;
        tone = gst_parse_launch(
            "audiotestsrc wave=sine freq=523 volume=0.4 is-live=true ! audioconvert ! pulsesink name=output", &error);
        if (error) return 3;
        GstElement* output = gst_bin_get_by_name(GST_BIN(tone), "output");
        g_object_set(output, "device", arguments[1].toUtf8().constData(), nullptr);
        gst_object_unref(output);
        gst_element_set_state(tone, GST_STATE_PLAYING);
    }

    PatternWindow window;
    window.setTitle(QStringLiteral("Fenêtre de test"));
    window.setGeometry(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt(), arguments[5].toInt());
    window.show();
    PatternWindow second;
    if (arguments.size() >= 10) {
        second.setTitle(QStringLiteral("Seconde fenêtre de test"));
        second.setGeometry(arguments[6].toInt(), arguments[7].toInt(), arguments[8].toInt(), arguments[9].toInt());
        second.show();
    }
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, &window, &PatternWindow::advance);
    QObject::connect(&pace, &QTimer::timeout, &second, &PatternWindow::advance);
    pace.start(66);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char line[128] = {};
        const ssize_t read = ::read(STDIN_FILENO, line, sizeof(line) - 1);
        if (read <= 0) {
            input.setEnabled(false);
            application.quit();
            return;
        }
        int x = 0;
        int y = 0;
        if (std::sscanf(line, "move %d %d", &x, &y) == 2) window.setPosition(x, y);
    });
    std::printf("shown\n");
    std::fflush(stdout);
    const int status = application.exec();
    if (tone) {
        gst_element_set_state(tone, GST_STATE_NULL);
        gst_object_unref(tone);
    }
    return status;
}
