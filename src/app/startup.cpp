#include "app/startup.h"

#include <QCoreApplication>

#include "app/datafolder.h"

#include "calc/taxrules.h"
#include "reports/preview.h"
#include "reports/printreports.h"
#include "screens/screens.h"
#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "shell/singlecopy.h"
#include "shell/values.h"
#include "store/schema.h"
#include "transfer/transfer.h"

namespace kbl {

void InstallCommands() {
  // The opening brings last year's file forward through the transfer code, whose windows join the File menu.
  InstallTransfer();
  // The edit windows, pick lists and record commands join the main window's menus.
  InstallScreens();
  // The preview toolbar's Next and Close, and the preview's unloading when the main window closes.
  InstallPreview();
  // File, Data Folder: it closes and reopens the year's file, which the screens show.
  InstallDataFolder();
  // The Reports menu and the edit windows' Print button open the report selection.
  InstallReports();
}

namespace {
// A stored rate that is not a number keeps the default rate (with a message) and the start-up goes on.
float ReadRate(const QString& key, float current) {
  return static_cast<float>(GetSettingNumber(kAppTitle, QStringLiteral("Factors"), key, current));
}
}  // namespace

void SetupRates() {
  ProvSetup();
  SetConstants();
  gKmRateThisYear = ReadRate(QStringLiteral("KmRateThisYear"), gKmRateThisYear);
  gKmRateThisYearSman = ReadRate(QStringLiteral("KmRateThisYearSman"), gKmRateThisYearSman);
  gKmRateNextYear = ReadRate(QStringLiteral("KmRateNextYear"), gKmRateNextYear);
  gKmRateNextYearSman = ReadRate(QStringLiteral("KmRateNextYearSman"), gKmRateNextYearSman);
}

void Main() {
  AcquireSingleInstance();
  // Tests have set it with the program folder; otherwise --data, the setting, and so on.
  if (!DataFolderChosen() && QCoreApplication::instance()) SetupDataFolder(QCoreApplication::arguments());
  try {
    SetupFileNames();
    ShowMainScrn();
    InstallCommands();
    SetupRates();
    SetupTableNames();
    OpenDatabase();
  } catch (...) {
    ReportError(QStringLiteral("KblW.Main"));
  }
}

}  // namespace kbl
