/*
 * Builds the main window and runs its commands. The window has a menu bar and a top bar with three
 * picture buttons, a clickable employee label, an employee count and a hidden preview toolbar, all
 * above an MDI workspace. Most menu items start disabled: other code gives them commands through
 * InstallItem, SetImportWindow and SetRepairWindow, which also enable them. A close passes through
 * closeEvent, then QueryUnload, then MDIForm_Unload, and FrameHooks lets other code veto a close
 * or act on it. Each handler catches every exception; the printer-setup and toolbar handlers drop
 * errors quietly, while the rest report them under their own names.
 */
#include "shell/mainscrn.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

#include "shell/about.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/helpview.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/placement.h"
#include "shell/settings.h"

namespace kbl {

// Null until ShowMainScrn first creates the window.
MainScrn* gMainScrn = nullptr;

// Empty functions mean no veto and nothing to do on unload.
MainFrameHooks& FrameHooks() {
  static MainFrameHooks h;
  return h;
}

// The connection's context is the item itself, so the connection ends when the item is destroyed.
// Enabling an Edit item also enables its toolbar button, through the enabledChanged link made in
// the constructor.
void InstallItem(QAction* item, std::function<void()> command) {
  QObject::connect(item, &QAction::triggered, item, [command = std::move(command)] { command(); });
  item->setEnabled(true);
}

namespace {

const QString kNoHelp = QStringLiteral("Unable to display Help Contents. There is no Help ") +
                        QStringLiteral("associated with this project.");

// The plain messages of the main window: OK, no icon, the application title.
void Plain(const QString& text) { MsgBox(text, vbOKOnly, vbNoIcon, kAppTitle); }

// Empty by default, in which case RunPrinterDialog runs the dialog itself.
PrintDialogRunner& Runner() {
  static PrintDialogRunner r;
  return r;
}

// Writes the new action into the given member by reference, so each call fills one pointer field.
// It also sets the object name, so the item can be found by name.
QAction* Item(QMenu* menu, QAction*& member, const QString& caption, const QString& name) {
  member = menu->addAction(caption);
  member->setObjectName(name);
  return member;
}

// Converts twips to whole pixels: 405 twips at 15 twips per pixel gives 27.
int Px(double twips, double perPixel) { return qRound(twips / perPixel); }

// The toolbar's pictures: a building, a person and a car, drawn so the program needs no image files.
QIcon Picture(int which) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  switch (which) {
    case 0:  // company
      p.setBrush(QColor(170, 120, 80));
      p.drawRect(4, 3, 12, 15);
      p.setBrush(QColor(255, 255, 160));
      // y takes 5, 8 and 11, and x takes 6 and 10, giving six windows in three rows of two.
      for (int y = 5; y <= 11; y += 3)
        for (int x = 6; x <= 12; x += 4) p.drawRect(x, y, 2, 2);
      p.setBrush(QColor(60, 60, 60));
      p.drawRect(9, 14, 2, 4);
      break;
    case 1:  // employee
      p.setBrush(QColor(240, 200, 160));
      p.drawEllipse(QRectF(6.5, 2, 7, 7));
      p.setBrush(QColor(40, 80, 160));
      p.drawRoundedRect(QRectF(4, 10, 12, 8), 3, 3);
      break;
    default:  // vehicle
      p.setBrush(QColor(200, 30, 30));
      p.drawRoundedRect(QRectF(1.5, 9, 17, 5), 2, 2);
      p.drawRoundedRect(QRectF(5, 5, 9, 5), 2, 2);
      p.setBrush(Qt::black);
      p.drawEllipse(QRectF(3.5, 12, 4, 4));
      p.drawEllipse(QRectF(12.5, 12, 4, 4));
      break;
  }
  return QIcon(pm);
}

}  // namespace

