/*
 * A report selection window: it lays out its option groups in twips, restores and saves the user's
 * choices through the settings store, and turns them into a ReportChoices value. A run starts from
 * Print, Preview or Save as PDF: RunReports chooses the print target, RunCompany selects the
 * records and calls the writers for each report, year and record, and RunReports then ends the job
 * or cleans up after a stop or an error. The writers are reached through the ReportWriters table
 * that InstallReports fills, and a writer left unset is skipped. One window is tracked in gWindow;
 * a close asked during a run waits for a report boundary, using bCloseRequested and the disabled
 * Preview button as the shared run state.
 */
#include "reports/printreports.h"

#include "reports/deform.h"
#include "reports/detailreport.h"
#include "reports/electionform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "calc/taxrules.h"
#include "reports/preview.h"
#include "reports/printobj.h"
#include "reports/summaryreports.h"
#include "screens/editmech.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/status.h"
#include "shell/placement.h"
#include "shell/settings.h"
#include "store/schema.h"

namespace kbl {

namespace {

// A guarded pointer, so it becomes null by itself when the window (deleted on close) goes away;
// closeEvent also clears it as soon as the window is closed.
QPointer<PrintReports> gWindow;

const QString kSection = QStringLiteral("Settings");

// Every key lives in the "Settings" section under the program's title; defaultValue is the text
// used for a key not yet stored.
QString Setting(const char* key, const char* defaultValue) {
  return GetSetting(kAppTitle, kSection, QLatin1String(key), QLatin1String(defaultValue));
}
void Store(const char* key, const QString& value) { SaveSetting(kAppTitle, kSection, QLatin1String(key), value); }

// Booleans are kept as "True" / "False", check boxes as "1" / "0".
bool IsTrueText(const QString& s) { return s.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0; }
QString TrueText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
QString BoxText(const QCheckBox* c) { return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

// The printer as the window names it: its name and where it is. The program's printer follows the
// system's default until the user picks another in Printer Setup.
QString PrinterText() {
  // An empty name means no printer has been picked yet, so the system's default printer is named
  // instead.
  const QString chosen = ProgramPrinter().printerName();
  const QPrinterInfo p = chosen.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(chosen);
  return p.printerName() + QStringLiteral(" (") + p.location() + QLatin1Char(')');
}

const QString kNoMatch = QStringLiteral("No employees with vehicles match the criteria you have selected.");

// The number of the current company's employees of Quebec.
long QuebecCount() {
  // Counts every employee of the current company with province QC, whatever their vehicles or
  // departments; a snapshot that reports no row gives 0.
  RecordsetPtr rs = gDatabase->OpenRecordset(QStringLiteral("SELECT COUNT(*) AS QCCount FROM Employee") +
                                                 QStringLiteral(" WHERE CompanyNumber=") +
                                                 QString::number(CurrentCompanyNumber()) + QStringLiteral(" AND Prov='QC'"),
                                             dbOpenSnapshot);
  return rs->RecordCount() > 0 ? CLngX(rs->Value(QStringLiteral("QCCount"))) : 0;
}

// A province code, without the warning of the edit windows.
bool IsProvCode(const QString& text) {
  // Compares the first two characters of each gProvinces entry with the text, ignoring case, so
  // "qc" matches an entry that starts with "QC".
  for (const QString& p : gProvinces)
    if (p.left(2).compare(text, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// A null, closed or empty recordset all count as having no record.
bool HasRecord(const RecordsetPtr& rs) { return rs && rs->IsOpen() && rs->RecordCount() > 0; }

// Typed letters become capitals, the cursor staying where it was.
void Capitals(QLineEdit* e) {
  // textEdited is emitted only for the user's edits, not for setText, so this handler does not run
  // again for its own change; setText moves the cursor to the end, hence the saved position.
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
    const QString up = t.toUpper();
    if (up == t) return;
    const int at = e->cursorPosition();
    e->setText(up);
    e->setCursorPosition(at);
  });
}

}  // namespace

// kind becomes iReport: 1 for company summaries, 2 for the employee detail report, 3 for the data
// entry form (the titles Start gives). Only the controls are built here; Form_Load must run
// afterwards to fill them from the settings.
PrintReports::PrintReports(int16_t kind, QWidget* parent) : QWidget(parent, Qt::Window), iReport(kind) {
  setObjectName(QStringLiteral("PrintReports"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Print Reports"));
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9.75);
  // Said outright, so the controls inside the bold frames do not take the frames' weight.
  font.setBold(false);
  setFont(font);
  QFont bold = font;
  bold.setBold(true);

  // Frame captions are bold; inFrame below gives each control back the plain font.
  auto frame = [&](const QString& caption, const char* name) {
    auto* g = new QGroupBox(caption, this);
    g->setObjectName(QLatin1String(name));
    g->setFont(bold);
    return g;
  };
  fraEmployees = frame(QStringLiteral("Employees"), "fraEmployees");
  fraProvinces = frame(QStringLiteral("Provinces"), "fraProvinces");
  fraYear = frame(QStringLiteral("Taxation Year"), "fraYear");
  fraDepartments = frame(QStringLiteral("Departments"), "fraDepartments");
  fraSort = frame(QStringLiteral("Sort Employees By"), "fraSort");
  fraReports = frame(QStringLiteral("Reports to Print"), "fraReports");
  fraQuebec = frame(QStringLiteral("Quebec Employees"), "fraQuebec");
  Place(fraEmployees, 120, 90, 4380, 1110);
  Place(fraProvinces, 4680, 75, 2265, 1110);
  Place(fraYear, 135, 1230, 3165, 1110);
  Place(fraDepartments, 4665, 1215, 2280, 1110);
  Place(fraSort, 120, 2385, 3180, 1740);
  Place(fraReports, 3450, 2385, 3495, 1755);
  Place(fraQuebec, 4680, 2385, 2265, 1275);

  // Controls inside a frame: positions in twips from the frame's corner, in the window's plain font.
  auto inFrame = [&](QWidget* w, QGroupBox* f, int left, int top, int width, int height) {
    w->setParent(f);
    w->setFont(font);
    Place(w, left, top, width, height);
  };
  // Each row puts a radio button into slot index of opt; the indexes are the ones the settings,
  // ConfigureForm and Choices use (0 current employee, 1 entire company, 2 to 5 and 13 sort, 6 and
  // 7 province, 8 and 9 department, 10 to 12 Quebec). Buttons sharing a frame share a parent, so
  // Qt makes them exclude each other.
  const struct {
    int index;
    const char* caption;
    QGroupBox* frame;
    int left, top, width;
  } options[] = {
      {0, "", fraEmployees, 240, 300, 3900},
      {1, "Entire company", fraEmployees, 240, 660, 3900},
      {6, "All provinces", fraProvinces, 180, 300, 1900},
      {7, "Select:", fraProvinces, 180, 660, 1000},
      {8, "All departments", fraDepartments, 180, 300, 1900},
      {9, "Enter:", fraDepartments, 180, 660, 1000},
      {2, "Name", fraSort, 240, 270, 2700},
      {3, "File number", fraSort, 240, 555, 2700},
      {4, "Province + name", fraSort, 240, 840, 2700},
      {5, "Department + name", fraSort, 240, 1125, 2700},
      {13, "Purchase / lease cost", fraSort, 240, 1410, 2700},
      {10, "Both reports", fraQuebec, 180, 300, 1900},
      {11, "Federal only", fraQuebec, 180, 600, 1900},
      {12, "Quebec only", fraQuebec, 180, 900, 1900},
  };
  // A slot no row fills stays null, and the toggled connections below skip null slots.
  for (auto& o : opt) o = nullptr;
  for (const auto& o : options) {
    // Option 0 starts without a caption; ConfigureForm writes the current employee's name into it.
    opt[o.index] = new QRadioButton(QString::fromUtf8(o.caption));
    opt[o.index]->setObjectName(QStringLiteral("opt%1").arg(o.index));
    inFrame(opt[o.index], o.frame, o.left, o.top, o.width, 285);
  }
  comProv = new QComboBox;
  comProv->setObjectName(QStringLiteral("comProv"));
  comProv->setEditable(true);
  comProv->setInsertPolicy(QComboBox::NoInsert);
  comProv->setCompleter(nullptr);
  // Two characters, the length of a province code.
  comProv->lineEdit()->setMaxLength(2);
  inFrame(comProv, fraProvinces, 1250, 620, 800, 330);
  Capitals(comProv->lineEdit());
  txt[0] = new QLineEdit;
  txt[0]->setObjectName(QStringLiteral("txt0"));
  txt[0]->setMaxLength(6);
  inFrame(txt[0], fraDepartments, 1250, 620, 900, 330);
  Capitals(txt[0]);
  lblCompanyName = new QLabel;
  lblCompanyName->setObjectName(QStringLiteral("lblCompanyName"));
  inFrame(lblCompanyName, fraEmployees, 240, 450, 3900, 285);

  // The year captions, with the years, are set in Form_Load.
  for (int i = 0; i < 2; ++i) {
    chkYear[i] = new QCheckBox;
    chkYear[i]->setObjectName(QStringLiteral("chkYear%1").arg(i));
    inFrame(chkYear[i], fraYear, 240, 300 + 360 * i, 2800, 285);
  }
  // The index order is the order RunCompany writes the reports and the order of the keys Report0
  // to Report4; index 4, the Q.S.T. report, is enabled by ConfigureForm only for a company with
  // Quebec employees.
  const char* const reports[5] = {"Taxable Benefits Summary", "Employee/Vehicle  List",
                                  "Taxable Benefits per Pay Period", "Remittable G.S.T.", "Remittable Q.S.T."};
  for (int i = 0; i < 5; ++i) {
    chkReports[i] = new QCheckBox(QString::fromUtf8(reports[i]));
    chkReports[i]->setObjectName(QStringLiteral("chkReports%1").arg(i));
    inFrame(chkReports[i], fraReports, 180, 270 + 285 * i, 3200, 285);
  }
  chkCombined = new QCheckBox(QStringLiteral("Combine vehicles where possible"), this);
  chkCombined->setObjectName(QStringLiteral("chkCombined"));
  Place(chkCombined, 225, 4185, 3300, 285);
  chkBlankForm = new QCheckBox(this);
  chkBlankForm->setObjectName(QStringLiteral("chkBlankForm"));
  Place(chkBlankForm, 3600, 4185, 3300, 285);
  txtCurrentPrinter = new QLineEdit(this);
  txtCurrentPrinter->setObjectName(QStringLiteral("txtCurrentPrinter"));
  txtCurrentPrinter->setReadOnly(true);
  Place(txtCurrentPrinter, 120, 4530, 6810, 300);

  // Every run and setup button sits on one row, 4890 twips down and 345 twips high.
  auto button = [&](const QString& caption, const char* name, int left, int width) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    Place(b, left, 4890, width, 345);
    return b;
  };
  cmdPrint = button(QStringLiteral("&Print"), "cmdPrint", 2535, 915);
  cmdPreview = button(QStringLiteral("P&review"), "cmdPreview", 3540, 915);
  cmdPrinterSetup = button(QStringLiteral("Printer &Setup"), "cmdPrinterSetup", 4545, 1260);
  cmdClose = button(QStringLiteral("&Close"), "cmdClose", 5895, 1035);
  cmdSavePdf = button(QStringLiteral("Save as P&DF..."), "cmdSavePdf", 1170, 1290);
  connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
  connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
  connect(cmdPreview, &QPushButton::clicked, this, [this] { cmdPreview_Click(); });
  connect(cmdSavePdf, &QPushButton::clicked, this, [this] { cmdSavePdf_Click(); });
  connect(cmdPrinterSetup, &QPushButton::clicked, this, [this] { cmdPrinterSetup_Click(); });

  // Choices that change what else may be chosen.
  for (QRadioButton* o : opt)
    if (o) connect(o, &QRadioButton::toggled, this, [this](bool on) { if (on) ConfigureForm(); });
  // The two years exclude each other, and both may be left unchecked.
  for (int i = 0; i < 2; ++i) {
    // Checking one year unchecks the other, whose own toggled(false) then calls ConfigureForm as
    // well; with both unchecked RunCompany refuses to start.
    connect(chkYear[i], &QCheckBox::toggled, this, [this, i](bool on) {
      if (on) chkYear[1 - i]->setChecked(false);
      ConfigureForm();
    });
  }

  // The province box keeps the focus while its text is no province code (no message is shown).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // The combo box and its line edit count as one place for focus.
    auto inBox = [this](QWidget* w) { return w == comProv || w == comProv->lineEdit(); };
    // Nothing is done while loading, for focus moving within the box, for focus leaving the
    // application (now is null) or for focus going to a widget outside this window.
    if (bLoading || !inBox(old) || !now || inBox(now) || !isAncestorOf(now)) return;
    if (!IsProvCode(comProv->currentText())) comProv->setFocus(Qt::OtherFocusReason);
  });

