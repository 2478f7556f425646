#pragma once
// The DOS edition's data brought into the open year's file: every company of AT_CO.DBF with its employees
// and their vehicles, added as new records, optionally with the yearly details. Existing records are never
// changed. The window (Import) asks the questions around it; this is the work itself.
#include <QString>
#include <QVariant>
#include <functional>

namespace kbl {

// What the user chose in the Import window.
struct ImportChoices {
  QString directory;      // the folder holding AT_*.DBF
  bool thisYear = false;  // chkImportThisYear: the current year's details
  bool nextYear = false;  // chkImportNextYear: the planning year's details
  bool realData = true;   // optImport(0): current-year vehicle figures of type 'R', else 'P'
};

// What the work asks of its window.
struct ImportHooks {
  // The import cancel mark: set by the user (the Status box's Cancel) or by a stop after an error.
  std::function<bool()> CancelMarked;
  std::function<void(bool)> SetCancelMark;
  // Company k of n is being imported (k from 1).
  std::function<void(int k, int n)> Progress;
};

// One-letter DOS province to its code; any other value gives Null.
QVariant ConvertProv(const QVariant& letter);
// "YYMMDD" text to a date value (yy below 50 in the 2000s, months and days rolling over); empty text gives
// the no-date value.
QVariant YMD2Date(const QVariant& text);
// The file of a DOS table in the folder ("AT_" + short name + ".DBF", the name matched without regard to
// case); empty when there is none.
QString DosTableFile(const QString& directory, const QString& shortName);

// Reads the six tables of choices.directory and adds their records to gDatabase (ImportDOS steps 4 to 6),
// with the Part's error rules: errors 3265 are skipped, others ask whether to go on; errors of one employee
// or vehicle are reported and end that employee's or company's list. Returns false when the user stopped
// the import after an error (the cancel mark is then set). Records stored before a stop stay; a record not
// yet stored is not kept.
bool ImportTables(const ImportChoices& choices, const ImportHooks& hooks);

}  // namespace kbl
