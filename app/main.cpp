// tarnwell: the window. Packs, unpacks and patches PBO archives.

#include "app/application_error.h"
#include "app/start_paths.h"
#include "app/unit1.h"
#include "engine/version.h"

#include <QApplication>
#include <QTimer>

namespace {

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
        QTimer::singleShot(0, &form, [&form, paths] { tarnwell::OpenStartPaths(form, paths); });
    return QApplication::exec();
}