  // 7050 by 5340 twips, converted with this window's own twips per pixel and rounded to the
  // nearest pixel; the window cannot be resized.
  const double w = 7050 / TwipsPerPixelX(this), h = 5340 / TwipsPerPixelY(this);
  setFixedSize(static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
  // Only the children that exist now get the filter, so eventFilter's Enter and Escape keys reach
  // every control built above.
  for (QWidget* c : findChildren<QWidget*>()) c->installEventFilter(this);
}

// Twips to pixels, each of the four values rounded to the nearest pixel: at 15 twips per pixel,
// left 120 becomes 8 and width 4380 becomes 292.
void PrintReports::Place(QWidget* w, int left, int top, int width, int height) {
  const double x = TwipsPerPixelX(this), y = TwipsPerPixelY(this);
  w->setGeometry(static_cast<int>(left / x + 0.5), static_cast<int>(top / y + 0.5), static_cast<int>(width / x + 0.5),
                 static_cast<int>(height / y + 0.5));
}

void PrintReports::Form_Load() {
  // bLoading makes ConfigureForm and the province focus check return at once, so the toggled
  // signals raised by the setChecked calls below do not reconfigure a half-loaded window; it is
  // cleared again even after an error, which the catch reports and absorbs.
  bLoading = true;
  try {
    // 1.
    txtCurrentPrinter->setText(PrinterText());
    // 2.
    LoadComboProv(comProv);
    // Index -1 leaves nothing chosen until the stored province text is put in the box below.
    comProv->setCurrentIndex(-1);
    // 3.
    chkYear[0]->setText(QStringLiteral("Current year (") + QString::number(kCurYear) + QLatin1Char(')'));
    chkYear[1]->setText(QStringLiteral("Planning year (") + QString::number(kPlanYear) + QLatin1Char(')'));
    // 4. In the order they are listed; of several options of a group stored as chosen, the last wins.
    auto choose = [](QRadioButton* o, bool on) {
      if (on) o->setChecked(true);
    };
    // Employee and Quebec settings are read only for kinds 2 and 3; for kind 3 the Quebec choice
    // is overridden below.
    if (iReport == 2 || iReport == 3) {
      const bool all = IsTrueText(Setting("ReportEmpAll", "False"));
      choose(opt[1], all);
      choose(opt[0], !all);
      choose(opt[10], IsTrueText(Setting("ReportQueBoth", "True")));
      choose(opt[12], IsTrueText(Setting("ReportQueQueOnly", "False")));
      choose(opt[11], IsTrueText(Setting("ReportQueFedOnly", "False")));
    }
    // The five report boxes are restored only for the company summaries, each from its "1" or "0".
    if (iReport == 1) {
      for (int i = 0; i < 5; ++i)
        chkReports[i]->setChecked(CIntX(GetSetting(kAppTitle, kSection, QStringLiteral("Report%1").arg(i), QStringLiteral("0"))) != 0);
    }
    chkCombined->setChecked(CIntX(Setting("Combined", "0")) != 0);
    // With both years stored as "1", checking the planning year unchecks the current one through
    // the toggled handler, so the planning year wins.
    chkYear[0]->setChecked(CIntX(Setting("ReportYearCurr", "1")) != 0);
    chkYear[1]->setChecked(CIntX(Setting("ReportYearPlan", "0")) != 0);
    choose(opt[2], IsTrueText(Setting("ReportSortName", "True")));
    choose(opt[3], IsTrueText(Setting("ReportSortFile", "False")));
    choose(opt[4], IsTrueText(Setting("ReportSortProv", "False")));
    choose(opt[5], IsTrueText(Setting("ReportSortDept", "False")));
    choose(opt[13], IsTrueText(Setting("ReportSortCost", "False")));
    const bool allProv = IsTrueText(Setting("ReportProvAll", "True"));
    choose(opt[6], allProv);
    choose(opt[7], !allProv);
    // setEditText shows the stored text even when it is no entry of the list.
    comProv->setEditText(Setting("ReportProvSelected", ""));
    const bool allDept = IsTrueText(Setting("ReportDeptAll", "True"));
    choose(opt[8], allDept);
    choose(opt[9], !allDept);
    txt[0]->setText(Setting("ReportDeptEntered", ""));
    // The data entry form is federal only, whatever was stored.
    if (iReport == 3) opt[11]->setChecked(true);
    // 5.
    if (iReport == 1) {
      // Company summaries show the company's name in place of the two employee options and hide
      // the Quebec frame and the blank form box.
      fraEmployees->setTitle(QStringLiteral("Selected Company"));
      opt[0]->hide();
      opt[1]->hide();
      lblCompanyName->show();
      lblCompanyName->setText(HasRecord(rsCompany) ? CStrX(rsCompany->Value(QStringLiteral("Name1"))) : QString());
      fraQuebec->hide();
      fraReports->show();
      chkBlankForm->hide();
    } else {
      fraEmployees->setTitle(QStringLiteral("Employees"));
      opt[1]->setText(QStringLiteral("Entire company"));
      lblCompanyName->hide();
      fraQuebec->setVisible(iReport == 2);
      // The same check box serves both kinds; RunCompany reads it only for kind 3, where it stops
      // the run after the first form.
      chkBlankForm->setText(iReport == 3 ? QStringLiteral("Print a single blank form") : QStringLiteral("Print election forms"));
      fraReports->hide();
    }
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.Form_Load"));
  }
  bLoading = false;
}

// Runs on every activation of the window; false means the window has been closed or is being
// closed. An error is reported and the result is still true.
bool PrintReports::Form_Activate() {
  if (unloaded_) return false;  // closed already, waiting to be deleted
  try {
    // Either check failing closes the window, and the closeEvent that follows sets unloaded_, so
    // later activations do nothing.
    if (!HasRecord(rsCompany)) {
      MsgBox(QStringLiteral("To print reports, first create a company with employees and vehicles."), vbOKOnly,
             vbInformation, QStringLiteral("Print Reports"));
      close();
      return false;
    }
    if (!HasRecord(rsEmployee)) {
      MsgBox(QStringLiteral("To print a report, add an employee to the current") +
                 QStringLiteral(" company or select a different company."),
             vbOKOnly, vbInformation, QStringLiteral("Print Reports"));
      close();
      return false;
    }
    // Each activation reapplies the rules with the current company and employee records as they
    // stand at that moment.
    ConfigureForm();
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.Form_Activate"));
  }
  return true;
}

// Enables and disables controls for the choices made; it does nothing while loading and reports
// any error under its own name.
void PrintReports::ConfigureForm() {
  if (bLoading) return;
  try {
    if (iReport == 2 || iReport == 3) {
      // 1.
      if (HasRecord(rsEmployee)) opt[0]->setText(CStrX(rsEmployee->Value(QStringLiteral("Name"))));
      // Choosing the current employee disables sorting, provinces and departments; each child is
      // set too, so opt[7] and opt[9] read as disabled at the last step.
      const bool one = opt[0]->isChecked();
      for (QGroupBox* f : {fraSort, fraProvinces, fraDepartments}) {
        f->setEnabled(!one);
        for (QWidget* c : f->findChildren<QWidget*>()) c->setEnabled(!one);
      }
    }
    if (iReport == 2) {
      // 2.
      bool quebec;
      if (opt[0]->isChecked())
        quebec = HasRecord(rsEmployee) &&
                 CStrX(rsEmployee->Value(QStringLiteral("Prov"))).compare(QLatin1String("QC"), Qt::CaseInsensitive) == 0;
      else
        quebec = QuebecCount() > 0;
      fraQuebec->setEnabled(quebec);
      for (int i = 10; i <= 12; ++i) opt[i]->setEnabled(quebec);
      const bool none = !opt[10]->isChecked() && !opt[11]->isChecked() && !opt[12]->isChecked();
      // With Quebec employees Federal only is forced only when none of the three is checked;
      // without them it is forced unless Federal only or Both is checked, so a stored Quebec only
      // becomes Federal only while Both stays checked, though disabled.
      if (quebec ? none : (!opt[11]->isChecked() && !opt[10]->isChecked())) opt[11]->setChecked(true);
    }
    if (iReport == 1) {
      // 3.
      lblCompanyName->setText(HasRecord(rsCompany) ? CStrX(rsCompany->Value(QStringLiteral("Name1"))) : QString());
      // Without Quebec employees the Q.S.T. report is unchecked and disabled; it stays unchecked
      // once enabled again.
      const bool quebec = QuebecCount() > 0;
      chkReports[4]->setEnabled(quebec);
      if (!quebec) chkReports[4]->setChecked(false);
    }
    // 4.
    comProv->setEnabled(opt[7]->isChecked() && opt[7]->isEnabled());
    txt[0]->setEnabled(opt[9]->isChecked() && opt[9]->isEnabled());
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.ConfigureForm"));
  }
}

// Called once, from closeEvent; it writes the same keys Form_Load reads, "True"/"False" for
// options and "1"/"0" for check boxes, and reports an error under the name
// "PrintReports.Form_Unload".
void PrintReports::SaveChoices() {
  try {
    // Keys are written only for the kinds that read them, so the Federal only forced for kind 3 is
    // never stored over the detail report's Quebec choice.
    if (iReport == 2 || iReport == 3) Store("ReportEmpAll", TrueText(opt[1]->isChecked()));
    if (iReport == 2) {
      Store("ReportQueBoth", TrueText(opt[10]->isChecked()));
      Store("ReportQueQueOnly", TrueText(opt[12]->isChecked()));
      Store("ReportQueFedOnly", TrueText(opt[11]->isChecked()));
    }
    if (iReport == 1)
      for (int i = 0; i < 5; ++i) SaveSetting(kAppTitle, kSection, QStringLiteral("Report%1").arg(i), BoxText(chkReports[i]));
    Store("Combined", BoxText(chkCombined));
    Store("ReportYearCurr", BoxText(chkYear[0]));
    Store("ReportYearPlan", BoxText(chkYear[1]));
    Store("ReportSortName", TrueText(opt[2]->isChecked()));
    Store("ReportSortFile", TrueText(opt[3]->isChecked()));
    Store("ReportSortProv", TrueText(opt[4]->isChecked()));
    Store("ReportSortDept", TrueText(opt[5]->isChecked()));
    Store("ReportSortCost", TrueText(opt[13]->isChecked()));
    Store("ReportProvAll", TrueText(opt[6]->isChecked()));
    // The box's text is stored as it stands, whether or not it is a province code.
    Store("ReportProvSelected", comProv->currentText());
    Store("ReportDeptAll", TrueText(opt[8]->isChecked()));
    Store("ReportDeptEntered", txt[0]->text());
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.Form_Unload"));
  }
}

// A snapshot of the window's choices for the record selection. currentEmployee holds only for
// kinds 2 and 3, since opt[0] is hidden for kind 1. The sort is the first checked option in the
// order Name, File, Province, Department, Cost, and SortNone when none is checked.
ReportChoices PrintReports::Choices() const {
  ReportChoices c;
  c.iReport = iReport;
  c.currentEmployee = (iReport == 2 || iReport == 3) && opt[0]->isChecked();
  c.yearCurr = chkYear[0]->isChecked();
  c.yearPlan = chkYear[1]->isChecked();
  c.provSelect = opt[7]->isChecked();
  c.prov = comProv->currentText();
  c.deptEnter = opt[9]->isChecked();
  c.dept = txt[0]->text();
  c.sort = opt[2]->isChecked()    ? ReportChoices::SortName
           : opt[3]->isChecked()  ? ReportChoices::SortFile
           : opt[4]->isChecked()  ? ReportChoices::SortProv
           : opt[5]->isChecked()  ? ReportChoices::SortDept
           : opt[13]->isChecked() ? ReportChoices::SortCost
                                  : ReportChoices::SortNone;
  c.combined = chkCombined->isChecked();
  return c;
}

// Only SetRunButtons(false) disables the Preview button, so its state doubles as the flag of a run
// in progress.
bool PrintReports::Running() const { return !cmdPreview->isEnabled(); }

// One table for the program, its members empty until InstallReports sets them.
ReportWriters& Writers() {
  static ReportWriters writers;
  return writers;
}

namespace {
// An unset writer is skipped without a word instead of being called; the arguments are forwarded
// as given.
template <class F, class... A>
void Call(const F& writer, A&&... args) {
  if (writer) writer(std::forward<A>(args)...);
}
}  // namespace

// Printing uses gPreview as it stands, which every run leaves false.
void PrintReports::cmdPrint_Click() { RunReports(QString()); }

void PrintReports::cmdPreview_Click() {
  // ChoosePrintTarget and RunCompany read the flag; RunReports clears it on every path out.
  gPreview = true;
  RunReports(QString());
}

void PrintReports::cmdSavePdf_Click() {
  try {
    // Nothing happens while a run is going.
    if (Running()) return;
    DialogRequest r;
    r.kind = DialogKind::SaveFile;
    r.title = QStringLiteral("Save as PDF");
    // The folder of the last saved PDF, or the home folder the first time.
    r.initial = GetSetting(kAppTitle, kSection, QStringLiteral("ReportPdfFolder"), QDir::homePath());
    r.filters = {QStringLiteral("PDF files (*.pdf)")};
    const DialogAnswer a = AskDialog(r);
    if (a.code != vbOK || a.text.trimmed().isEmpty()) return;
    QString path = a.text.trimmed();
    // ".pdf" is added only to a name without a suffix: "report" becomes "report.pdf", while
    // "report.txt" stays as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    // The folder is remembered before the run starts, so it is kept even when the run writes
    // nothing.
    SaveSetting(kAppTitle, kSection, QStringLiteral("ReportPdfFolder"), QFileInfo(path).absolutePath());
    gPreview = false;
    RunReports(QFileInfo(path).absoluteFilePath());
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.cmdSavePdf_Click"));
  }
}

void PrintReports::cmdPrinterSetup_Click() {
  // The choice made in the dialog becomes the program's printer; cancelling is silent.
  try {
    RunPrinterDialog(this);
    // The field is refreshed whether the dialog was accepted or cancelled.
    txtCurrentPrinter->setText(PrinterText());
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.cmdPrinterSetup_Click"));
  }
}

// The three run buttons change together; Printer Setup and Close stay enabled during a run, and
// Close then only asks the run to stop.
void PrintReports::SetRunButtons(bool on) {
  cmdPrint->setEnabled(on);
  cmdPreview->setEnabled(on);
  cmdSavePdf->setEnabled(on);
}

// Returns false when the run ends before or instead of finishing its writing (no year, no record,
// the count refused, no report chosen, no Quebec record for the Q.S.T. report) and true otherwise,
// also after a cancel or a close request part way; RunReports ends the job only on true.
bool PrintReports::RunCompany(bool toPdf) {
  // Message boxes, writers and processEvents run the event loop, during which the window may be
  // closed and deleted; self then becomes null and the run stops.
  QPointer<PrintReports> self(this);
  // A PDF run counts as printing here: only the preview is not.
  const bool printing = !gPreview;
  const ReportChoices c = Choices();
  // 2.
  if (!c.yearCurr && !c.yearPlan) {
    MsgBox(QStringLiteral("Select either current year or planning year."), vbOKOnly, vbInformation);
    return false;
  }
  // 3.
  RecordsetPtr rs = SelectRecords(c);
  // Null when the selection failed, the selection having shown its own message.
  if (!rs) return false;  // reported by the selection
  if (rs->RecordCount() == 0) {
    MsgBox(kNoMatch, vbOKOnly, vbInformation);
    return false;
  }
  // 4.
  if (c.sort == ReportChoices::SortCost)
    MsgBox(QStringLiteral("The report will be sorted by vehicle cost. Employees with ") +
               QStringLiteral("multiple vehicles during the period may appear more than once."),
           vbOKOnly, vbInformation, QStringLiteral("Report Sorted by Cost"));
  // 5.
  SetCancelMark(QString());
  // A cancel mark or close request left from an earlier run is cleared before the buttons go off,
  // so it cannot stop this run.
  bCloseRequested = false;
  SetRunButtons(false);
  const long count = rs->RecordCount();
  // 6.
  if (c.combined && MixedCount > 0) {
    QString text;
    // With fewer than two records the text speaks of one employee; otherwise MixedCount is named:
    // 3 gives "3 employees have", 1 gives "One employee has".
    if (count < 2) {
      text = QStringLiteral("This employee does not qualify for a combined ") +
             QStringLiteral("vehicle report because there are both purchased and leased vehicles.");
    } else {
      text = QStringLiteral("Not all employees with multiple vehicles qualify for") +
             QStringLiteral(" combined vehicle reporting. ");
      text += MixedCount > 1 ? QStringLiteral(" ") + QString::number(MixedCount) + QStringLiteral(" employees have")
                             : QStringLiteral(" One employee has");
      text += QStringLiteral(" both purchased and leased vehicles which cannot be combined.");
    }
    MsgBox(text, vbOKOnly, vbInformation, QStringLiteral("Combined Vehicle Reports"));
  }
  // True once the window is gone or Close was pressed; it is tested after each report, so a run
  // stops only between reports.
  auto closing = [&] { return !self || bCloseRequested; };
  if (iReport == 2 || iReport == 3) {
    // 7.1 The count question is the printer's; a PDF file is written without it.
    if (printing && !toPdf && count >= 2 &&
        !Confirm(QStringLiteral(" ") + QString::number(count) +
                     QStringLiteral(" vehicles match the criteria you have selected. Continue?"),
                 QString()))
      return false;
    // 7.2
    if (printing && count >= 11) StatusBox(true, QStringLiteral("Printing "), true);
    // 7.3
    const bool federal = opt[10]->isChecked() || opt[11]->isChecked();
    const bool quebec = iReport == 2 && (opt[10]->isChecked() || opt[12]->isChecked());
    const bool single = iReport == 3 && chkBlankForm->isChecked();
    const bool years[2] = {c.yearCurr, c.yearPlan};
    bool stop = false;
    rs->MoveFirst();
    // processEvents lets Close, cancel and the preview's buttons act between records;
    // AskCancelPrint ends the loop when the user asks to stop.
    while (!stop && !rs->EOF_()) {
      QCoreApplication::processEvents();
      if (!self || AskCancelPrint()) break;
      const QVariant from = rs->Value(QStringLiteral("DateAvailable"));
      const QVariant to = rs->Value(QStringLiteral("DateReturned"));
      // A year's report is written only when that year is chosen and the vehicle was available on
      // at least one day of it.
      const bool days[2] = {DaysAvailCur(from, to) > 0, DaysAvailNext(from, to) > 0};
      if (federal) {
        for (int y = 0; y < 2 && !stop; ++y) {
          if (!years[y] || !days[y]) continue;
          if (iReport == 2)
            Call(Writers().PrintDetailReport, *this, rs, true, y == 0);
          else
            Call(Writers().PrintDEForm, *this, rs, y == 0);
          // A single blank form stops the run after the first form, even with both years chosen.
          if (closing() || single) stop = true;
        }
      }
      // The Quebec reports of a QC record follow its federal ones, with false passed for the
      // federal flag.
      if (!stop && quebec &&
          CStrX(rs->Value(QStringLiteral("Prov"))).compare(QLatin1String("QC"), Qt::CaseInsensitive) == 0) {
        for (int y = 0; y < 2 && !stop; ++y) {
          if (!years[y] || !days[y]) continue;
          Call(Writers().PrintDetailReport, *this, rs, false, y == 0);
          if (closing()) stop = true;
        }
      }
      // On a stop the record is not advanced and the loop ends.
      if (!stop) rs->MoveNext();
    }
    // True even after a cancel or close request, so the pages written so far end as a finished
    // job.
    return true;
  }
  // 8.
  int chosen = 0;
  // A disabled Q.S.T. box has already been unchecked by ConfigureForm, so it never counts here.
  for (QCheckBox* b : chkReports) chosen += b->isChecked() ? 1 : 0;
  if (chosen < 1) {
    MsgBox(QStringLiteral("At least one report must be selected"), vbOKOnly);
    return false;
  }
  const bool years[2] = {c.yearCurr, c.yearPlan};
  bool stop = false;
  // One report for each chosen year, the run ending at a report boundary once closing is asked.
  auto each = [&](int report, const std::function<void(bool)>& write) {
    if (!self || !chkReports[report]->isChecked()) return;
    for (int y = 0; y < 2 && !stop; ++y) {
      if (!years[y]) continue;
      rs->MoveFirst();
      write(y == 0);
      if (closing()) stop = true;
    }
  };
  // The order is fixed: summary, list, pay period, G.S.T., Q.S.T.; a stop skips the rest.
  each(0, [&](bool cur) { Call(Writers().PrintTBSummaryReport, *this, rs, cur); });
  if (!stop) each(1, [&](bool cur) { Call(Writers().PrintEmployeeList, *this, rs, cur); });
  if (!stop) each(2, [&](bool cur) { Call(Writers().PrintPayPeriodReport, *this, rs, cur); });
  if (!stop) each(3, [&](bool cur) { Call(Writers().PrintTaxReport, *this, rs, cur, true); });
  if (!stop && self && chkReports[4]->isChecked()) {
    // The Q.S.T. report lists the employees of Quebec alone.
    rs->Close();
    rs = SelectRecords(c, QStringLiteral("QC"));
    if (!rs || rs->RecordCount() == 0) {
      if (rs) MsgBox(kNoMatch, vbOKOnly, vbInformation);
      return false;
    }
    each(4, [&](bool cur) { Call(Writers().PrintTaxReport, *this, rs, cur, false); });
  }
  return true;
}

// The one path for all three buttons; an empty pdfPath means the printer or the preview, as
// gPreview says. name is the source under which an error of the run is reported.
void PrintReports::RunReports(const QString& pdfPath) {
  const bool toPdf = !pdfPath.isEmpty();
  const QString name = toPdf     ? QStringLiteral("PrintReports.cmdSavePdf_Click")
                       : gPreview ? QStringLiteral("PrintReports.cmdPreview_Click")
                                  : QStringLiteral("PrintReports.cmdPrint_Click");
  QPointer<PrintReports> self(this);
  bool ended = false;
  auto buttons = [&](bool on) {
    if (self) SetRunButtons(on);
  };
  // 10. A run stopped before its end leaves no job open behind it and no preview on screen.
  auto cleanUp = [&] {
    if (!ended && gPrintObj) {
      if (gPrintObj->Kind() == PrintKind::Preview)
        ClosePreview();
      else
        PrinterEndDoc();
    }
    StatusBox(false);
    buttons(true);
    gPreview = false;
    if (!self) return;
    cmdPrint->setFocus();
    if (bCloseRequested) close();
  };

  std::exception_ptr failure;
  try {
    // 1.
    if (toPdf) {
      if (!ChoosePdfTarget(pdfPath)) {
        // Cleared so that cleanUp ends no job on the previous target.
        gPrintObj = nullptr;
        cleanUp();
        return;
      }
    } else {
      ChoosePrintTarget();
    }
    // 2. to 8.
    if (!RunCompany(toPdf)) {
      cleanUp();
      return;
    }
    // 9.
    ended = true;
    // The preview is closed and this window brought forward before the job is ended.
    if (gPreview) {
      ClosePreview();
      if (self) {
        raise();
        activateWindow();
      }
      PrinterEndDoc();
    } else if (toPdf) {
      // Read before EndDoc, which ends the current job's page count; a failed EndDoc becomes
      // DbError 75 with the reason and takes the failure path below.
      const int pages = gPrintObj->PagesEnded();
      QString why;
      if (!gPrintObj->EndDoc(&why)) throw DbError(75, why);
      if (pages > 0)
        MsgBox(QStringLiteral("Report(s) saved in ") + QDir::toNativeSeparators(pdfPath) + QLatin1Char('.'), vbOKOnly,
               vbInformation);
      else
        MsgBox(QStringLiteral("Nothing was printed, so no file was saved."), vbOKOnly, vbInformation);
    } else {
      MsgBox(QStringLiteral("Report(s) sent to printer."), vbOKOnly);
      PrinterEndDoc();
    }
    cleanUp();
    return;
  } catch (...) {
    // The exception is kept so that it is reported only after the target is put away.
    failure = std::current_exception();
  }
  // A failed run: the buttons come back and the preview flag is cleared before the error is shown; the job
  // goes no further.
  StatusBox(false);
  buttons(true);
  gPreview = false;
  try {
    // Any error while putting the target away is swallowed, so the run's own error is the one
    // reported.
    if (gPrintObj) {
      if (gPrintObj->Kind() == PrintKind::Preview)
        ClosePreview();
      else
        gPrintObj->EndDoc();
    }
  } catch (...) {
  }
  try {
    // Rethrown inside a try so that ReportError runs within a handler of the original exception.
    std::rethrow_exception(failure);
  } catch (...) {
    ReportError(name);
  }
  if (self && bCloseRequested) close();
}

void PrintReports::cmdClose_Click() {
  // A preview page that waits goes on; during a run the run ends at the next report and then closes
  // the window.
  SetPauseTag(QString());
  if (Running()) {
    bCloseRequested = true;
    return;
  }
  close();
}

bool PrintReports::event(QEvent* e) {
  // Form_Activate runs on each activation until the window has been closed.
  if (e->type() == QEvent::WindowActivate && !unloaded_) Form_Activate();
  return QWidget::event(e);
}

bool PrintReports::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // Enter without modifiers on any child but a button moves focus on; on a button it is passed
    // through.
    if (enter && k->modifiers() == Qt::NoModifier && !qobject_cast<QPushButton*>(obj)) {
      // Enter moves on as Tab does.
      focusNextChild();
      return true;
    }
    // Escape, with any modifiers, acts as the Close button from any child.
    if (k->key() == Qt::Key_Escape) {
      cmdClose_Click();
      return true;
    }
  }
  return QWidget::eventFilter(obj, e);
}

