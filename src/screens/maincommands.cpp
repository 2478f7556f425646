/*
 * Carries out the main window's record and rate commands: the company, employee and vehicle
 * deletes, the two per-km rate commands, the pick lists' loading, and the caption, employee label
 * and remembered company. Every command runs inside try/catch and reports any exception under its
 * own name. Each delete follows the same path: DatabaseOpen, a check that a record is present, a
 * confirmation unless gSilentDelete is set, the delete, MoveNextOrLast, and then a refresh of the
 * dependent displays through the Chain() and MainHooks() hooks. InstallMainCommands assigns those
 * hooks and connects the menu items.
 */
#include "screens/maincommands.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>

#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/kblw.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "store/schema.h"

namespace kbl {

// Even while this is set, a company that still has employees is confirmed before it is deleted.
bool gSilentDelete = false;

// The function-local static gives every caller one shared hooks object, built on first use. Each
// caller checks a hook for emptiness before calling it.
MainScrnHooks& MainHooks() {
  static MainScrnHooks h;
  return h;
}

namespace {

// The plain messages of the main window: OK, no icon, the application title.
void Plain(const QString& text) { MsgBox(text, vbOKOnly, vbNoIcon, kAppTitle); }

// False for a null pointer, a closed set or an empty set. Because DatabaseOpen has already
// confirmed rsCompany is open, a false here for rsCompany means the set is empty.
bool HasRecord(const RecordsetPtr& rs) { return rs && rs->IsOpen() && rs->RecordCount() > 0; }

// After a delete: the next record, or the last one when that ran past the end and records remain.
void MoveNextOrLast(const RecordsetPtr& rs) {
  // Example: three records, the third is current and gets deleted. MoveNext runs past the end, two
  // records remain, so MoveLast makes the second one current. When the only record is deleted, the
  // count is 0 and the set stays at EOF.
  rs->MoveNext();
  if (rs->EOF_() && rs->RecordCount() > 0) rs->MoveLast();
}

}  // namespace

// The message names kCurYear, the year whose database failed to open.
bool DatabaseOpen() {
  if (rsCompany && rsCompany->IsOpen()) return true;
  Plain(QStringLiteral("The ") + QString::number(kCurYear) +
        QStringLiteral(" Korbela database is not open, so there are no records to work with.  Correct the problem "
                       "reported when Korbela started, or run Database Repair on the File menu, then start Korbela "
                       "again."));
  return false;
}

void InstallMainCommands() {
  // The record chain shows the current company and employee in the main window; its closing remembers
  // the company.
  Chain().ShowCurrentCompanyName = [] { ShowCurrentCompanyName(); };
  Chain().ShowCurrentEmployeeName = [] { ShowCurrentEmployeeName(); };
  FrameHooks().Unload = [] { SaveCurrentCompany(); };
  // The property marks a main window whose items are already connected, so a second call connects
  // nothing twice. The three hooks above are still assigned again on every call.
  if (!gMainScrn || gMainScrn->property("kblMainCommands").toBool()) return;
  gMainScrn->setProperty("kblMainCommands", true);
  InstallItem(gMainScrn->mnuFileSetRates, mnuFileSetRates_Click);
  InstallItem(gMainScrn->mnuFileResetRates, mnuFileResetRates_Click);
  InstallItem(gMainScrn->mnuCompanyDelete, mnuCompanyDelete_Click);
  InstallItem(gMainScrn->mnuEmployeeDelete, mnuEmployeeDelete_Click);
  InstallItem(gMainScrn->mnuVehicleDelete, mnuVehicleDelete_Click);
}

void LoadCompanies(QListWidget* list) {
  try {
    list->clear();
    // The list is cleared first, so a closed set leaves it empty rather than stale.
    if (!rsCompany || !rsCompany->IsOpen()) return;
    // A copy, so that the current company stays where it is.
    RecordsetPtr rs = rsCompany->Clone();
    if (rs->RecordCount() > 0) {
      rs->MoveFirst();
      while (!rs->EOF_()) {
        auto* item = new QListWidgetItem(CStrX(rs->Value(QStringLiteral("Name1"))), list);
        // SelectedKey later reads this Qt::UserRole value back as the record key.
        item->setData(Qt::UserRole, CLngX(rs->Value(QStringLiteral("CompanyNumber"))));
        rs->MoveNext();
      }
    }
    rs->Close();
    if (gDatabase) gDatabase->Idle();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.LoadCompanies"));
  }
}

void LoadEmployees(QListWidget* list) {
  try {
    list->clear();
    if (!rsEmployee || !rsEmployee->IsOpen()) return;
    // This is a clone for the same reason as in LoadCompanies: the current employee does not move.
    RecordsetPtr rs = rsEmployee->Clone();
    if (rs->RecordCount() > 0) {
      rs->MoveFirst();
      while (!rs->EOF_()) {
        auto* item = new QListWidgetItem(CStrX(rs->Value(QStringLiteral("Name"))), list);
        item->setData(Qt::UserRole, CLngX(rs->Value(QStringLiteral("EmployeeNumber"))));
        rs->MoveNext();
      }
    }
    rs->Close();
    if (gDatabase) gDatabase->Idle();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.LoadEmployees"));
  }
}


void mnuFileSetRates_Click() {
  try {
    // The Employee window's figures are refreshed only after the rates have been read, so they use
    // the new values.
    GetConstants();
    // An open Employee window shows the figures at the new rates at once.
    if (MainHooks().ConfigureEmployeeForm) MainHooks().ConfigureEmployeeForm();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuFileSetRates_Click"));
  }
}

void mnuFileResetRates_Click() {
  try {
    const QString question = QStringLiteral("Click Yes to reset the ") + QString::number(kCurYear) +
                             QStringLiteral(" and ") + QString::number(kPlanYear) +
                             QStringLiteral(" per kilometre rates for operating cost benefit calculation to their") +
                             QStringLiteral(" default values.  When prompted with the default rates, press Enter to ") +
                             QStringLiteral(" leave as is, or enter a new value.");
    if (!Confirm(question, QStringLiteral("Reset Default Per Km Rates?"))) return;
    // The reset runs first and the rates are then read back, so the refresh below works from the
    // reset values.
    SetConstants();
    GetConstants();
    if (MainHooks().ConfigureEmployeeForm) MainHooks().ConfigureEmployeeForm();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuFileResetRates_Click"));
  }
}


void mnuCompanyDelete_Click() {
  try {
    if (!DatabaseOpen()) return;
    if (!HasRecord(rsCompany)) {
      Plain(QStringLiteral("There are no companies on file."));
      return;
    }
    // The number and name are read now because the current record is gone after the delete.
    const QString number = QString::number(CLngX(rsCompany->Value(QStringLiteral("CompanyNumber"))));
    const QString name = CStrX(rsCompany->Value(QStringLiteral("Name1")));
    // rsEmployee's record count is taken as this company's employee count.
    const long employees = HasRecord(rsEmployee) ? rsEmployee->RecordCount() : 0;
    if (employees > 0) {
      // Asked even for a silent delete: a company with employees is never deleted without a word.
      if (!ConfirmNo(QStringLiteral("OK to delete the company ") + name +
                     QStringLiteral(" and all its employee records?")))
        return;
      // The second question comes only with two or more employees. With 5 employees the user
      // answers two questions, and the second one names 5.
      if (employees > 1 &&
          !ConfirmNo(QStringLiteral(" ") + QString::number(employees) + QStringLiteral(" employee records ") +
                         QStringLiteral("will be permanently deleted. Are you sure?"),
                     QStringLiteral("Delete Current Company?")))
        return;
      // One transaction: a failing statement leaves the company with all its records.
      gDatabase->BeginTrans();
      try {
        // Vehicles go first, then employees, then the company, all keyed by the CompanyNumber read
        // above.
        gDatabase->Execute(QStringLiteral("DELETE * FROM VEHICLE WHERE CompanyNumber =") + number);
        gDatabase->Execute(QStringLiteral("DELETE * FROM EMPLOYEE WHERE CompanyNumber =") + number);
        rsCompany->Delete();
        gDatabase->CommitTrans();
      } catch (...) {
        // Rolling back and rethrowing lets the outer catch report the error, and the move and
        // refreshes below are skipped.
        gDatabase->Rollback();
        throw;
      }
    } else {
      // A company with no employees has only this one question, and a silent delete skips it.
      if (!gSilentDelete && !ConfirmNo(QStringLiteral("OK to delete company ") + name + QStringLiteral("?"))) return;
      rsCompany->Delete();
    }
    // After the move, the caption, the employee set and the Company window all follow the new
    // current company.
    MoveNextOrLast(rsCompany);
    ShowCurrentCompanyName();
    OpenEmployeeRecordset();
    if (MainHooks().RefreshCompanyForm) MainHooks().RefreshCompanyForm();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuCompanyDelete_Click"));
  }
}

void mnuEmployeeDelete_Click() {
  try {
    if (!DatabaseOpen()) return;
    // Without a company there can be no employees, so the message speaks of employees.
    if (!HasRecord(rsCompany)) {
      Plain(QStringLiteral("There are no employees on file."));
      return;
    }
    if (!HasRecord(rsEmployee)) {
      Plain(QStringLiteral("There are no employees on file for the current company."));
      return;
    }
    // The question mentions vehicles only when the current employee has any.
    if (!gSilentDelete) {
      const QString question = HasRecord(rsVehicle)
                                   ? QStringLiteral("OK to delete the current employee and associated vehicles?")
                                   : QStringLiteral("OK to delete the current employee?");
      if (!ConfirmNo(question)) return;
    }
    const QString number = QString::number(CLngX(rsEmployee->Value(QStringLiteral("EmployeeNumber"))));
    gDatabase->BeginTrans();
    try {
      // The vehicles are deleted by EmployeeNumber alone, in the same transaction as the employee
      // record.
      gDatabase->Execute(QStringLiteral("DELETE * FROM VEHICLE WHERE EmployeeNumber =") + number);
      rsEmployee->Delete();
      gDatabase->CommitTrans();
    } catch (...) {
      gDatabase->Rollback();
      throw;
    }
    // The label and count, the vehicle set and the Employee window all follow the employee that
    // becomes current.
    MoveNextOrLast(rsEmployee);
    ShowCurrentEmployeeName();
    OpenVehicleRecordset();
    if (Chain().RefreshEmployeeForm) Chain().RefreshEmployeeForm();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuEmployeeDelete_Click"));
  }
}

void mnuVehicleDelete_Click() {
  try {
    if (!DatabaseOpen()) return;
    if (!HasRecord(rsCompany)) {
      Plain(QStringLiteral("There are no vehicles on file."));
      return;
    }
    if (!HasRecord(rsVehicle)) {
      Plain(QStringLiteral("There are no vehicles on file for the current employee."));
      return;
    }
    if (!gSilentDelete && !ConfirmNo(QStringLiteral("OK to delete the current vehicle?"))) return;
    // A single record is deleted here, so no transaction is opened.
    rsVehicle->Delete();
    MoveNextOrLast(rsVehicle);
    // The vehicles again (the Employee window's list follows); the Vehicle window is refreshed next.
    OpenVehicleRecordset(QStringLiteral("DateAvailable DESC, Description"), false);
    if (Chain().RefreshVehicleForm) Chain().RefreshVehicleForm();
    // The Employee window recomputes its figures after the re-read, so its totals no longer
    // include the deleted vehicle.
    if (MainHooks().ConfigureEmployeeForm) MainHooks().ConfigureEmployeeForm();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuVehicleDelete_Click"));
  }
}


void ShowCurrentCompanyName(const std::optional<QString>& vName) {
  try {
    if (!gMainScrn) return;
    QString caption = kAppTitle;
    // A given vName wins, even an empty one. Otherwise the current company's Name1 is used when
    // there is a current record. The server place is appended in every case.
    if (vName)
      caption += QStringLiteral(" - ") + *vName;
    else if (HasRecord(rsCompany) && !rsCompany->EOF_() && !rsCompany->BOF())
      caption += QStringLiteral(" - ") + CStrX(rsCompany->Value(QStringLiteral("Name1")));
    // On a server, which server and year: two offices' servers must never be mistaken for each other.
    if (!gServerPlace.isEmpty()) caption += QStringLiteral(" (") + gServerPlace + QLatin1Char(')');
    gMainScrn->setWindowTitle(caption);
  } catch (...) {
    ReportError(QStringLiteral("Company.ShowCurrentCompanyName"));
  }
}


// With no current employee the name label is cleared and the count text is built from 0.
void ShowCurrentEmployeeName() {
  try {
    if (gMainScrn) {
      const bool any = HasRecord(rsEmployee) && !rsEmployee->EOF_() && !rsEmployee->BOF();
      gMainScrn->lblEmployee->setText(any ? CStrX(rsEmployee->Value(QStringLiteral("Name"))) : QString());
      gMainScrn->lblNumEmployees->setText(EmployeeCountText(any ? rsEmployee->RecordCount() : 0));
    }
    // This hook runs even when there is no main window.
    if (MainHooks().ShowVehicleCaption) MainHooks().ShowVehicleCaption();
  } catch (...) {
    ReportError(QStringLiteral("Employee.ShowCurrentEmployeeName"));
  }
}

void SaveCurrentCompany() {
  try {
    // "0" is stored when there is no current company.
    QString number = QStringLiteral("0");
    if (HasRecord(rsCompany) && !rsCompany->EOF_() && !rsCompany->BOF())
      number = QString::number(CLngX(rsCompany->Value(QStringLiteral("CompanyNumber"))));
    SaveSetting(kAppTitle, QStringLiteral("CurrentCompany"), QStringLiteral("Number"), number);
  } catch (...) {
    ReportError(QStringLiteral("Company.SaveCurrentCompany"));
  }
}


}  // namespace kbl
