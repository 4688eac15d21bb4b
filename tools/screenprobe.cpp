// Prints the primary screen's size and exits 0 when it is at least the width given (default 800).
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int minWidth = argc > 1 ? std::atoi(argv[1]) : 800;
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "zt_screenprobe: no screen\n");
        return 1;
    }
    QSize size = screen->size();
    std::printf("screen %dx%d on %s\n", size.width(), size.height(),
                QGuiApplication::platformName().toLocal8Bit().constData());
    return size.width() >= minWidth ? 0 : 1;
}
