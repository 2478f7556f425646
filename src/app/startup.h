#pragma once
// The program's start-up and the assembly of the main window's commands from the layers below.

namespace kbl {

// The program's entry: refuses a second copy, sets the file names, shows the main window and installs its
// commands, sets up the tax tables and rates and opens the year's database. Returns once the main window
// is up.
void Main();

// The tax tables, the province list and the per-km rates (the rate file and the stored rates), as the
// start-up sets them.
void SetupRates();

// Joins every layer's commands to the main window and registers the opening's bring-forward step.
// Needs the main window.
void InstallCommands();

}  // namespace kbl
