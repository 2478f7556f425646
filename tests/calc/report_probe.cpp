// A second workstation for the report selection tests: builds the report work table of one company
// in its own process, then waits, then reads its report records.
//
//   report_probe select <dir> <company number> <combine 0|1>
//     opens the year's file in <dir>, makes the company current, builds the work table and prints
//     "built"; after a line on stdin it opens the report records and prints one line per record,
//     "row|<company>|<employee>|<description>|<cost>", then "end". Dialogs print "DIALOG|title|text".
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/functions.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/schema.h"

using namespace kbl;

namespace {
void Say(const QString& s) { std::cout << s.toStdString() << std::endl; }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5 || QString::fromLocal8Bit(argv[1]) != QLatin1String("select")) return 2;
  const QString dir = QString::fromLocal8Bit(argv[2]);
  SetProgramDir(dir);
  SetSettingsFolder(dir + QStringLiteral("/probe-settings-") + QString::number(QCoreApplication::applicationPid()));
  SetupFileNames();
  SetupTableNames();
  SetDialogBackend([](const DialogRequest& r) {
    Say(QStringLiteral("DIALOG|") + r.title + QLatin1Char('|') + r.text);
    return DialogAnswer{r.defaultButton ? r.defaultButton : vbOK, {}};
  });
  SetEndProgramHook([](int) {
    Say(QStringLiteral("ENDED"));
    std::_Exit(3);
  });
  ProvSetup();
  SetConstants();
  OpenDatabase();
  if (!gDatabase) return 1;
  rsCompany->FindFirst(QStringLiteral("CompanyNumber=") + QString::fromLocal8Bit(argv[3]));
  if (rsCompany->NoMatch()) return 1;
  OpenEmployeeRecordset();

  ReportChoices c;
  c.combined = QString::fromLocal8Bit(argv[4]) == QLatin1String("1");
  CreateCV(c);
  Say(QStringLiteral("built"));
  std::string line;
  std::getline(std::cin, line);

  RecordsetPtr rs = gDatabase->OpenRecordset(ReportStatement(c), dbOpenSnapshot);
  for (long i = 0; i < rs->RecordCount(); ++i) {
    rs->SetAbsolutePosition(i);
    Say(QStringLiteral("row|%1|%2|%3|%4")
            .arg(CLngX(rs->Value(QStringLiteral("CVehicle.CompanyNumber"))))
            .arg(CLngX(rs->Value(QStringLiteral("CVehicle.EmployeeNumber"))))
            .arg(CStrX(rs->Value(QStringLiteral("Description"))))
            .arg(CCurX(rs->Value(QStringLiteral("Cost"))).ToString()));
  }
  Say(QStringLiteral("end"));
  CloseDatabase();
  return 0;
}
