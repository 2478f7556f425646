/*
 * The employee pick list and the main window's employee Select command. The command needs an open
 * database and a Form_Load that gets through the vehicle and employee save prompts before the list
 * is shown modally. Select moves rsEmployee onto the picked employee, shows its name, reopens the
 * vehicle recordset and refreshes an open Employee window, and only then closes the list.
 */
#include "screens/selectemployee.h"

#include <QPushButton>

#include "screens/editmech.h"
#include "screens/maincommands.h"
#include "screens/picklist.h"
#include "screens/records.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include <QCloseEvent>  // before the main window header, which uses it
#include "shell/mainscrn.h"
#include "store/schema.h"

namespace kbl {

SelectEmployee::SelectEmployee(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectEmployee"));
  const PickListParts p = BuildPickList(this, QStringLiteral("Select Employee"), QStringLiteral("lstEmployee"));
  lstEmployee = p.list;
  cmdSelect = p.cmdSelect;
  cmdCancel = p.cmdCancel;
  connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
}

bool SelectEmployee::Form_Load() {
  try {
    if (AskSavePrompts(true, true, false) == vbCancel) return false;
    LoadEmployees(lstEmployee);
    SortPickList(lstEmployee);
    return true;
  } catch (...) {
    ReportError(QStringLiteral("SelectEmployee.Form_Load"));
    return false;
  }
}

void SelectEmployee::cmdSelect_Click() {
  try {
    long number = 0;
    // Nothing selected: the pick list stays open.
    if (!SelectedKey(lstEmployee, &number)) return;
    RecordsetPtr rs = rsEmployee;
    // The old row is remembered only when there was a current row, so that a failed search can
    // move back to it.
    const bool had = rs->AbsolutePosition() >= 0;
    const Bookmark before = had ? rs->GetBookmark() : 0;
    rs->FindFirst(QStringLiteral("EmployeeNumber=") + QString::number(number));
    // On a miss the list is still showing, so after the message the user can pick again or cancel.
    if (rs->NoMatch()) {
      if (had) rs->SetBookmark(before);
      MsgBox(QStringLiteral("Cannot locate selected employee. Exit Korbela and try again."), vbOKOnly, vbNoIcon,
             QStringLiteral("Error"));
      return;
    }
    ShowCurrentEmployeeName();
    // The list hides only once the employee is found, before the vehicle recordset and the
    // Employee window are brought to the new employee.
    hide();
    OpenVehicleRecordset();
    if (EditMechanics* m = OpenEditWindow(EditLevel::Employee)) m->Refresh(true);
    accept();
  } catch (...) {
    ReportError(QStringLiteral("SelectEmployee.cmdSelect_Click"));
  }
}

void mnuEmployeeSelect_Click() {
  try {
    if (!DatabaseOpen()) return;
    SelectEmployee pick(gMainScrn);
    // A Cancel at either save prompt ends the command here, and the list is never shown.
    if (!pick.Form_Load()) return;
    pick.exec();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuEmployeeSelect_Click"));
  }
}

}  // namespace kbl
