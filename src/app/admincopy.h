#pragma once
// kbladmin: a taxation year's data moved between a year's file and a PostgreSQL server (or between two
// files, or two servers), every record with its numbers and values as they are. The side written to
// gets all of it or nothing: a file is written under a temporary name and moved into place when whole,
// a server schema is created and filled in one transaction.
#include <QString>
#include <QStringList>

namespace kbl {

// Exit statuses (the same as kblreport's).
enum AdminStatus { kAdminDone = 0, kAdminUsage = 2, kAdminNothing = 3, kAdminFailed = 4 };

struct AdminOptions {
  bool help = false;
  bool version = false;
  QString fromFile, fromServer;  // one of them
  QString toFile, toServer;      // one of them
  int year = 0;                  // 0: the program's taxation year
};

// The usage text (--help).
QString AdminUsage();

// Reads the arguments (args[0] is the program). Empty on success, else what is wrong.
QString ParseAdminArgs(const QStringList& args, AdminOptions* options);

// Copies the year. Progress and messages go to standard error; returns the exit status.
int RunAdminCopy(const AdminOptions& options);

}  // namespace kbl
