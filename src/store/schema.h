#pragma once
// The year's database: its tables and fields, opening, structure upgrade, the current-record chain
// (company -> employees -> vehicles).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "store/engine.h"

namespace kbl {

// The open year's database and the working sets of the current-record chain.
extern DatabasePtr gDatabase;
extern RecordsetPtr rsCompany;   // gCompanySQL, updatable, positioned on the current company
extern RecordsetPtr rsEmployee;  // the current company's employees
extern RecordsetPtr rsVehicle;   // the current employee's vehicles
extern QString gCompanySQL;      // "SELECT * FROM Company ORDER BY Name1"

// The field list of the table being set up.
constexpr int kMaxFields = 150;
extern std::vector<QString> gFldName;
extern std::vector<int> gFldType;
extern std::vector<int> gFldSize;
extern int gFldCount;

// Removes the work folders that starts cut short during a bring-forward left behind (never one that
// another start is still working in), makes sure the year's file exists (creating it, or bringing
// last year's forward in a work folder of its own), opens it shared,
// brings every table to its field list, opens rsCompany on the remembered company, shows it and
// opens its employees and vehicles.
void OpenDatabase();
// TblSetup for each of gTableNames on gDatabase.
void TblSetupAll();
// Brings one table of gDatabase to its field list ("Company", "Employee", "Vehicle", "CVehicle").
// A rebuild runs in one transaction: an interrupted rebuild leaves the old table whole. Rebuilds take
// turns between workstations: one that finds another rebuilding waits, then compares again. Every
// record is kept (a repeated or missing key takes a new number) and every value is converted to its
// new field's type; what needed either is reported once the new table is in place.
void TblSetup(const QString& tableName);
// Creates gDatabase's private copy of a table's field list ("CVehicle"), with the properties TblSetup
// gives: a work table no other workstation sees, gone when the file closes. It hides a stored table of
// that name (older files have one) from this workstation. Throws when the table cannot be created
// (3010 when this workstation already has it).
void PrivateTblSetup(const QString& tableName);
// Empties the field list and fills it for a table (case ignored); other names leave it empty.
void TblStruct(const QString& tableName);
// Appends one entry; a 151st entry shows its message and ends the program.
void LoadFldArray(const QString& name, int type, int size);
// The auto-number field of a year table (Company, Employee, Vehicle), else empty.
QString AutoFieldOf(const QString& tableName);
// A table definition from the field list as TblStruct left it, with the defaults every year table gets;
// autoField (may be empty) numbers itself.
TableDef TableDefFromFieldList(const QString& name, const QString& autoField);

// The step that shifts last year's figures by one year in a closed copy of last year's file, run by
// OpenDatabase before the copy becomes the year's file. Registered by the bring-forward code.
std::function<void(const QString& copy)>& BringForwardStep();
// The same for a year's data on a server: the copy, opened exclusively, before it becomes the year's.
std::function<void(const DatabasePtr& copy)>& BringForwardInStep();

// The schema of a taxation year on a server: "kbl2000".
QString YearSchemaName(int year);
// Opens this year's data where it is kept: on the server when one is set, else the year's file.
DatabasePtr OpenYearData(bool exclusive, bool readOnly = false);

// Replaces rsEmployee with the current company's employees (order default "Name"), then the
// registered window steps and OpenVehicleRecordset().
void OpenEmployeeRecordset(const QString& vOrder = QStringLiteral("Name"));
// Replaces rsVehicle with the current employee's vehicles (order default
// "DateAvailable DESC, Description"), then the registered window steps.
void OpenVehicleRecordset(const QString& vOrder = QStringLiteral("DateAvailable DESC, Description"),
                          bool vUpdateVehicleForm = true);

// What the record chain asks of the windows. The screens register these; an empty one does nothing.
// Each decides for itself whether its window is open. Called in this order:
//   OpenDatabase step 7:      ShowCurrentCompanyName, then OpenEmployeeRecordset
//   OpenEmployeeRecordset:    (rsEmployee replaced) RefreshEmployeeForm, ShowCurrentEmployeeName,
//                             then OpenVehicleRecordset
//   OpenVehicleRecordset:     (rsVehicle replaced) ShowVehicleList, then RefreshVehicleForm when
//                             vUpdateVehicleForm is true
struct ChainCallbacks {
  std::function<void()> ShowCurrentCompanyName;   // main window caption from the current company
  std::function<void()> RefreshEmployeeForm;      // an open Employee window: LoadFields / hide / ConfigureForm+FormatData
  std::function<void()> ShowCurrentEmployeeName;  // main window's employee display
  std::function<void()> ShowVehicleList;          // an open Employee window's vehicle list (moves rsVehicle)
  std::function<void()> RefreshVehicleForm;       // an open Vehicle window
};
ChainCallbacks& Chain();

// The company number of the current company, -9999 when rsCompany has none; the same for employees.
long CurrentCompanyNumber();
long CurrentEmployeeNumber();

// Closes the year's database and forgets the working sets.
void CloseDatabase();

// Test seam: called with the name of each rebuild step of TblSetup as it is reached
// ("wait" for another workstation's rebuild, "create", "copy", "copy each" when the copy goes record
// by record, "delete", "rename"). Empty in the program.
extern std::function<void(const QString& step)> gTblSetupStepHook;

}  // namespace kbl
