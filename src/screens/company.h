#pragma once
// The Company window: the employer records, the top of the record chain. Also the operations that make
// a company current for the whole program and the dealership rules applied when a company is saved.
#include <QString>
#include <QWidget>

#include "screens/editmech.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kbl {

class Company : public QWidget {
  Q_OBJECT
 public:
  explicit Company(QWidget* parent = nullptr);

  bool LoadFields();
  void ConfigureForm();
  void FormatData();
  bool EditsOK();
  void UpdateCompany();
  void NewCompany();
  void MoveFirst() { mech->Move(EditCommand::First); }
  void MovePrevious() { mech->Move(EditCommand::Previous); }
  void MoveNext() { mech->Move(EditCommand::Next); }
  void MoveLast() { mech->Move(EditCommand::Last); }

  EditMechanics* mech;
  // txt[0] file number, [1] [2] name lines, [3] [4] address lines, [5] city, [6] postal code,
  // [7] pay periods per year, [8] [9] average cost (current, planning year),
  // [10] [11] pay periods to date (current, planning year).
  QLineEdit* txt[12];
  QComboBox* comProv;
  QCheckBox* chkDealership;
  QLabel* lblAveCost[2];        // "Average cost (2000)", "(2001)"
  QLabel* lblPayPdsToDate[2];   // "Pay periods to date (2000)", "(2001)"

 private:
  void FixEmployeeRecords();
  void FixVehicleRecords();
  void chkDealership_Click();
  // Reformats an average-cost field; the marker keeps its value.
  void FormatAveCost(QLineEdit* edit);
};

// The open Company window (also while hidden), or null.
Company* CompanyWindow();
// Opens the Company window (restoring its place and filling the province box) or brings it to the front.
Company* ShowCompanyWindow();

// The main window's company New and Edit commands.
void mnuCompanyNew_Click();
void mnuCompanyEdit_Click();

}  // namespace kbl
