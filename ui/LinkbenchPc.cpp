// LinkbenchPc, the desktop program: the application with its title and its
// standard error display, the windows created in their order and handed to
// the main window, the line shared through the user's agent, and the event
// loop until the main window closes. This is the one place the windows are
// built.

#include "about/EasterEggWindow.h"
#include "app/AgentClient.h"
#include "capture/ScreenCaptureWindow.h"
#include "ui/AddressDialog.h"
#include "ui/Application.h"
#include "ui/KeyboardWindow.h"
#include "ui/MainWindow.h"
#include "ui/PropertiesDialog.h"
#include "ui/QtHost.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);

    // Each window lives until the program ends. The main window makes the log
    // window and the device connection and restores its layout; the others
    // are centred on it.
    TForm1 form1;
    TForm2 form2(&form1);
    TForm5 form5(&form1);
    TForm7 form7(&form1);
    TForm8 form8(&form1);
    TForm9 form9(&form1);
    // The device is shared with the user's other programs through the
    // agent, unless LINKBENCH_AGENT is off.
    if (UseAgent())
        form1.ShareLine(std::make_unique<TAgentClient>(form1.Host()));
    // Connects with "Auto"; the window is shown only after that.
    form1.FormCreate({.Properties = form2,
                      .ScreenCapture = form5,
                      .Keyboard = form7,
                      .EasterEgg = form8,
                      .Address = form9});

    form1.show();
    return application.exec();
}
