#pragma once
// The main window: menus, the top bar with the current employee, the inner area that holds the report
// preview, and the commands that do not belong to another window.
//
// The frame knows no record and no rate. Items whose command touches records or rates (the edit windows,
// pick lists, deletes, per-km rates, reports, bring-forward) start disabled: the folder that owns the
// command connects the item's triggered() signal to it and enables it. The toolbar buttons run the Edit
// items and the employee label runs mnuEmployeeSelect, so they follow. Import and repair keep their
// notice and window-closing steps here and open their window through SetImportWindow and SetRepairWindow,
// which enable the item.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QPrintDialog;
class QPrinter;
class QToolBar;

namespace kbl {

// What the frame asks of the layers above it when it closes. Empty ones do nothing.
struct MainFrameHooks {
  // Before the window closes (Exit or the close control): false refuses the close. The record windows
  // ask their save prompts here, so that a Cancel keeps the program open.
  std::function<bool()> QueryUnload;
  // After the placement is stored, before the program ends: remembers the current company.
  std::function<void()> Unload;
};
MainFrameHooks& FrameHooks();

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
  QAction* mnuFileDataFolder;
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

  // The import and repair windows: set by their code; the item is enabled once set.
  void SetImportWindow(std::function<void()> open);
  void SetRepairWindow(std::function<void()> open);

  // Command handlers (each reports its own errors under "MainScrn." and its name).
  void MDIForm_Load();
  void mnuFilePrinterSetup_Click();
  void mnuFileImport_Click();
  void mnuFileRepair_Click();
  void mnuFileExit_Click();
  void mnuHelpContents_Click();
  void mnuHelpSearch_Click();
  void mnuHelpAbout_Click();
  void tbMain_ButtonClick(QAction* button);
  void lblEmployee_Click();

  // Closing: false when the request is refused (the close control while a report preview is open, or
  // FrameHooks().QueryUnload refusing).
  bool QueryUnload(bool byCloseControl);
  // Stores the placement, runs FrameHooks().Unload, then ends the program.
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

// Enables a menu item and runs command when it is chosen.
void InstallItem(QAction* item, std::function<void()> command);

// The count label's text: " (No employees) ", " 1 employee ", " 3 employees ".
QString EmployeeCountText(long count);

// The program's printer: the one the reports print on, chosen with the printer setup.
QPrinter& ProgramPrinter();
// Runs the printer dialog; tests replace it so that nothing waits for a person. Returns QDialog's result.
using PrintDialogRunner = std::function<int(QPrintDialog&)>;
void SetPrintDialogRunner(PrintDialogRunner runner);
// Shows the print dialog on the program's printer (title "Print", no page range, current page or
// selection) through the runner when one is set; returns the dialog's result.
int RunPrinterDialog(QWidget* owner);

}  // namespace kbl
