#pragma once
// The report selection window in its three kinds (1 company summary reports, 2 employee detail
// report, 3 data entry form): which employees, year, provinces, departments, sort order and reports,
// remembered from one opening to the next, with the enabled states that follow the choices.
// Print, Preview and Save as PDF run the reports: they select the records (calc/reportfigures.h) and call
// the report writers through Writers(), in the fixed order of each kind.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "calc/reportfigures.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kbl {

class PrintReports;

// The report writers, each drawing on gPrintObj from the report record set. The run calls them through
// this table so that each writer joins with one line; an empty member draws nothing.
struct ReportWriters {
  using YearWriter = std::function<void(PrintReports&, RecordsetPtr&, bool bCurr)>;
  // Company summary reports (kind 1): the whole record set for one year.
  YearWriter PrintTBSummaryReport;
  YearWriter PrintEmployeeList;
  YearWriter PrintPayPeriodReport;
  std::function<void(PrintReports&, RecordsetPtr&, bool bCurr, bool bGST)> PrintTaxReport;
  // One record of the record set (kinds 2 and 3). The detail report prints its own election form.
  std::function<void(PrintReports&, RecordsetPtr&, bool bFed, bool bCurr)> PrintDetailReport;
  std::function<void(PrintReports&, RecordsetPtr&, bool bFed, bool bCurr)> PrintElectionForm;
  YearWriter PrintDEForm;
};
ReportWriters& Writers();

class PrintReports : public QWidget {
  Q_OBJECT
 public:
  explicit PrintReports(int16_t kind, QWidget* parent = nullptr);

  int16_t iReport;
  bool bLoading = false;
  bool bCloseRequested = false;

  // Controls; opt[] and the others indexed as their captions are numbered (opt[0] .. opt[13]).
  QGroupBox* fraEmployees;
  QGroupBox* fraProvinces;
  QGroupBox* fraYear;
  QGroupBox* fraDepartments;
  QGroupBox* fraSort;
  QGroupBox* fraReports;
  QGroupBox* fraQuebec;
  QRadioButton* opt[14];
  QCheckBox* chkYear[2];
  QCheckBox* chkReports[5];
  QCheckBox* chkCombined;
  QCheckBox* chkBlankForm;
  QComboBox* comProv;
  QLineEdit* txt[1];
  QLabel* lblCompanyName;
  QLineEdit* txtCurrentPrinter;
  QPushButton* cmdPrint;
  QPushButton* cmdPreview;
  QPushButton* cmdPrinterSetup;
  QPushButton* cmdClose;
  QPushButton* cmdSavePdf;  // "Save as P&DF...": the run of Print into a PDF file

  // The opening: printer text, provinces, year captions, saved choices, the kind's controls.
  void Form_Load();
  // Each time the window becomes active: closes it with a notice when there is no company or the
  // company has no employee, otherwise ConfigureForm. False when it closed the window.
  bool Form_Activate();
  // Enabled states and captions in line with the choices (nothing while loading).
  void ConfigureForm();
  // Stores the choices (done when the window closes).
  void SaveChoices();
  // The record selection as chosen.
  ReportChoices Choices() const;
  // A run is going on: Preview is disabled.
  bool Running() const;
  // Steps 2 to 8 of a run for the current company, into the job gPrintObj has open (left open): the checks
  // with their messages, the record selection and the writers in the kind's order. False when nothing was
  // run (the message said why); true when the writers ran, to the end or to a stop asked for.
  bool RunCompany(bool toPdf);

  // The runs.
  void cmdPrint_Click();
  void cmdPreview_Click();
  void cmdSavePdf_Click();
  void cmdPrinterSetup_Click();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Place(QWidget* w, int left, int top, int width, int height);
  void cmdClose_Click();
  void SetRunButtons(bool on);
  // The run to the printer or preview (pdfPath empty) or to a PDF file.
  void RunReports(const QString& pdfPath);
  bool unloaded_ = false;
};

// Opens the window in a kind (after the edit windows' save prompts); an open one is brought to the
// front with a notice instead.
void Start(int16_t kind);
// The open window, or null.
PrintReports* PrintReportsWindow();
// A window of a kind that is never shown, for runs without a screen: it is the open window until deleted,
// so the writers read its choices as they read the window's. Its choices are not loaded nor saved.
PrintReports* HiddenPrintReports(int16_t kind);
// The Reports menu's three items and the edit windows' Print button join the report selection.
void InstallReports();

}  // namespace kbl
