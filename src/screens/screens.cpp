#include "screens/screens.h"

#include <QAction>

#include "screens/company.h"
#include "screens/editmech.h"
#include "screens/employee.h"
#include "screens/selectcompany.h"
#include "screens/selectemployee.h"
#include "screens/vehicle.h"
#include <QCloseEvent>  // before the main window header, which uses it
#include "shell/mainscrn.h"
#include "store/schema.h"

namespace kbl {

namespace {

// Runs a main window item when its window has been built (an item still disabled does nothing).
void RunItem(QAction* MainScrn::*item) {
  if (gMainScrn && (gMainScrn->*item)->isEnabled()) (gMainScrn->*item)->trigger();
}

void Enable(QAction* item, void (*command)()) {
  QObject::connect(item, &QAction::triggered, item, [command] { command(); });
  item->setEnabled(true);
}

}  // namespace

void InstallScreens() {
  // An open Employee window follows the new current company (hidden when it has no employee).
  Chain().RefreshEmployeeForm = [] {
    if (EditMechanics* m = OpenEditWindow(EditLevel::Employee)) m->Refresh();
  };
  MainHooks().RefreshCompanyForm = [] {
    if (EditMechanics* m = OpenEditWindow(EditLevel::Company)) m->Refresh();
  };
  InstallEmployeeWindow();
  InstallVehicleWindow();

  EditWindowLinks& links = Links();
  links.companyEdit = [] { RunItem(&MainScrn::mnuCompanyEdit); };
  links.employeeEdit = [] { RunItem(&MainScrn::mnuEmployeeEdit); };
  links.vehicleEdit = [] { RunItem(&MainScrn::mnuVehicleEdit); };
  links.companyDelete = [] {
    if (gMainScrn) gMainScrn->mnuCompanyDelete_Click();
  };
  links.employeeDelete = [] {
    if (gMainScrn) gMainScrn->mnuEmployeeDelete_Click();
  };
  links.vehicleDelete = [] {
    if (gMainScrn) gMainScrn->mnuVehicleDelete_Click();
  };
  links.printStart = [](int mode) { RunItem(mode == 1 ? &MainScrn::mnuReportsCompany : &MainScrn::mnuReportsEmployee); };

  if (!gMainScrn) return;
  // Once per main window.
  if (gMainScrn->property("kblScreens").toBool()) return;
  gMainScrn->setProperty("kblScreens", true);
  Enable(gMainScrn->mnuCompanyNew, mnuCompanyNew_Click);
  Enable(gMainScrn->mnuCompanyEdit, mnuCompanyEdit_Click);
  Enable(gMainScrn->mnuCompanySelect, mnuCompanySelect_Click);
  Enable(gMainScrn->mnuEmployeeSelect, mnuEmployeeSelect_Click);
}

}  // namespace kbl
