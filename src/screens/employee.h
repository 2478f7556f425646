#pragma once
// The Employee window: the current company's employees, their pay-period figures and the live taxable
// benefit of the selected vehicle and of all the employee's vehicles, with the list from which a
// vehicle is picked. Also the operations that re-read the current employee's vehicles for the whole
// program (the window side of OpenVehicleRecordset) and the salesperson rule of the employee's save.
#include <QListWidget>
#include <QString>
#include <QWidget>
#include <functional>

#include "calc/employeetb.h"
#include "screens/editmech.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace kbl {

// The vehicle list: a click, a change of entry by the keyboard, a double click and the Delete key
// are handed to the window; entries marked by the program are not clicks.
class VehicleListBox : public QListWidget {
 public:
  explicit VehicleListBox(QWidget* parent) : QListWidget(parent) {}
  std::function<void(int row)> onClick;
  std::function<void()> onDoubleClick;
  std::function<void()> onDelete;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

class Employee : public QWidget {
  Q_OBJECT
 public:
  explicit Employee(QWidget* parent = nullptr);

  bool LoadFields();
  // vCalcMode 1 refreshes only the single-vehicle figures (a vehicle was picked); 0 all of them.
  void ConfigureForm(int vCalcMode = 0);
  void FormatData();
  bool EditsOK();
  void UpdateEmployee();
  void NewEmployee();
  void MoveFirst() { mech->Move(EditCommand::First); }
  void MovePrevious() { mech->Move(EditCommand::Previous); }
  void MoveNext() { mech->Move(EditCommand::Next); }
  void MoveLast() { mech->Move(EditCommand::Last); }

  // The benefit panels.
  void ShowTB(int vCalcMode = 0);
  void ShowPerPay(int vCalcMode = 0);
  // Rebuilds the vehicle list from rsVehicle and makes the employee's remembered vehicle current.
  void ShowVehicleList();

  // The vehicle list's user actions (also run by the list itself).
  void lstVehicles_Click(int row);
  void lstVehicles_DblClick();
  void lstVehicles_Delete();

  EditMechanics* mech;
  // txt[0] file number, [1] name, [2] pay periods per year, [3] department, [4] pay periods to date
  // (current year), [5] [6] amount included to date, federal and Quebec, current year, [7] [8] the
  // same for the planning year, [9] pay periods to date (planning year).
  QLineEdit* txt[10];
  QComboBox* comProv;
  QCheckBox* chkSalesperson;
  QCheckBox* chkUseOptionalCalc;
  QCheckBox* chkMultipleVehicle;

  QGroupBox* fraTB;
  QGroupBox* fraPerPay;
  // lblTB[1..8]: single vehicle federal and Quebec, then combined federal and Quebec; odd numbers the
  // current year, even the planning year. lblTBHead[1..4]: "Federal"/"Quebec" over the single and the
  // combined cells; [5] "Single Vehicle", [6] "Combined Vehicles". Index 0 is unused.
  QLabel* lblTB[9];
  QLabel* lblTBHead[7];
  QLabel* lblCurYear;   // "Current year (2000)"
  QLabel* lblPlanYear;  // "Planning year (2001)"
  QLabel* lblThisYear;  // "2000" over the pay periods to date
  QLabel* lblNextYear;  // "2001"
  QLabel* lblEstFederalCur;
  QLabel* lblEstQuebecCur;
  QLabel* lblEstFederalPlan;
  QLabel* lblEstQuebecPlan;
  QLabel* lblTBTotalCur;
  QLabel* lblTBTotalQCur;
  QLabel* lblTBTotalPlan;
  QLabel* lblTBTotalQPlan;
  QLabel* lblTBPerPdCur;
  QLabel* lblTBPerPdQCur;
  QLabel* lblTBPerPdPlan;
  QLabel* lblTBPerPdQPlan;
  QLabel* lblVehicles;
  VehicleListBox* lstVehicles;

 private:
  void FixVehicleRecords();
  // A change of one of the three boxes by the user: marker (by the mechanics) and the figures at once.
  void CheckBoxClick(const char* handler);
  // Reformats one amount included to date; the marker keeps its value.
  void FormatAmount(QLineEdit* edit);
  // Marks an entry of the list without treating it as a click.
  void MarkEntry(int row);
  // The single-vehicle figures as ShowTB computed them, for the sum of all vehicles.
  struct Shown {
    Currency figure[2];  // current, planning year
    VehicleTBRead read[2];
    long position = -1;
    Bookmark bookmark = 0;
    bool reusable = false;  // computed without an error shown
  };
  // ShowPerPay; combinable: IsCombined() as already told (-1: not told), single: the figures ShowTB
  // computed (or null).
  // copy: a copy of rsVehicle already made (or null).
  void PerPay(int combinable, const Shown* single, RecordsetPtr copy = nullptr);

  // Counts and amounts from LoadFields until FormatData: the text loaded, and the text shown for it
  // (formatted: a plain number, shown formatted already).
  struct Loaded {
    QString raw, shown;
    bool formatted = false;
  };
  Loaded loaded_[10];
  bool loadedPending_ = false;
  // Field i still shows, untouched, what LoadFields formatted while FormatData has not run.
  bool Untouched(int i) const;
  // The field's text as it stood before formatting: the loaded text while Untouched, else the text.
  QString LoadedText(int i) const;

  bool clickCancelled_ = false;  // the last click's save prompt was cancelled
};

// The open Employee window (also while hidden), or null.
Employee* EmployeeWindow();
// Opens the Employee window (restoring its place and filling the province box; hidden until loaded) or
// brings the open one to the front.
Employee* ShowEmployeeWindow();

// The main window's employee New and Edit commands.
void mnuEmployeeNew_Click();
void mnuEmployeeEdit_Click();

// The record chain's window side for the vehicles. Each does nothing when its window is not open.
// The Employee window's vehicle list (rsVehicle moves to the employee's remembered vehicle).
void ShowVehicleList();
// An open Vehicle window shows the current vehicle (hidden when the employee has none).
void RefreshVehicleForm();
// The Employee window marks the current vehicle in its list and refreshes the single-vehicle figures.
void MoveInVehicleList();

// Registers the window with the record chain and the main window, and enables the main window's
// employee New and Edit (and with Edit the toolbar's Employees button). Call once the main window exists.
void InstallEmployeeWindow();

}  // namespace kbl
