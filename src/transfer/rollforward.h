#pragma once
// Bringing last year's file forward: the shift of last year's figures by one year, asked at the first
// start of the year (through the opening's registered step) and by the bring-forward command.
#include <QString>

#include "store/engine.h"

namespace kbl {

// Registers BringForward as the opening's step for a copy of last year's file.
void InstallBringForward();

// Shifts last year's figures by one year in the closed file at path (asks whether the planning figures
// become current ones). Leaves the file closed; errors are reported under "KblW.RollForward" and give
// false (the records passed until then keep their new figures).
bool BringForward(const QString& path);
// The same on a year's data already open exclusively (a copy on a server); leaves it open.
bool BringForwardIn(const DatabasePtr& db);

// BringForward on the year's file gDbFile, copied from last year's by the caller.
void RollForward();

}  // namespace kbl
