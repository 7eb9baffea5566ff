// LinkbenchStart: the installation medium's menu.
#include "start-menu/StartApplication.h"

int main(int argc, char** argv)
{
    return StartMenu::RunStartMenu(argc, argv);
}
