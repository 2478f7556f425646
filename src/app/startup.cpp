#include "app/startup.h"

#include "calc/taxrules.h"
#include "screens/screens.h"
#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "shell/singlecopy.h"
#include "shell/values.h"
#include "store/schema.h"
#include "transfer/import.h"
#include "transfer/rollforward.h"

namespace kbl {

void InstallCommands() {
  // The opening brings last year's file forward through the transfer code.
  InstallBringForward();
  // The edit windows, pick lists and record commands join the main window's menus.
  InstallScreens();
  // File > Import opens the DOS import.
  InstallImport();
}

namespace {
float ReadRate(const QString& key, float current) {
  const QString text = GetSetting(kAppTitle, QStringLiteral("Factors"), key, QString::number(current));
  auto n = ReadNumber(text);
  if (!n) throw DbError(13, QStringLiteral("Type mismatch"));
  return static_cast<float>(n->ToDouble());
}
}  // namespace

void Main() {
  AcquireSingleInstance();
  try {
    SetupFileNames();
    ShowMainScrn();
    InstallCommands();
    ProvSetup();
    SetConstants();
    gKmRateThisYear = ReadRate(QStringLiteral("KmRateThisYear"), gKmRateThisYear);
    gKmRateThisYearSman = ReadRate(QStringLiteral("KmRateThisYearSman"), gKmRateThisYearSman);
    gKmRateNextYear = ReadRate(QStringLiteral("KmRateNextYear"), gKmRateNextYear);
    gKmRateNextYearSman = ReadRate(QStringLiteral("KmRateNextYearSman"), gKmRateNextYearSman);
    SetupTableNames();
    OpenDatabase();
  } catch (...) {
    ReportError(QStringLiteral("KblW.Main"));
  }
}

}  // namespace kbl
