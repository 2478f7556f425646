#pragma once
// The Vehicle window: the current employee's vehicles, how each is held and what it cost, the dates
// between which it was available, and for both years the days, kilometres, reimbursements and actual
// operating cost that the benefit is computed from. Checks dates, days and kilometres against each
// other before a save and fills the days from the dates; for a salesperson of a dealership the cost
// fields are locked at the company's average cost.
#include <QString>
#include <QWidget>

#include "screens/editmech.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kbl {

class Vehicle : public QWidget {
  Q_OBJECT
 public:
  explicit Vehicle(QWidget* parent = nullptr);

  bool LoadFields();
  void ConfigureForm();
  void FormatData();
  bool EditsOK();
  void UpdateVehicle();
  void NewVehicle();
  void MoveFirst() { mech->Move(EditCommand::First); }
  void MovePrevious() { mech->Move(EditCommand::Previous); }
  void MoveNext() { mech->Move(EditCommand::Next); }
  void MoveLast() { mech->Move(EditCommand::Last); }
  // GST (or HST) and PST of the cost typed, at the rates of the employee's province.
  void cmdCalcTax_Click();
  // "Vehicle Information - " and the current employee's stored name.
  void ShowCaption();

  EditMechanics* mech;
  // txt[0] description, [1] serial number, [2] date available, [3] date returned, [4] cost, [5] PST,
  // [6] GST/HST; current year: [7] days, [8] total km, [9] personal km, [10] standby charge
  // reimbursement, [11] operating cost reimbursement, [12] actual operating cost; [13] to [18] the
  // same for the planning year.
  QLineEdit* txt[19];
  QCheckBox* chkLeased;
  QRadioButton* optCostType[2];  // "Monthly payment", "Period payment"
  QPushButton* cmdCalcTax;
  QGroupBox* fraCost;
  QGroupBox* fraUsage;
  QLabel* lblSerial;
  QLabel* lblCost;     // "Acquisition cost", "Lease cost" or "Average cost"
  QLabel* lblGSTHST;   // "GST" or "HST"
  QLabel* lblPST;
  QLabel* lblCurYear;  // column captions over the two years
  QLabel* lblPlanYear;
  QLabel* lblActualOpCost;

  // A date changed and the days available have not been recomputed from the dates yet.
  bool bNeedDateCalc = false;

 private:
  // Chooses one of the payment options, or neither (-1).
  void ChooseCostType(int which);
  int ChosenCostType() const;
  // Leaving a date field: reformatted when it holds a date, then the days from the dates once a date changed.
  void DateLeave(int index);
  // Leaving an amount or a kilometre field: refused while out of range, else reformatted.
  bool AmountLeave(int index);
  bool KmLeave(int index);
  // The kilometres range: the error sound and the message when out of it.
  bool KmInRange(int index);
  void Reformat(QLineEdit* edit, const QString& text);
  // A refused save: the message, then the focus on the field at fault.
  bool Refuse(const QString& text, const QString& caption, QLineEdit* focus);
};

// The open Vehicle window (also while hidden), or null.
Vehicle* VehicleWindow();
// Opens the Vehicle window (restoring its place) or brings the open one to the front.
Vehicle* ShowVehicleWindow();

// The main window's vehicle New and Edit commands.
void mnuVehicleNew_Click();
void mnuVehicleEdit_Click();

// Registers the window with the main window and enables its vehicle New and Edit (and with Edit the
// toolbar's Vehicles button and the Employee window's double click). Call once the main window exists.
void InstallVehicleWindow();

}  // namespace kbl
