#pragma once
// The report selection window in its three kinds (1 company summary reports, 2 employee detail
// report, 3 data entry form): which employees, year, provinces, departments, sort order and reports,
// remembered from one opening to the next, with the enabled states that follow the choices.
// The runs behind Print and Preview come with the report writers; Choices() hands the selection to
// the record selection (calc/reportfigures.h).
#include <QWidget>
#include <cstdint>

#include "calc/reportfigures.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kbl {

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

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Place(QWidget* w, int left, int top, int width, int height);
  void cmdClose_Click();
  bool unloaded_ = false;
};

// Opens the window in a kind (after the edit windows' save prompts); an open one is brought to the
// front with a notice instead.
void Start(int16_t kind);
// The open window, or null.
PrintReports* PrintReportsWindow();

}  // namespace kbl
