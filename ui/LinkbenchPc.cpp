// LinkbenchPc, the desktop program: the application with its title and its
// standard error display, the windows created in their order, and the event
// loop until the main window closes.

#include "about/EasterEggWindow.h"
#include "capture/ScreenCaptureWindow.h"
#include "ui/AddressDialog.h"
#include "ui/Application.h"
#include "ui/KeyboardWindow.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);

    // Each window lives until the program ends. The main window creates the
    // log window and the device connection, restores its layout and connects
    // with "Auto" while it is created; it is shown only after that.
    TForm1 form1;
    // TForm2 (Properties) belongs to the main window.
    TForm5 form5(&form1);
    form1.SetScreenCaptureWindow(&form5);
    TForm7 form7(&form1);
    form1.SetKeyboardWindow(&form7);
    TForm8 form8(&form1);
    form1.SetEasterEggWindow(&form8);
    TForm9 form9(&form1);
    form1.Host().SetAddressDialog(&form9);

    form1.show();
    return application.exec();
}
