#pragma once
// One copy of the program per desktop.

namespace kbl {

// Start-up step 1: keeps this desktop's single-copy lock, or says so and ends the program.
void AcquireSingleInstance();

}  // namespace kbl
