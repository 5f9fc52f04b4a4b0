#include "Unit1.h"
#include "Version.h"
#include "widgets/Application.h"
#include "widgets/Language.h"

// The tool reads no command line: every default lives in the window's form description. The
// desktop's language (or LOGSHRINK_LANGUAGE) picks the language the window speaks.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    useLanguage(desktopLanguage());
    // The desktop finds the window's menu entry and icon by this id (on Wayland, the app id).
    Application::setDesktopFileName(QString::fromLatin1(build::appId));
    {
        TForm1 form;
        form.show();
        app.exec();
        // The window goes here with everything it owns, the connection among them, while the
        // application object is still there.
    }
    // Every way of closing the window is a normal end.
    return 0;
}
