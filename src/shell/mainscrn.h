#pragma once
// The main window: menus, the top bar with the current employee, the inner area that holds the report
// preview, and the commands that do not belong to another window.
//
// Items whose window is built elsewhere (edit windows, pick lists, report selection, bring-forward) start
// disabled: that window's code connects the item's triggered() signal to its command and enables it.
// The toolbar buttons run the Edit items and the employee label runs mnuEmployeeSelect, so they follow.
// Import and repair keep their own steps here and open their window through SetImportWindow and
// SetRepairWindow, which enable the item.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMdiArea;
class QPrintDialog;
class QPrinter;
class QToolBar;

namespace kbl {

// While true, the delete commands skip their confirmation (a save prompt's No is deleting a new record
// that never got a name). Set and cleared by the edit windows' save prompts.
extern bool gSilentDelete;

// What the main window's commands ask of windows built elsewhere. Empty ones do nothing.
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

class MainScrn : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainScrn(QWidget* parent = nullptr);

  // Menu items.
  QAction* mnuFilePrinterSetup;
  QAction* mnuFileRollFwd;
  QAction* mnuFileImport;
  QAction* mnuFileRepair;
  QAction* mnuFileSetRates;
  QAction* mnuFileResetRates;
  QAction* mnuFileExit;
  QAction* mnuCompanyNew;
  QAction* mnuCompanyEdit;
  QAction* mnuCompanySelect;
  QAction* mnuCompanyDelete;
  QAction* mnuEmployeeNew;
  QAction* mnuEmployeeEdit;
  QAction* mnuEmployeeSelect;
  QAction* mnuEmployeeDelete;
  QAction* mnuVehicleNew;
  QAction* mnuVehicleEdit;
  QAction* mnuVehicleDelete;
  QAction* mnuReportsCompany;
  QAction* mnuReportsEmployee;
  QAction* mnuReportsDataEntry;
  QAction* mnuHelpContents;
  QAction* mnuHelpSearch;
  QAction* mnuHelpAbout;

  // The top bar. tbMain's actions carry their keys as objectName: "Companies", "Employees", "Vehicles".
  QWidget* topBar;
  QToolBar* tbMain;
  QLabel* lblEmployee;
  QLabel* lblNumEmployees;
  // The preview's toolbar (actions keyed "Next" and "Close"), hidden unless a preview is open.
  QToolBar* tbPreview;
  QAction* tbPreviewNext;
  QAction* tbPreviewClose;
  // The inner area; the report preview is its only window. The preview's widget is named "Preview", so that
  // IsLoaded("Preview") tells the closing rule that a report is waiting on a page.
  QMdiArea* mdiArea;

  // Shows the preview toolbar in the count label's place, or the label again.
  void ShowPreviewToolbar(bool show);

  // Fills a pick list from a copy of rsCompany: Name1 shown, CompanyNumber as the item's Qt::UserRole data.
  void LoadCompanies(QListWidget* list);
  // The same from a copy of rsEmployee: Name with EmployeeNumber.
  void LoadEmployees(QListWidget* list);

  // The import and repair windows: set by their code; the item is enabled once set.
  void SetImportWindow(std::function<void()> open);
  void SetRepairWindow(std::function<void()> open);

  // Command handlers (each reports its own errors under "MainScrn." and its name).
  void MDIForm_Load();
  void mnuFilePrinterSetup_Click();
  void mnuFileImport_Click();
  void mnuFileRepair_Click();
  void mnuFileSetRates_Click();
  void mnuFileResetRates_Click();
  void mnuFileExit_Click();
  void mnuCompanyDelete_Click();
  void mnuEmployeeDelete_Click();
  void mnuVehicleDelete_Click();
  void mnuHelpContents_Click();
  void mnuHelpSearch_Click();
  void mnuHelpAbout_Click();
  void tbMain_ButtonClick(QAction* button);
  void lblEmployee_Click();

  // Closing: false when the request is refused (the close control while a report preview is open).
  bool QueryUnload(bool byCloseControl);
  // Stores the placement and the current company, then ends the program.
  void MDIForm_Unload();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  bool bExiting_ = false;
  std::function<void()> openImport_, openRepair_;
};

extern MainScrn* gMainScrn;
// Creates and shows the main window (start-up step 3).
void ShowMainScrn();

// The main window's caption: the title and vName, else the current company's Name1, else the title alone.
void ShowCurrentCompanyName(const std::optional<QString>& vName = std::nullopt);
// The main window's employee name and count from rsEmployee.
void ShowCurrentEmployeeName();
// The count label's text: " (No employees) ", " 1 employee ", " 3 employees ".
QString EmployeeCountText(long count);
// Remembers the current company (0 when none) for the next start.
void SaveCurrentCompany();

// The program's printer: the one the reports print on, chosen with the printer setup.
QPrinter& ProgramPrinter();
// Runs the printer dialog; tests replace it so that nothing waits for a person. Returns QDialog's result.
using PrintDialogRunner = std::function<int(QPrintDialog&)>;
void SetPrintDialogRunner(PrintDialogRunner runner);

}  // namespace kbl
