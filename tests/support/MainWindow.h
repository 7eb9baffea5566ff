#pragma once
// The main window with the windows the program makes beside it, built as the
// program start builds them, for the tests and benchmarks that drive it. The
// other windows are the main window's children and go with it.

#include "about/EasterEggWindow.h"
#include "app/AgentClient.h"
#include "capture/ScreenCaptureWindow.h"
#include "ui/AddressDialog.h"
#include "ui/KeyboardWindow.h"
#include "ui/MainWindow.h"
#include "ui/PropertiesDialog.h"
#include "ui/QtHost.h"

#include <memory>

// Connects with "Auto" before it returns, as the program does at start,
// through the user's agent unless LINKBENCH_AGENT is off (as in every test
// but those of the shared line).
inline std::unique_ptr<TForm1> MakeMainWindow()
{
    auto form = std::make_unique<TForm1>();
    if (UseAgent())
        form->ShareLine(std::make_unique<TAgentClient>(form->Host()));
    form->FormCreate({.Properties = *new TForm2(form.get()),
                      .ScreenCapture = *new TForm5(form.get()),
                      .Keyboard = *new TForm7(form.get()),
                      .EasterEgg = *new TForm8(form.get()),
                      .Address = *new TForm9(form.get())});
    return form;
}