MainScrn::MainScrn(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainScrn"));
  setWindowTitle(kAppTitle);

  // Menus.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  Item(file, mnuFilePrinterSetup, QStringLiteral("&Printer Setup..."), QStringLiteral("mnuFilePrinterSetup"));
  file->addSeparator();
  Item(file, mnuFileRollFwd, QStringLiteral("&Bring Forward Previous Year Data"), QStringLiteral("mnuFileRollFwd"));
  Item(file, mnuFileImport, QStringLiteral("&Import DOS Korbela data"), QStringLiteral("mnuFileImport"));
  Item(file, mnuFileRepair, QStringLiteral("&Database Repair"), QStringLiteral("mnuFileRepair"));
  file->addSeparator();
  Item(file, mnuFileSetRates, QStringLiteral("&Set per km rates for operating cost benefit"),
       QStringLiteral("mnuFileSetRates"));
  Item(file, mnuFileResetRates, QStringLiteral("&Reset per km rates to default rates"),
       QStringLiteral("mnuFileResetRates"));
  file->addSeparator();
  Item(file, mnuFileDataFolder, QStringLiteral("Data &Folder..."), QStringLiteral("mnuFileDataFolder"));
  file->addSeparator();
  Item(file, mnuFileExit, QStringLiteral("E&xit"), QStringLiteral("mnuFileExit"));

  QMenu* company = menuBar()->addMenu(QStringLiteral("&Company"));
  company->setObjectName(QStringLiteral("mnuCompany"));
  Item(company, mnuCompanyNew, QStringLiteral("&New"), QStringLiteral("mnuCompanyNew"));
  Item(company, mnuCompanyEdit, QStringLiteral("&Edit"), QStringLiteral("mnuCompanyEdit"));
  Item(company, mnuCompanySelect, QStringLiteral("&Select"), QStringLiteral("mnuCompanySelect"));
  Item(company, mnuCompanyDelete, QStringLiteral("&Delete"), QStringLiteral("mnuCompanyDelete"));

  QMenu* employee = menuBar()->addMenu(QStringLiteral("&Employee"));
  employee->setObjectName(QStringLiteral("mnuEmployee"));
  Item(employee, mnuEmployeeNew, QStringLiteral("&New"), QStringLiteral("mnuEmployeeNew"));
  Item(employee, mnuEmployeeEdit, QStringLiteral("&Edit"), QStringLiteral("mnuEmployeeEdit"));
  Item(employee, mnuEmployeeSelect, QStringLiteral("&Select"), QStringLiteral("mnuEmployeeSelect"));
  Item(employee, mnuEmployeeDelete, QStringLiteral("&Delete"), QStringLiteral("mnuEmployeeDelete"));

  QMenu* vehicle = menuBar()->addMenu(QStringLiteral("&Vehicles"));
  vehicle->setObjectName(QStringLiteral("mnuVehicle"));
  Item(vehicle, mnuVehicleNew, QStringLiteral("&New"), QStringLiteral("mnuVehicleNew"));
  Item(vehicle, mnuVehicleEdit, QStringLiteral("&Edit"), QStringLiteral("mnuVehicleEdit"));
  Item(vehicle, mnuVehicleDelete, QStringLiteral("&Delete"), QStringLiteral("mnuVehicleDelete"));

  QMenu* reports = menuBar()->addMenu(QStringLiteral("&Reports"));
  reports->setObjectName(QStringLiteral("mnuReports"));
  Item(reports, mnuReportsCompany, QStringLiteral("&Company Summaries"), QStringLiteral("mnuReportsCompany"));
  Item(reports, mnuReportsEmployee, QStringLiteral("&Employee Detailed Computation"),
       QStringLiteral("mnuReportsEmployee"));
  Item(reports, mnuReportsDataEntry, QStringLiteral("&Data Entry Form"), QStringLiteral("mnuReportsDataEntry"));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  Item(help, mnuHelpContents, QStringLiteral("&Contents"), QStringLiteral("mnuHelpContents"));
  Item(help, mnuHelpSearch, QStringLiteral("&Search For Help On..."), QStringLiteral("mnuHelpSearch"));
  help->addSeparator();
  Item(help, mnuHelpAbout, QStringLiteral("&About "), QStringLiteral("mnuHelpAbout"));

  // Their commands come with the code that owns them, which enables them.
  for (QAction* a : {mnuFileRollFwd, mnuFileImport, mnuFileRepair, mnuFileSetRates, mnuFileResetRates, mnuFileDataFolder,
                     mnuCompanyNew, mnuCompanyEdit, mnuCompanySelect, mnuCompanyDelete, mnuEmployeeNew,
                     mnuEmployeeEdit, mnuEmployeeSelect, mnuEmployeeDelete, mnuVehicleNew, mnuVehicleEdit,
                     mnuVehicleDelete, mnuReportsCompany, mnuReportsEmployee, mnuReportsDataEntry})
    a->setEnabled(false);

  // Only the items handled in this class are connected here.
  connect(mnuFilePrinterSetup, &QAction::triggered, this, [this] { mnuFilePrinterSetup_Click(); });
  connect(mnuFileImport, &QAction::triggered, this, [this] { mnuFileImport_Click(); });
  connect(mnuFileRepair, &QAction::triggered, this, [this] { mnuFileRepair_Click(); });
  connect(mnuFileExit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
  connect(mnuHelpContents, &QAction::triggered, this, [this] { mnuHelpContents_Click(); });
  connect(mnuHelpSearch, &QAction::triggered, this, [this] { mnuHelpSearch_Click(); });
  connect(mnuHelpAbout, &QAction::triggered, this, [this] { mnuHelpAbout_Click(); });

  // The top bar: 405 twips high across the window.
  const double tx = TwipsPerPixelX(this), ty = TwipsPerPixelY(this);
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  topBar = new QWidget(central);
  topBar->setObjectName(QStringLiteral("topBar"));
  topBar->setFixedHeight(Px(405, ty));
  auto* bar = new QHBoxLayout(topBar);
  bar->setContentsMargins(2, 1, 2, 1);
  bar->setSpacing(6);

  tbMain = new QToolBar(topBar);
  tbMain->setObjectName(QStringLiteral("tbMain"));
  tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tbMain->setIconSize(QSize(20, 20));
  struct Button {
    const char* key;
    const char* caption;
    const char* tip;
    QAction* item;
  };
  const Button buttons[] = {{"Companies", "Companies", "Company edit window", mnuCompanyEdit},
                            {"Employees", "Employees", "Employee edit window", mnuEmployeeEdit},
                            {"Vehicles", "Vehicles", "Vehicle edit window", mnuVehicleEdit}};
  int picture = 0;
  for (const Button& b : buttons) {
    QAction* a = tbMain->addAction(Picture(picture++), QString::fromLatin1(b.caption));
    a->setObjectName(QString::fromLatin1(b.key));
    a->setToolTip(QString::fromLatin1(b.tip));
    // A button works when its Edit item does.
    a->setEnabled(b.item->isEnabled());
    connect(b.item, &QAction::enabledChanged, a, &QAction::setEnabled);
  }
  // The handler sees which action was triggered and maps it to a menu item by object name.
  connect(tbMain, &QToolBar::actionTriggered, this, [this](QAction* a) { tbMain_ButtonClick(a); });
  bar->addWidget(tbMain);

  lblEmployee = new QLabel(topBar);
  lblEmployee->setObjectName(QStringLiteral("lblEmployee"));
  // 3000 twips wide.
  lblEmployee->setFixedWidth(Px(3000, tx));
  lblEmployee->setFrameShape(QFrame::Box);
  lblEmployee->setAutoFillBackground(true);
  QPalette pal = lblEmployee->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  lblEmployee->setPalette(pal);
  lblEmployee->setToolTip(QStringLiteral("Click here to select employee"));
  lblEmployee->setCursor(Qt::PointingHandCursor);
  // The filter lets a left click on the label act like a button.
  lblEmployee->installEventFilter(this);
  bar->addWidget(lblEmployee);

  lblNumEmployees = new QLabel(EmployeeCountText(0), topBar);
  lblNumEmployees->setObjectName(QStringLiteral("lblNumEmployees"));
  lblNumEmployees->setMinimumWidth(1);  // a narrow window cuts the count rather than growing
  bar->addWidget(lblNumEmployees);

  tbPreview = new QToolBar(topBar);
  tbPreview->setObjectName(QStringLiteral("tbPreview"));
  tbPreview->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tbPreviewNext = tbPreview->addAction(QStringLiteral("Next"));
  tbPreviewNext->setObjectName(QStringLiteral("Next"));
  tbPreviewNext->setToolTip(QStringLiteral("Next page"));
  tbPreviewClose = tbPreview->addAction(QStringLiteral("Close"));
  tbPreviewClose->setObjectName(QStringLiteral("Close"));
  tbPreviewClose->setToolTip(QStringLiteral("Stop report preview"));
  // Hidden until ShowPreviewToolbar(true). The stretch added next keeps every item pushed to the
  // left.
  tbPreview->hide();
  bar->addWidget(tbPreview);
  bar->addStretch();
  column->addWidget(topBar);

  // The client area in the workspace colour; the report preview opens inside it.
  mdiArea = new QMdiArea(central);
  mdiArea->setObjectName(QStringLiteral("mdiArea"));
  mdiArea->setBackground(palette().brush(QPalette::Dark));
  column->addWidget(mdiArea, 1);
  setCentralWidget(central);
}

// The preview toolbar takes the place of the employee count, and the count comes back when it
// hides. Activating the layout re-lays the bar out at once.
void MainScrn::ShowPreviewToolbar(bool show) {
  lblNumEmployees->setVisible(!show);
  tbPreview->setVisible(show);
  topBar->layout()->activate();
}

void MainScrn::SetImportWindow(std::function<void()> open) {
  openImport_ = std::move(open);
  // An empty function disables the item again.
  mnuFileImport->setEnabled(static_cast<bool>(openImport_));
}

void MainScrn::SetRepairWindow(std::function<void()> open) {
  openRepair_ = std::move(open);
  mnuFileRepair->setEnabled(static_cast<bool>(openRepair_));
}

// Errors in placement are reported, not thrown, so ShowMainScrn still shows the window.
void MainScrn::MDIForm_Load() {
  try {
    RestorePlacement(this, QStringLiteral("Main"), {1000, 1000, 6300, 4000});
    FixPosition(this, 4000, 6300);
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.MDIForm_Load"));
  }
}

void MainScrn::mnuFilePrinterSetup_Click() {
  // Cancelling is not an error, and no error of the dialog is shown.
  try {
    RunPrinterDialog(this);
  } catch (...) {
  }
}

void MainScrn::mnuFileImport_Click() {
  try {
    const QString question = QStringLiteral("Before importing DOS data, it is ") +
                             QStringLiteral("recommended that you start Korbela for DOS and run ") +
                             QStringLiteral("File reindexing (5 on the main menu).") + QStringLiteral("\n\n") +
                             QStringLiteral("YOU MUST EXIT KORBELA FOR DOS BEFORE CONTINUING WITH THIS IMPORT PROCEDURE!!") +
                             QStringLiteral("\n\n") + QStringLiteral("Continue with import?");
    // Nothing happens when the user declines or when no import window has been set.
    if (Confirm(question, QStringLiteral("IMPORTANT NOTICE!!")) && openImport_) openImport_();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuFileImport_Click"));
  }
}

// Every window is asked to close first, and then all of them are checked. A close refused by any
// window stops the repair with a message.
void MainScrn::mnuFileRepair_Click() {
  try {
    // Each window may ask to save and may refuse to close.
    const QStringList windows = {QStringLiteral("Vehicle"), QStringLiteral("Employee"), QStringLiteral("Company")};
    for (const QString& name : windows)
      if (QWidget* w = FindLoaded(name)) w->close();
    for (const QString& name : windows) {
      if (IsLoaded(name)) {
        Plain(QStringLiteral("Please close Korbela windows before running Database Repair."));
        return;
      }
    }
    if (openRepair_) openRepair_();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuFileRepair_Click"));
  }
}

// The flag marks the close as the Exit command, so QueryUnload does not treat it as the close
// control. It is cleared afterwards, and again on an error, so later closes are judged as usual.
void MainScrn::mnuFileExit_Click() {
  try {
    bExiting_ = true;
    close();
    bExiting_ = false;
  } catch (...) {
    bExiting_ = false;
    ReportError(QStringLiteral("MainScrn.mnuFileExit_Click"));
  }
}

void MainScrn::mnuHelpContents_Click() {
  try {
    // Empty when SetupFileNames found no help file.
    if (gHelpFile.isEmpty()) {
      MsgBox(kNoHelp, vbOKOnly, vbInformation, windowTitle());
      return;
    }
    try {
      // A viewer DbError shows only its description. Any other exception reaches the outer catch
      // and is reported.
      HelpContents(gHelpFile);
    } catch (const DbError& e) {
      MsgBox(e.description);
    }
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuHelpContents_Click"));
  }
}

void MainScrn::mnuHelpSearch_Click() {
  try {
    if (gHelpFile.isEmpty()) {
      MsgBox(kNoHelp, vbOKOnly, vbInformation, windowTitle());
      return;
    }
    try {
      // Opens the search with no keyword typed in.
      HelpSearch(gHelpFile, QString());
    } catch (const DbError& e) {
      MsgBox(e.description);
    }
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuHelpSearch_Click"));
  }
}

void MainScrn::mnuHelpAbout_Click() {
  try {
    ShowAbout(this);
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuHelpAbout_Click"));
  }
}

void MainScrn::tbMain_ButtonClick(QAction* button) {
  // The buttons run the Edit commands; their errors are ignored.
  try {
    const QString key = button->objectName();
    // An unknown key maps to null, and a disabled item is not triggered, so either case does
    // nothing.
    QAction* item = key == QStringLiteral("Companies")   ? mnuCompanyEdit
                    : key == QStringLiteral("Employees") ? mnuEmployeeEdit
                    : key == QStringLiteral("Vehicles")  ? mnuVehicleEdit
                                                         : nullptr;
    if (item && item->isEnabled()) item->trigger();
  } catch (...) {
  }
}

void MainScrn::lblEmployee_Click() {
  try {
    // Does nothing until Employee Select has a command installed.
    if (mnuEmployeeSelect->isEnabled()) mnuEmployeeSelect->trigger();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.lblEmployee_click"));
  }
}

bool MainScrn::eventFilter(QObject* obj, QEvent* e) {
  // Only a left-button release on the label is consumed. Every other event goes on to the base
  // class.
  if (obj == lblEmployee && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    lblEmployee_Click();
    return true;
  }
  return QMainWindow::eventFilter(obj, e);
}

// Returns true to let the program close. When an error occurs, the close is allowed.
bool MainScrn::QueryUnload(bool byCloseControl) {
  try {
    // While a report waits on a preview page, the close control must not pull the program from under it.
    if (byCloseControl && IsLoaded(QStringLiteral("Preview"))) return false;
    // With no hook installed, the close goes ahead.
    return !FrameHooks().QueryUnload || FrameHooks().QueryUnload();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.MDIForm_QueryUnload"));
    return true;
  }
}

void MainScrn::closeEvent(QCloseEvent* e) {
  // A close from the window system is the close control; the Exit command and the program's own closes are not.
  if (!QueryUnload(e->spontaneous() && !bExiting_)) {
    e->ignore();
    return;
  }
  e->accept();
  // Runs only after the close is accepted. It saves the placement and calls the unload hook.
  MDIForm_Unload();
}

void MainScrn::MDIForm_Unload() {
  try {
    SavePlacement(this, QStringLiteral("Main"));
    if (FrameHooks().Unload) FrameHooks().Unload();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.MDIForm_Unload"));
  }
  // The open windows have had their say in QueryUnload; what is left goes with the program.
  EndProgram(0);
}

// The window is created once and reused. Each call runs MDIForm_Load again, which applies the
// saved placement again.
void ShowMainScrn() {
  if (!gMainScrn) {
    gMainScrn = new MainScrn();
  }
  gMainScrn->MDIForm_Load();
  gMainScrn->show();
}

// Zero or less gives " (No employees) ", 1 gives " 1 employee " and 3 gives " 3 employees ". The
// spaces at both ends pad the label's text.
QString EmployeeCountText(long count) {
  if (count <= 0) return QStringLiteral(" (No employees) ");
  return QStringLiteral(" ") + QString::number(count) + QStringLiteral(" employee") +
         (count > 1 ? QStringLiteral("s ") : QStringLiteral(" "));
}

// One printer for the whole program, so choices made in Printer Setup carry over to later printing
// in the run.
QPrinter& ProgramPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

void SetPrintDialogRunner(PrintDialogRunner runner) { Runner() = std::move(runner); }

// Page range, current page and selection are turned off. An installed runner is handed the
// prepared dialog, and its return value comes back in place of exec's.
int RunPrinterDialog(QWidget* owner) {
  QPrintDialog dlg(&ProgramPrinter(), owner);
  dlg.setWindowTitle(QStringLiteral("Print"));
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
  return Runner() ? Runner()(dlg) : dlg.exec();
}

}  // namespace kbl
