#pragma once
// The record set of each edit level, as the common mechanics see it.
#include <QVariant>

#include "screens/editmech.h"
#include <QCloseEvent>  // before the main window header, which uses it
#include "shell/mainscrn.h"
#include "store/schema.h"

namespace kbl {

RecordsetPtr LevelRecords(EditLevel level);
// Number of records of the level's set; 0 when it is not open.
long LevelCount(EditLevel level);
// Position of the current record (0 for the first); -1 without one.
long LevelPosition(EditLevel level);
// The stored name of the current record (Company Name1, Employee Name, Vehicle Description).
QVariant StoredName(EditLevel level);

}  // namespace kbl
