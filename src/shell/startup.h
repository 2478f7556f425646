#pragma once

namespace kbl {

// The program's entry: refuses a second copy, sets the file names, shows the main window, sets up the
// tax tables and rates and opens the year's database. Returns once the main window is up.
void Main();

// Start-up step 1: keeps this desktop's single-copy lock, or says so and ends the program.
void AcquireSingleInstance();

}  // namespace kbl
