// tarnwell: the window. Packs, unpacks and patches PBO archives.

#include "app/qt/application_error.h"
#include "app/qt/unit1.h"
#include "engine/version.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Without a display Qt could only end in its own message about the platform
// plugin. A platform chosen by the user (QT_QPA_PLATFORM, -platform) is left
// to Qt.
bool DisplayMissing(int argc, char* argv[])
{
#if defined(__APPLE__)
    (void)argc;
    (void)argv;
    return false;
#else
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    }
    return !IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY");
#endif
}

// Shows whatever still escapes an event handler in the application error box
// and lets the program go on. The window's own handlers catch their errors
// themselves; this is the last line.
class TarnwellApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            tarnwell::ShowCurrentException();
            return false;
        }
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    if (DisplayMissing(argc, argv)) {
        std::fputs("tarnwell: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); use tarnwell-cli to "
                   "pack, unpack or list archives from a terminal, or start the window on a virtual display with "
                   "xvfb-run tarnwell\n",
                   stderr);
        return EXIT_FAILURE;
    }
    TarnwellApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(tarnwell::kApplicationTitle));
    // No display name: the platform would append it to every caption
    // ("Error — Tarnwell").
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(tarnwell::WindowFont());

    tarnwell::TForm1 form;
    form.FormCreate();
    form.show();
    // A folder or an archive named on the command line (Qt's own options
    // already taken out) is chosen once the window is up.
    const QStringList paths = QCoreApplication::arguments().mid(1);
    if (!paths.isEmpty())
        QTimer::singleShot(0, &form, [&form, paths] { form.OpenStartPaths(paths); });
    return QApplication::exec();
}
