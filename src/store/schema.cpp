#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"

namespace kbl {

DatabasePtr gDatabase;
RecordsetPtr rsCompany;
RecordsetPtr rsEmployee;
RecordsetPtr rsVehicle;
QString gCompanySQL;
std::vector<QString> gFldName;
std::vector<int> gFldType;
std::vector<int> gFldSize;
int gFldCount = 0;
std::function<void(const QString&)> gTblSetupStepHook;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

void Call(const std::function<void()>& fn) {
  if (fn) fn();
}

// The open year's database; without one (an opening that failed) the caller reports the error.
Database& Db() {
  if (!gDatabase) throw DbError(91, QStringLiteral("Object variable not set"));
  return *gDatabase;
}

void Reached(const QString& step) {
  if (gTblSetupStepHook) gTblSetupStepHook(step);
}

}  // namespace

ChainCallbacks& Chain() {
  static ChainCallbacks c;
  return c;
}

std::function<void(const QString&)>& BringForwardStep() {
  static std::function<void(const QString&)> step;
  return step;
}

// ---------------------------------------------------------------------------------------------
// Field lists

void LoadFldArray(const QString& name, int type, int size) {
  if (gFldCount >= kMaxFields) {
    MsgBox(QStringLiteral("Maximum number of fields in a table is exceeded."), vbOKOnly, vbCritical,
           QStringLiteral("Error"));
    EndProgram(0);
  }
  gFldName.push_back(name);
  gFldType.push_back(type);
  gFldSize.push_back(size);
  ++gFldCount;
}

