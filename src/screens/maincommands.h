#pragma once
// The main window's commands that work on the record chain or the rates: the deletes, the per-km rate
// commands, the pick lists' loading, and what the main window shows of the current company and employee.
// InstallMainCommands joins them to the main window's items.
#include <QString>
#include <functional>
#include <optional>

class QListWidget;

namespace kbl {

// While true, the delete commands skip their confirmation (a save prompt's No is deleting a new record
// that never got a name). Set and cleared by the edit windows' save prompts.
extern bool gSilentDelete;

// What the main window's commands ask of the edit windows. Empty ones do nothing.
struct MainScrnHooks {
  // An open Company window, refreshed after a company delete: LoadFields, then ConfigureForm and
  // FormatData, or hidden when no company is left. (The Employee and Vehicle windows are refreshed
  // through the record chain's RefreshEmployeeForm and RefreshVehicleForm.)
  std::function<void()> RefreshCompanyForm;
  // An open Employee window's ConfigureForm, after a vehicle delete.
  std::function<void()> ConfigureEmployeeForm;
  // Extra step of ShowCurrentEmployeeName: the Vehicle window's caption.
  std::function<void()> ShowVehicleCaption;
};
MainScrnHooks& MainHooks();

// Connects the commands below to the main window's items and enables them, and lets the record chain and
// the frame's closing show and remember the current company. Once per main window.
void InstallMainCommands();

// True when the year's database is open. Otherwise (its opening failed at start-up) says so and
// returns false: every record command starts with it, so that none meets a missing database.
bool DatabaseOpen();

// Fills a pick list from a copy of rsCompany: Name1 shown, CompanyNumber as the item's Qt::UserRole data.
void LoadCompanies(QListWidget* list);
// The same from a copy of rsEmployee: Name with EmployeeNumber.
void LoadEmployees(QListWidget* list);

// Command handlers (each reports its own errors under "MainScrn." and its name).
void mnuFileSetRates_Click();
void mnuFileResetRates_Click();
void mnuCompanyDelete_Click();
void mnuEmployeeDelete_Click();
void mnuVehicleDelete_Click();

// The main window's caption: the title and vName, else the current company's Name1, else the title alone.
void ShowCurrentCompanyName(const std::optional<QString>& vName = std::nullopt);
// The main window's employee name and count from rsEmployee.
void ShowCurrentEmployeeName();
// Remembers the current company (0 when none) for the next start.
void SaveCurrentCompany();

}  // namespace kbl
