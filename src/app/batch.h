#pragma once
// kblreport: the reports without a window. The year's file is opened read-only beside any workstations that
// have it open; the report selection window's run (a window never shown, set from the command line) prints
// into one PDF file, or the figures of the summary, pay period and tax reports go to a CSV file.
#include <QString>
#include <QStringList>

namespace kbl {

// Exit statuses.
enum BatchStatus { kBatchDone = 0, kBatchUsage = 2, kBatchNoMatch = 3, kBatchFileError = 4 };

enum class BatchReport { Summary, List, PayPeriod, GST, QST, Detail, Election, DataEntry, BlankForm };

struct BatchOptions {
  bool help = false;
  bool version = false;
  QString file;         // --file; empty: the data folder's year file
  QString data;         // --data
  QString server;       // --server: the year's data on a server (a libpq connection string)
  BatchReport report = BatchReport::Summary;
  long company = 0;     // 0: every company, in name order
  long employee = 0;    // 0: every employee; else the current-employee choice (detail and forms)
  bool planning = false;  // --year 2001
  bool combine = false;
  int sort = 1;         // ReportChoices::Sort
  QString prov;         // empty: all provinces
  QString dept;         // empty: all departments
  QString pdf, csv;     // one of them
};

// The usage text (--help).
QString BatchUsage();

// Reads the arguments (args[0] is the program). Empty on success, else what is wrong.
QString ParseBatchArgs(const QStringList& args, BatchOptions* options);

// Opens the file, runs the reports and writes the output. Messages go to standard error; returns the exit
// status. Needs a QApplication; the rate file and settings are read as the program reads them.
int RunBatch(const BatchOptions& options);

}  // namespace kbl