void TblStruct(const QString& tableName) {
  gFldName.clear();
  gFldType.clear();
  gFldSize.clear();
  gFldCount = 0;
  const QString t = tableName.toLower();
  if (t == QLatin1String("company")) {
    LoadFldArray(QStringLiteral("CompanyNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("CurrentEmployeeNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("FileNumber"), dbText, 15);
    LoadFldArray(QStringLiteral("Name1"), dbText, 40);
    LoadFldArray(QStringLiteral("Name2"), dbText, 40);
    LoadFldArray(QStringLiteral("Address1"), dbText, 30);
    LoadFldArray(QStringLiteral("Address2"), dbText, 30);
    LoadFldArray(QStringLiteral("City"), dbText, 30);
    LoadFldArray(QStringLiteral("Prov"), dbText, 2);
    LoadFldArray(QStringLiteral("Postal"), dbText, 10);
    LoadFldArray(QStringLiteral("Dealership"), dbBoolean, 0);
    LoadFldArray(QStringLiteral("AveCostCurr"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("AveCostPlan"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("PayPeriods"), dbInteger, 0);
    LoadFldArray(QStringLiteral("PayPeriodsToDateCur"), dbInteger, 0);
    LoadFldArray(QStringLiteral("PayPeriodsToDatePlan"), dbInteger, 0);
  } else if (t == QLatin1String("employee")) {
    LoadFldArray(QStringLiteral("CompanyNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("EmployeeNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("CurrentVehicleNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("Name"), dbText, 30);
    LoadFldArray(QStringLiteral("FileNumber"), dbText, 15);
    LoadFldArray(QStringLiteral("Prov"), dbText, 2);
    LoadFldArray(QStringLiteral("Salesperson"), dbBoolean, 0);
    LoadFldArray(QStringLiteral("PayPeriods"), dbInteger, 0);
    LoadFldArray(QStringLiteral("PayPeriodsToDateCur"), dbInteger, 0);
    LoadFldArray(QStringLiteral("TBIncludedCur"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("TBIncludedQCur"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("PayPeriodsToDatePlan"), dbInteger, 0);
    LoadFldArray(QStringLiteral("TBIncludedPlan"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("TBIncludedQPlan"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("UseOptionalCalc"), dbBoolean, 0);
    LoadFldArray(QStringLiteral("MultipleVehicle"), dbBoolean, 0);
    LoadFldArray(QStringLiteral("Department"), dbText, 6);
  } else if (t == QLatin1String("vehicle") || t == QLatin1String("cvehicle")) {
    LoadFldArray(QStringLiteral("CompanyNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("EmployeeNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("VehicleNumber"), dbLong, 0);
    LoadFldArray(QStringLiteral("Description"), dbText, 40);
    LoadFldArray(QStringLiteral("SerialNumber"), dbText, 20);
    LoadFldArray(QStringLiteral("DateAvailable"), dbDate, 0);
    LoadFldArray(QStringLiteral("DateReturned"), dbDate, 0);
    LoadFldArray(QStringLiteral("Leased"), dbBoolean, 0);
    LoadFldArray(QStringLiteral("CostType"), dbText, 1);
    LoadFldArray(QStringLiteral("Cost"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("PST"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("GST"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("DaysAvailableCur"), dbInteger, 3);
    LoadFldArray(QStringLiteral("DaysAvailablePlan"), dbInteger, 3);
    LoadFldArray(QStringLiteral("TotalKmCur"), dbLong, 6);
    LoadFldArray(QStringLiteral("TotalKmPlan"), dbLong, 6);
    LoadFldArray(QStringLiteral("PersonalKmCur"), dbLong, 6);
    LoadFldArray(QStringLiteral("PersonalKmPlan"), dbLong, 6);
    LoadFldArray(QStringLiteral("SBCReimbCur"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("SBCReimbPlan"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("OpCostReimbCur"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("OpCostReimbPlan"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("ActualCostCur"), dbCurrency, 0);
    LoadFldArray(QStringLiteral("ActualCostPlan"), dbCurrency, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Structure upgrade

namespace {

// The auto field of each table.
QString AutoFieldOf(const QString& tableName) {
  const QString t = tableName.toLower();
  if (t == QLatin1String("company")) return QStringLiteral("CompanyNumber");
  if (t == QLatin1String("employee")) return QStringLiteral("EmployeeNumber");
  if (t == QLatin1String("vehicle")) return QStringLiteral("VehicleNumber");
  return QString();
}

TableDef BuildTableDef(const QString& name, const QString& autoField) {
  TableDef td = gDatabase->CreateTableDef(name);
  for (int i = 0; i < gFldCount; ++i) {
    FieldDef f = td.CreateField(gFldName[i], gFldType[i], gFldSize[i]);
    if (f.Type == dbText || f.Type == dbMemo) {
      f.AllowZeroLength = true;
      f.DefaultValue = QString(QLatin1String(""));
    } else if (f.Type == dbBoolean) {
      f.DefaultValue = false;
    } else if (f.Type != dbDate) {
      f.DefaultValue = 0;
    }
    if (!autoField.isEmpty() && f.Name.compare(autoField, Qt::CaseInsensitive) == 0) {
      f.Attributes |= dbAutoIncrField;
      f.DefaultValue = QVariant();
    }
    td.Fields.push_back(f);
  }
  return td;
}

bool StructureIsCurrent(const TableDef& td) {
  if (td.FieldCount() != gFldCount) return false;
  for (int i = 0; i < gFldCount; ++i) {
    const FieldDef& f = td.Fields[i];
    if (f.Name.compare(gFldName[i], Qt::CaseInsensitive) != 0) return false;
    if (f.Type != gFldType[i]) return false;
    if (f.Type == dbText && f.Size != gFldSize[i]) return false;
  }
  return true;
}

void ShowLockedMessage() {
  MsgBox(QStringLiteral("Another user has this database open using a different version of ") +
             QStringLiteral("Korbela, so we are unable to update the database structure.  You are advised ") +
             QStringLiteral("to update all workstations with the latest version of the software. The program ") +
             QStringLiteral("currently running is revision ") + AppRevision() + QStringLiteral(" created on ") +
             AppExeDate() + QStringLiteral(".  (Revision information can be determined by accessing Help/About.)"),
         vbOKOnly, vbCritical, QStringLiteral("Database: ") + QStringLiteral("Kbl2000.mdb"));
  EndProgram(0);
}

// A failure that concerns one value or one record (it does not fit, or clashes with another one), as
// opposed to one of the file (full disk, damage, lock), which must stop the copy before the old table goes.
bool OneValueOrRecord(const DbError& e) {
  switch (e.number) {
    case 3022:  // duplicate key
    case 3113:  // field not updatable
    case 3163:  // too long for the field
    case 3265:  // no such field
    case 3315:  // empty text refused
    case 3349:  // numeric overflow
    case 3421:  // type conversion
      return true;
    default:
      return false;
  }
}

// The copy of last resort: record by record, field by field; what cannot be stored is left out.
void CopyRecordByRecord(const QString& tableName) {
  RecordsetPtr src = gDatabase->OpenRecordset(tableName, dbOpenDynaset);
  RecordsetPtr dst = gDatabase->OpenRecordset(QStringLiteral("TEMP"), dbOpenDynaset);
  if (dst->RecordCount() > 0) {
    MsgBox(QStringLiteral("An error has occurred while updating the structure of the database. ") +
               QStringLiteral("Please check ") + tableName +
               QStringLiteral(" for duplicate records.  Press OK to continue."),
           vbOKOnly, vbExclamation, QStringLiteral("Error"));
  }
  if (src->RecordCount() > 0) src->MoveFirst();
  while (!src->EOF_()) {
    try {
      dst->AddNew();
      for (int i = 0; i < src->FieldCount(); ++i) {
        try {
          const QString name = src->FieldName(i);
          if (dst->HasField(name)) dst->SetValue(name, src->FieldValue(i));
        } catch (const DbError& e) {
          if (!OneValueOrRecord(e)) throw;
        }
      }
      dst->Update();
    } catch (const DbError& e) {
      if (dst->EditMode() != dbEditNone) dst->CancelUpdate();
      if (!OneValueOrRecord(e)) throw;
    }
    src->MoveNext();
  }
  src->Close();
  dst->Close();
}

// The indexes the record chain's look-ups use (employees of a company, vehicles of an employee,
// companies by name). The structure check keeps them, and a rebuilt table gets them again; nothing
// depends on them but speed, so one that cannot be made now waits for the next opening.
void EnsureIndexes(Database& db, const QString& tableName) {
  static const struct {
    const char* table;
    QStringList fields;
  } kIndexes[] = {{"Company", {QStringLiteral("Name1")}},
                  {"Employee", {QStringLiteral("CompanyNumber")}},
                  {"Vehicle", {QStringLiteral("CompanyNumber"), QStringLiteral("EmployeeNumber")}}};
  for (const auto& x : kIndexes) {
    if (tableName.compare(QLatin1String(x.table), Qt::CaseInsensitive) != 0) continue;
    try {
      KeepIndex(db, tableName, x.fields);
    } catch (const DbError&) {
    }
  }
}

}  // namespace

void TblSetup(const QString& tableName) {
  const QString kName = QStringLiteral("KblW.TblSetup");
  const ExpectedErrors expected = [](const DbError& e) -> std::optional<StepResult> {
    if (e.number == 3265) return StepResult::Skipped;
    if (e.number == 3212) ShowLockedMessage();
    return std::nullopt;
  };
  // A rebuild runs in one transaction, committed only once TEMP carries the table's name: a crash,
  // a power cut or a step left half way leaves the old table whole.
  struct Rebuild {
    bool open = false;
    ~Rebuild() {
      if (open && gDatabase && gDatabase->IsOpen() && gDatabase->InTransaction()) {
        try {
          gDatabase->Rollback();
        } catch (...) {
        }
      }
    }
  } rebuild;
  auto run = [&](const std::function<void()>& step) { return RunStep(kName, step, expected); };

  // 1.
  TblStruct(tableName);
  bool isOpen = false;  // status "OPEN"; "NEW" otherwise

  // 2. A leftover TEMP goes first.
  if (run([&] {
        if (!gDatabase || !gDatabase->IsOpen()) throw DbError(91, QStringLiteral("Object variable not set"));
        if (gDatabase->TableExists(QStringLiteral("TEMP"))) gDatabase->DeleteTableDef(QStringLiteral("TEMP"));
      }) == StepResult::Leave)
    return;

  // 3.
  bool current = false;
  if (run([&] {
        if (!gDatabase->TableExists(tableName)) return;
        isOpen = true;
        current = StructureIsCurrent(gDatabase->TableDefItem(tableName));
      }) == StepResult::Leave)
    return;
  if (current) {
    EnsureIndexes(*gDatabase, tableName);
    return;
  }

  // 4.
  if (run([&] {
        gDatabase->BeginTrans();
        rebuild.open = true;
      }) != StepResult::Done)
    return;
  Reached(QStringLiteral("create"));
  if (run([&] { gDatabase->AppendTableDef(BuildTableDef(QStringLiteral("TEMP"), AutoFieldOf(tableName))); }) ==
      StepResult::Leave)
    return;

  // 5.
  if (isOpen) {
    Reached(QStringLiteral("copy"));
    bool copied = false;
    try {
      gDatabase->Execute(QStringLiteral("INSERT INTO TEMP SELECT * FROM ") + tableName);
      copied = true;
    } catch (const DbError&) {
    }
    if (!copied && run([&] { CopyRecordByRecord(tableName); }) == StepResult::Leave) return;
    Reached(QStringLiteral("delete"));
    if (run([&] { gDatabase->DeleteTableDef(tableName); }) == StepResult::Leave) return;
  }

  // 6.
  Reached(QStringLiteral("rename"));
  bool renamed = false;
  if (run([&] {
        gDatabase->RenameTableDef(QStringLiteral("TEMP"), tableName);
        renamed = true;
      }) == StepResult::Leave)
    return;
  if (!renamed) return;  // the rollback keeps the old table
  run([&] {
    gDatabase->CommitTrans();
    rebuild.open = false;
  });
  if (!rebuild.open) EnsureIndexes(*gDatabase, tableName);
}

void PrivateTblSetup(const QString& tableName) {
  Db();
  TblStruct(tableName);
  TableDef td = BuildTableDef(tableName, QString());
  td.Attributes |= dbPrivateTable;
  gDatabase->AppendTableDef(td);
}

void TblSetupAll() {
  for (const QString& name : gTableNames) TblSetup(name);
}

// ---------------------------------------------------------------------------------------------
// The record chain

long CurrentCompanyNumber() {
  if (!rsCompany || !rsCompany->IsOpen() || rsCompany->RecordCount() == 0 || rsCompany->AbsolutePosition() < 0)
    return -9999;
  return CLngX(rsCompany->Value(QStringLiteral("CompanyNumber")));
}

long CurrentEmployeeNumber() {
  if (!rsEmployee || !rsEmployee->IsOpen() || rsEmployee->RecordCount() == 0 || rsEmployee->AbsolutePosition() < 0)
    return -9999;
  return CLngX(rsEmployee->Value(QStringLiteral("EmployeeNumber")));
}

void OpenEmployeeRecordset(const QString& vOrder) {
  try {
    const QString order = vOrder.isEmpty() ? QStringLiteral("Name") : vOrder;
    const long company = CurrentCompanyNumber();
    rsEmployee = Db().OpenRecordset(QStringLiteral("SELECT * FROM Employee WHERE CompanyNumber = ") +
                                        QString::number(company) + QStringLiteral(" ORDER BY ") + order,
                                    dbOpenDynaset, dbSeeChanges);
    if (rsEmployee->RecordCount() > 0) rsEmployee->MoveFirst();
    Call(Chain().RefreshEmployeeForm);
    Call(Chain().ShowCurrentEmployeeName);
    OpenVehicleRecordset();
  } catch (...) {
    ReportError(QStringLiteral("Company.OpenEmployeeRecordset"));
  }
}

void OpenVehicleRecordset(const QString& vOrder, bool vUpdateVehicleForm) {
  try {
    const QString order = vOrder.isEmpty() ? QStringLiteral("DateAvailable DESC, Description") : vOrder;
    const long company = CurrentCompanyNumber();
    const long employee = CurrentEmployeeNumber();
    rsVehicle = Db().OpenRecordset(QStringLiteral("SELECT * FROM Vehicle WHERE CompanyNumber = ") +
                                       QString::number(company) + QStringLiteral(" AND EmployeeNumber = ") +
                                       QString::number(employee) + QStringLiteral(" ORDER BY ") + order,
                                   dbOpenDynaset, dbSeeChanges);
    if (rsVehicle->RecordCount() > 0) rsVehicle->MoveFirst();
    Call(Chain().ShowVehicleList);
    if (vUpdateVehicleForm) Call(Chain().RefreshVehicleForm);
  } catch (...) {
    ReportError(QStringLiteral("Employee.OpenVehicleRecordset"));
  }
}

void CloseDatabase() {
  rsVehicle.reset();
  rsEmployee.reset();
  rsCompany.reset();
  if (gDatabase) gDatabase->Close();
  gDatabase.reset();
}

// ---------------------------------------------------------------------------------------------
// Opening

void OpenDatabase() {
  try {
    // 1.
    gDbFile = DbFileName();
    const QString prevFile = PrevDbFileName();
    if (gDatabase) CloseDatabase();

    // The file lives in the program folder: it must be possible to write there.
    const QFileInfo folder(ProgramDir());
    if (!folder.isDir() || !folder.isWritable())
      throw DbError(75, QStringLiteral("Korbela cannot write to its folder ") + QDir::toNativeSeparators(ProgramDir()) +
                            QStringLiteral(", where the ") + QString::number(kCurYear) +
                            QStringLiteral(" database is kept.  Ask your administrator for permission to change "
                                           "files in that folder, or install Korbela in a folder you can change."));

    // 2.
    if (!QFileInfo::exists(gDbFile)) {
      if (QFileInfo::exists(prevFile)) {
        // Brought forward in a folder of its own and moved in place only when done: a start cut short
        // (the question left open, a power cut) leaves no year's file with last year's figures, and
        // the next start brings it forward again.
        // (One folder per workstation, so two first starts at once never share a copy.)
        QTemporaryDir work(ProgramDir() + QStringLiteral("/Kbl") + QString::number(kCurYear) + QStringLiteral(".new-XXXXXX"));
        const QString copy = work.filePath(QFileInfo(gDbFile).fileName());
        if (!work.isValid() || !QFile::copy(prevFile, copy))
          throw DbError(3024, QStringLiteral("Could not copy '%1' to '%2'.").arg(prevFile, gDbFile));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
        if (BringForwardStep()) BringForwardStep()(copy);
        // Another workstation that got there first keeps its file.
        if (!QFileInfo::exists(gDbFile) && !QFile::rename(copy, gDbFile))
          throw DbError(3024, QStringLiteral("Could not copy '%1' to '%2'.").arg(prevFile, gDbFile));
      } else {
        CreateDatabase(gDbFile, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"))->Close();
      }
    }

    // 3.
    gDatabase = kbl::OpenDatabase(gDbFile, false, false);

    // 4.
    TblSetupAll();

    // 5.
    const QString sql = QStringLiteral("SELECT * FROM Company ORDER BY Name1");
    rsCompany = gDatabase->OpenRecordset(sql, dbOpenDynaset, dbSeeChanges);
    gCompanySQL = sql;

    // 6.
    const long number = CLngX(GetSetting(kAppTitle, QStringLiteral("CurrentCompany"), QStringLiteral("Number"),
                                         QStringLiteral("0")));
    if (rsCompany->RecordCount() > 0) {
      if (number <= 0) {
        rsCompany->MoveFirst();
      } else {
        rsCompany->FindFirst(QStringLiteral("CompanyNumber=") + QString::number(number));
        if (rsCompany->NoMatch()) rsCompany->MoveFirst();
      }
    }

    // 7. (the employees bring the vehicles with them)
    Call(Chain().ShowCurrentCompanyName);
    OpenEmployeeRecordset();
  } catch (const DbError& e) {
    if (e.number == 3045) {
      MsgBox(e.description + QStringLiteral(" (") + QString::number(e.number) + QStringLiteral(")") + kCrLf + kCrLf +
                 QStringLiteral("The Korbela database file may be opened exclusively ") +
                 QStringLiteral("by another user.  Correct the problem and start Korbela again.  OK to exit."),
             vbOKOnly, vbExclamation, kAppTitle);
      EndProgram(0);
    }
    ReportError(QStringLiteral("KblW.OpenDatabase"));
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpenDatabase"));
  }
}

}  // namespace kbl