// During a run the close is refused and becomes a close request that RunReports carries out when
// the run ends. The first accepted close closes the preview and saves the choices once; unloaded_
// then stops Form_Activate.
void PrintReports::closeEvent(QCloseEvent* e) {
  if (Running()) {
    SetPauseTag(QString());
    bCloseRequested = true;
    e->ignore();
    return;
  }
  if (!unloaded_) {
    unloaded_ = true;
    ClosePreview();
    SaveChoices();
  }
  // Closed is no longer open, even before it is deleted.
  if (gWindow == this) gWindow = nullptr;
  e->accept();
}

// Pending edits of the vehicle, employee and company are offered for saving in that order, and
// Cancel on any of them starts nothing.
void Start(int16_t kind) {
  try {
    // 1.
    if (AskSaveVehicle() == vbCancel || AskSaveEmployee() == vbCancel || AskSaveCompany() == vbCancel) return;
    // 2.
    if (gWindow) {
      MsgBox(QStringLiteral("Close current report selection window before starting another report."), vbOKOnly);
      gWindow->show();
      gWindow->raise();
      gWindow->activateWindow();
      return;
    }
    // 3.
    auto* w = new PrintReports(kind);
    gWindow = w;
    w->setWindowTitle(kind == 1   ? QStringLiteral("Print Company Summary Reports")
                      : kind == 2 ? QStringLiteral("Print Employee Detail Report")
                                  : QStringLiteral("Print Data Entry Form"));
    // Loaded before it is shown, so the first activation's ConfigureForm sees the restored
    // choices.
    w->Form_Load();
    // Centred on the screen.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->availableGeometry().center() - w->rect().center());
    w->show();
    w->raise();
    w->activateWindow();
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.Start"));
  }
}

