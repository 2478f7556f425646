#pragma once
// The repair's work on the file: the engine's repair and compaction of the year's file, and the
// replacement of null values that older files and the DOS tables leave in yes/no and number fields.
#include <QString>
#include <functional>

#include "store/engine.h"

namespace kbl {

// Checks the file and mends what the engine can. False after reporting under "Functions.RepairDb".
bool RepairDb(const QString& file);

// Compacts the file into "_TEMP.MDB" in its folder (an older one is deleted first) and puts the
// compacted copy in the file's place. False after reporting under "Functions.CompactDb"; the file
// is then as it was and the temporary file is gone.
bool CompactDb(const QString& file);

// Rebuilds file into temp, checks the copy (integrity and the number of records of every table) and
// renames it over file, holding file exclusively from start to end: the file is never missing or
// half-written, whatever stops the process. On any failure temp is removed and file left alone.
// Throws the engine's errors (3196/3356 another user, 3049, 3056 a copy that fails its check).
void ReplaceWithCompacted(const QString& file, const QString& temp);

// Test seam: called at the compaction's steps ("rebuild" many times while the copy is written,
// then "checked", "synced", "replaced"). Empty in the program.
extern std::function<void(const QString& step)> gCompactStepHook;

// What the null scan shows while it runs: the Status box, registered by the repair window. Empty
// ones do nothing (the scan then never stops early).
struct NullScanBox {
  std::function<void(bool show)> Show;        // the box with its message, Cancel, caption and gauge
  std::function<void(int percent)> Gauge;
  std::function<bool()> CancelPressed;        // lets pending events through, then reads the cancel mark
  std::function<void()> ClearCancel;
};
NullScanBox& ScanBox();

// Replaces the null values of every user table of database: yes/no fields become false, other
// numbers 0; dates and texts stay empty. Returns how many it replaced (the scan may be cancelled;
// what it replaced until then is kept). Errors are reported under "Functions.FixDbNullFlds"; one
// that leaves the scan gives 0 and keeps nothing.
short FixDbNullFlds(Database& database);

// The same for the current record of a record set that the caller is editing; stores nothing.
// Errors are reported under "Functions.FixNullFlds".
void FixNullFlds(Recordset& recordSet);

}  // namespace kbl
