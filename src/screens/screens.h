#pragma once
// Hooks the edit windows, the pick lists and the main window's record commands (InstallMainCommands)
// into the record chain and the main window: the chain's
// refresh of an open Employee window, the main window's refresh of an open Company window after a
// delete, the main window's company New, Edit and Select and employee Select (with the toolbar's
// Companies button and the employee label, which follow those items), and the commands the edit
// windows run in the main window. Call once the main window exists.
namespace kbl {

void InstallScreens();

}  // namespace kbl
