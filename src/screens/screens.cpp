#include "screens/screens.h"

#include <QAction>

#include "screens/company.h"
#include "screens/editmech.h"
#include "screens/employee.h"
#include "screens/maincommands.h"
#include "screens/selectcompany.h"
#include "screens/selectemployee.h"
#include "screens/vehicle.h"
#include <QCloseEvent>  // before the main window header, which uses it
#include "shell/dialogs.h"
#include "shell/mainscrn.h"
#include "store/schema.h"

namespace kbl {

namespace {

// Runs a main window item when its window has been built (an item still disabled does nothing).
void RunItem(QAction* MainScrn::*item) {
  if (gMainScrn && (gMainScrn->*item)->isEnabled()) (gMainScrn->*item)->trigger();
}

}  // namespace

void InstallScreens() {
  InstallMainCommands();
  // An open Employee window follows the new current company (hidden when it has no employee).
  Chain().RefreshEmployeeForm = [] {
    if (EditMechanics* m = OpenEditWindow(EditLevel::Employee)) m->Refresh();
  };
  MainHooks().RefreshCompanyForm = [] {
    if (EditMechanics* m = OpenEditWindow(EditLevel::Company)) m->Refresh();
  };
  // Exit asks the open edit windows' save prompts first; a Cancel keeps the program open, and a new
  // record that never got a name goes as the prompts' No removes it.
  FrameHooks().QueryUnload = [] { return AskSavePrompts(true, true, true) != vbCancel; };
  InstallEmployeeWindow();
  InstallVehicleWindow();

  EditWindowLinks& links = Links();
  links.companyEdit = [] { RunItem(&MainScrn::mnuCompanyEdit); };
  links.employeeEdit = [] { RunItem(&MainScrn::mnuEmployeeEdit); };
  links.vehicleEdit = [] { RunItem(&MainScrn::mnuVehicleEdit); };
  links.companyDelete = [] { mnuCompanyDelete_Click(); };
  links.employeeDelete = [] { mnuEmployeeDelete_Click(); };
  links.vehicleDelete = [] { mnuVehicleDelete_Click(); };
  links.printStart = [](int mode) { RunItem(mode == 1 ? &MainScrn::mnuReportsCompany : &MainScrn::mnuReportsEmployee); };

  if (!gMainScrn) return;
  // Once per main window.
  if (gMainScrn->property("kblScreens").toBool()) return;
  gMainScrn->setProperty("kblScreens", true);
  InstallItem(gMainScrn->mnuCompanyNew, mnuCompanyNew_Click);
  InstallItem(gMainScrn->mnuCompanyEdit, mnuCompanyEdit_Click);
  InstallItem(gMainScrn->mnuCompanySelect, mnuCompanySelect_Click);
  InstallItem(gMainScrn->mnuEmployeeSelect, mnuEmployeeSelect_Click);
}

}  // namespace kbl