PrintReports* PrintReportsWindow() { return gWindow.data(); }

// A window that is neither loaded nor shown, registered in gWindow so that Start refuses to open
// another while it exists.
PrintReports* HiddenPrintReports(int16_t kind) {
  auto* w = new PrintReports(kind);
  gWindow = w;
  return w;
}

// Each writer is an adapter that drops the window argument and calls the report function; calling
// this again sets the table and printStart anew.
void InstallReports() {
  ReportWriters& w = Writers();
  w.PrintTBSummaryReport = [](PrintReports&, RecordsetPtr& rs, bool cur) { kbl::PrintTBSummaryReport(rs, cur); };
  w.PrintEmployeeList = [](PrintReports&, RecordsetPtr& rs, bool cur) { kbl::PrintEmployeeList(rs, cur); };
  w.PrintPayPeriodReport = [](PrintReports&, RecordsetPtr& rs, bool cur) { kbl::PrintPayPeriodReport(rs, cur); };
  w.PrintTaxReport = [](PrintReports&, RecordsetPtr& rs, bool cur, bool gst) { kbl::PrintTaxReport(rs, cur, gst); };
  w.PrintDetailReport = [](PrintReports&, RecordsetPtr& rs, bool fed, bool cur) { kbl::PrintDetailReport(rs, fed, cur); };
  w.PrintElectionForm = [](PrintReports&, RecordsetPtr& rs, bool fed, bool cur) { kbl::PrintElectionForm(rs, fed, cur); };
  w.PrintDEForm = [](PrintReports&, RecordsetPtr& rs, bool cur) { kbl::PrintDEForm(rs, cur); };
  // The edit windows' Print button and Ctrl+P: company summaries from the Company window, the detail
  // report from the Employee and Vehicle windows.
  Links().printStart = [](int kind) { Start(static_cast<int16_t>(kind)); };
  // Without a main window only the writers and printStart are set.
  if (!gMainScrn) return;
  // Once per main window.
  if (gMainScrn->property("kblReports").toBool()) return;
  // The dynamic property marks the main window, so its menu items get their actions only once.
  gMainScrn->setProperty("kblReports", true);
  InstallItem(gMainScrn->mnuReportsCompany, [] { Start(1); });
  InstallItem(gMainScrn->mnuReportsEmployee, [] { Start(2); });
  InstallItem(gMainScrn->mnuReportsDataEntry, [] { Start(3); });
}

}  // namespace kbl
