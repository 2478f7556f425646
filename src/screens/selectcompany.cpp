/*
 * The company pick list and the main window's company Select command. The command runs only with a
 * database open, and shows the list modally only after Form_Load has got through the save prompts
 * and filled and sorted the list. Select hides the list, makes the picked company current by
 * moving rsCompany onto it, then closes the list. The shown name, the employee recordset and an
 * open Company window then follow the new current company.
 */
#include "screens/selectcompany.h"

#include <QPushButton>

#include "screens/company.h"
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

SelectCompany::SelectCompany(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectCompany"));
  const PickListParts p = BuildPickList(this, QStringLiteral("Select Company"), QStringLiteral("lstCompany"));
  lstCompany = p.list;
  cmdSelect = p.cmdSelect;
  cmdCancel = p.cmdCancel;
  connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
}

bool SelectCompany::Form_Load() {
  try {
    if (AskSavePrompts(true, true, true) == vbCancel) return false;
    LoadCompanies(lstCompany);
    SortPickList(lstCompany);
    return true;
  } catch (...) {
    ReportError(QStringLiteral("SelectCompany.Form_Load"));
    return false;
  }
}

// The list closes whatever SelectNow finds, so an empty selection or a company that cannot be
// found still ends the pick.
void SelectCompany::cmdSelect_Click() {
  hide();
  SelectNow();
  accept();
}

void SelectCompany::SelectNow() {
  try {
    long number = 0;
    if (!SelectedKey(lstCompany, &number)) return;
    RecordsetPtr rs = rsCompany;
    // The old row is remembered only when there was a current row, so that a failed search can
    // move back to it and leave the current company unchanged.
    const bool had = rs->AbsolutePosition() >= 0;
    const Bookmark before = had ? rs->GetBookmark() : 0;
    rs->FindFirst(QStringLiteral("CompanyNumber=") + QString::number(number));
    if (rs->NoMatch()) {
      if (had) rs->SetBookmark(before);
      MsgBox(QStringLiteral("Cannot locate selected company. Exit Korbela and try again."), vbOKOnly, vbNoIcon,
             QStringLiteral("Error"));
      return;
    }
    ShowCurrentCompanyName();
    OpenEmployeeRecordset();
    if (EditMechanics* m = OpenEditWindow(EditLevel::Company)) m->Refresh(true);
  } catch (...) {
    ReportError(QStringLiteral("SelectCompany.SelectNow"));
  }
}

void mnuCompanySelect_Click() {
  try {
    if (!DatabaseOpen()) return;
    SelectCompany pick(gMainScrn);
    // A Cancel at any save prompt ends the command here, and the list is never shown.
    if (!pick.Form_Load()) return;
    pick.exec();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuCompanySelect_Click"));
  }
}

}  // namespace kbl
