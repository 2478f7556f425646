#pragma once
// Bringing last year's file in as the year's file on the user's command: the year's file is held
// for this workstation alone, last year's file is copied beside it and brought forward there, the
// year's file is kept as a backup and the brought-forward copy renamed into its place. The year's
// file is at every moment either the old one or the new one, whole.
#include <QDateTime>
#include <QString>
#include <functional>

namespace kbl {

// Does the above with last year's file source, reporting its errors under "RollFwd.cmdRollFwd_Click"
// (another workstation using the year's file gets the "No other users may access the database"
// message). Expects the year's database closed. True when the year's file was replaced; backup is then
// the kept copy of the file it replaced, or empty when there was none. False leaves the year's file as it was.
bool ReplaceYearFile(const QString& source, QString* backup);

// The name of the backup made at that moment: "Kbl2000-before-bring-forward-YYYYMMDD-HHMMSS.mdb" in the
// year's file's folder.
QString BackupName(const QString& yearFile, const QDateTime& at);

// Test seam: called at each step of ReplaceYearFile ("copy" for every block copied, then "copied",
// "brought", "backup", "replaced"). Empty in the program.
extern std::function<void(const QString& step)> gYearFileStepHook;

}  // namespace kbl
