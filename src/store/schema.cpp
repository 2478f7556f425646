#include "store/schema.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <set>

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

std::function<void(const DatabasePtr&)>& BringForwardInStep() {
  static std::function<void(const DatabasePtr&)> step;
  return step;
}

QString YearSchemaName(int year) { return QStringLiteral("kbl%1").arg(year); }

DatabasePtr OpenYearData(bool exclusive, bool readOnly) {
  const QString server = ServerConnInfo();
  if (!server.isEmpty()) return OpenServerDatabase(server, YearSchemaName(kCurYear), exclusive, readOnly);
  return kbl::OpenDatabase(DbFileName(), exclusive, readOnly);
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

// The auto attribute counts too: a key that lost its numbering lets new records take the number 0.
bool StructureIsCurrent(const TableDef& td, const QString& autoField) {
  if (td.FieldCount() != gFldCount) return false;
  for (int i = 0; i < gFldCount; ++i) {
    const FieldDef& f = td.Fields[i];
    if (f.Name.compare(gFldName[i], Qt::CaseInsensitive) != 0) return false;
    if (f.Type != gFldType[i]) return false;
    if (f.Type == dbText && f.Size != gFldSize[i]) return false;
    const bool listedAuto = !autoField.isEmpty() && f.Name.compare(autoField, Qt::CaseInsensitive) == 0;
    if (listedAuto != ((f.Attributes & dbAutoIncrField) != 0)) return false;
  }
  return true;
}

// How long a workstation waits for another one's rebuild of the same table.
constexpr int kStructureWaitMs = 60000;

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

// What a copy could not carry over, shown once the rebuild is in place.
struct CopyNotes {
  long renumbered = 0;                            // records whose key repeated (or was no number)
  std::vector<std::pair<QString, long>> unconverted;  // field, values that are not of its type

  void Unconverted(const QString& field) {
    for (auto& [name, count] : unconverted)
      if (name == field) {
        ++count;
        return;
      }
    unconverted.emplace_back(field, 1);
  }
};

// Does the old table's key hold a repeated number, or no number, anywhere? Then the copy goes
// record by record and such records take new numbers.
bool KeysNeedRenumbering(const QString& tableName, const QString& key) {
  if (key.isEmpty()) return false;
  bool hasKey = false, autoNumber = false;
  for (const FieldDef& f : gDatabase->TableDefItem(tableName).Fields)
    if (f.Name.compare(key, Qt::CaseInsensitive) == 0) {
      hasKey = true;
      autoNumber = (f.Attributes & dbAutoIncrField) != 0;
    }
  if (!hasKey) return false;
  try {
    // An auto number is the record's own number: never repeated, never empty; only a number below 1
    // (put in by hand) needs a new one, and those are found without reading the table.
    RecordsetPtr rs = gDatabase->OpenRecordset(
        autoNumber ? QStringLiteral("SELECT COUNT(*) AS n FROM [%2] WHERE [%1] <= 0").arg(key, tableName)
                   : QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT [%1]) + SUM(CASE WHEN [%1] IS NULL OR [%1] <= 0 "
                                    "THEN 1 ELSE 0 END) AS n FROM [%2]").arg(key, tableName),
        dbOpenSnapshot);
    return CLngX(rs->FieldValue(0)) > 0;
  } catch (const DbError&) {
    return true;
  }
}

// The copy record by record, field by field. Every value is converted to its new field's type as the
// bulk copy converts it; a value that cannot be is counted and reported, a text too long for its field
// is left out. Every record is kept: one whose key repeats an earlier one's (or is no number) takes a
// new number after all the others are in, so it never takes a number another record still brings.
CopyNotes CopyRecordByRecord(const QString& tableName, const QString& key) {
  CopyNotes notes;
  RecordsetPtr src = gDatabase->OpenRecordset(tableName, dbOpenDynaset);
  RecordsetPtr dst = gDatabase->OpenRecordset(QStringLiteral("TEMP"), dbOpenDynaset);
  const bool hasKey = !key.isEmpty() && src->HasField(key);
  auto copyCurrent = [&](bool keepKey) {
    try {
      dst->AddNew();
      for (int i = 0; i < src->FieldCount(); ++i) {
        const QString name = src->FieldName(i);
        if (!dst->HasField(name)) continue;
        if (!keepKey && hasKey && name.compare(key, Qt::CaseInsensitive) == 0) continue;
        try {
          dst->SetValue(name, src->FieldValue(i));
        } catch (const DbError& e) {
          if (e.number == 3421 || e.number == 3349) notes.Unconverted(name);
          else if (!OneValueOrRecord(e)) throw;
        }
      }
      dst->Update();
    } catch (const DbError& e) {
      if (dst->EditMode() != dbEditNone) dst->CancelUpdate();
      if (!OneValueOrRecord(e)) throw;
    }
  };
  std::set<qlonglong> taken;
  std::vector<Bookmark> later;
  if (src->RecordCount() > 0) src->MoveFirst();
  while (!src->EOF_()) {
    bool fresh = false;
    if (hasKey) {
      const QVariant k = src->Value(key);
      bool ok = false;
      const qlonglong n = k.isNull() ? 0 : k.toLongLong(&ok);
      fresh = !ok || n <= 0 || !taken.insert(n).second;
    }
    if (fresh) later.push_back(src->GetBookmark());
    else copyCurrent(true);
    src->MoveNext();
  }
  for (Bookmark b : later) {
    src->SetBookmark(b);
    copyCurrent(false);
  }
  notes.renumbered = static_cast<long>(later.size());
  src->Close();
  dst->Close();
  return notes;
}

void ShowCopyNotes(const QString& tableName, const CopyNotes& notes) {
  if (notes.renumbered > 0) {
    MsgBox(QStringLiteral("An error has occurred while updating the structure of the database. ") +
               QStringLiteral("Please check ") + tableName + QStringLiteral(" for duplicate records.  ") +
               QString::number(notes.renumbered) +
               (notes.renumbered == 1 ? QStringLiteral(" record whose number was repeated or missing was given a new number.  ")
                                      : QStringLiteral(" records whose numbers were repeated or missing were given new numbers.  ")) +
               QStringLiteral("Press OK to continue."),
           vbOKOnly, vbExclamation, QStringLiteral("Error"));
  }
  if (!notes.unconverted.empty()) {
    QStringList parts;
    for (const auto& [field, count] : notes.unconverted)
      parts << field + QStringLiteral(" (") + QString::number(count) + (count == 1 ? QStringLiteral(" value)") : QStringLiteral(" values)"));
    MsgBox(QStringLiteral("While updating the structure of the database, some values of table ") + tableName +
               QStringLiteral(" could not be converted to their field's type and were not carried over: ") +
               parts.join(QStringLiteral(", ")) + QStringLiteral(".  Please check these records.  Press OK to continue."),
           vbOKOnly, vbExclamation, QStringLiteral("Error"));
  }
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

QString AutoFieldOf(const QString& tableName) {
  const QString t = tableName.toLower();
  if (t == QLatin1String("company")) return QStringLiteral("CompanyNumber");
  if (t == QLatin1String("employee")) return QStringLiteral("EmployeeNumber");
  if (t == QLatin1String("vehicle")) return QStringLiteral("VehicleNumber");
  return QString();
}

TableDef TableDefFromFieldList(const QString& name, const QString& autoField) {
  TableDef td;
  td.Name = name;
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
    bool turn = false;
    void EndTurn() {
      if (turn && gDatabase && gDatabase->IsOpen()) gDatabase->ReleaseStructureTurn();
      turn = false;
    }
    ~Rebuild() {
      if (open && gDatabase && gDatabase->IsOpen() && gDatabase->InTransaction()) {
        try {
          gDatabase->Rollback();
        } catch (...) {
        }
      }
      EndTurn();
    }
  } rebuild;
  auto run = [&](const std::function<void()>& step) { return RunStep(kName, step, expected); };

  // 1.
  TblStruct(tableName);
  bool isOpen = false;  // status "OPEN"; "NEW" otherwise
  CopyNotes notes;

  // The usual case reads the structure once: TEMP, the table and its indexes in one look.
  struct Look {
    bool on = false;
    Look() {
      if (gDatabase && gDatabase->IsOpen()) gDatabase->BeginStructureLook(), on = true;
    }
    void End() {
      if (on && gDatabase && gDatabase->IsOpen()) gDatabase->EndStructureLook();
      on = false;
    }
    ~Look() { End(); }
  } look;

  // 2. A leftover TEMP goes first.
  if (run([&] {
        if (!gDatabase || !gDatabase->IsOpen()) throw DbError(91, QStringLiteral("Object variable not set"));
        if (gDatabase->TableExists(QStringLiteral("TEMP"))) gDatabase->DeleteTableDef(QStringLiteral("TEMP"));
      }) == StepResult::Leave)
    return;

  // 3.
  const QString autoField = AutoFieldOf(tableName);
  bool current = false;
  auto compare = [&] {
    isOpen = gDatabase->TableExists(tableName);
    current = isOpen && StructureIsCurrent(gDatabase->TableDefItem(tableName), autoField);
  };
  if (run(compare) == StepResult::Leave) return;
  if (current) {
    EnsureIndexes(*gDatabase, tableName);
    return;
  }
  look.End();

  // Another workstation of this release may be rebuilding the same table right now: wait for its
  // rebuild to end, then compare again. Only a table held open by a different release is a conflict.
  if (run([&] {
        if (!gDatabase->TakeStructureTurn(0)) {
          Reached(QStringLiteral("wait"));
          if (!gDatabase->TakeStructureTurn(kStructureWaitMs))
            throw DbError(3260, QStringLiteral("Another workstation is still updating the structure of the database. "
                                               "Try again in a moment."));
        }
        rebuild.turn = true;
      }) != StepResult::Done)
    return;
  if (run(compare) == StepResult::Leave) return;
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
  if (run([&] { gDatabase->AppendTableDef(TableDefFromFieldList(QStringLiteral("TEMP"), autoField)); }) ==
      StepResult::Leave)
    return;

  // 5.
  if (isOpen) {
    Reached(QStringLiteral("copy"));
    bool copied = false;
    if (!KeysNeedRenumbering(tableName, autoField)) {
      try {
        gDatabase->Execute(QStringLiteral("INSERT INTO TEMP SELECT * FROM ") + tableName);
        copied = true;
      } catch (const DbError&) {
      }
    }
    if (!copied) {
      Reached(QStringLiteral("copy each"));
      if (run([&] { notes = CopyRecordByRecord(tableName, autoField); }) == StepResult::Leave) return;
    }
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
  if (rebuild.open) return;
  EnsureIndexes(*gDatabase, tableName);
  // The other workstations go on before this user reads the notes.
  rebuild.EndTurn();
  ShowCopyNotes(tableName, notes);
}

void PrivateTblSetup(const QString& tableName) {
  Db();
  TblStruct(tableName);
  TableDef td = TableDefFromFieldList(tableName, QString());
  td.Attributes |= dbPrivateTable;
  gDatabase->AppendTableDef(td);
}

void TblSetupAll() {
  // One look at the structure for all the tables; a rebuild's turn reads it again.
  const bool look = gDatabase && gDatabase->IsOpen();
  if (look) gDatabase->BeginStructureLook();
  try {
    for (const QString& name : gTableNames) TblSetup(name);
  } catch (...) {
    if (look && gDatabase && gDatabase->IsOpen()) gDatabase->EndStructureLook();
    throw;
  }
  if (look && gDatabase && gDatabase->IsOpen()) gDatabase->EndStructureLook();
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

namespace {

// The folders in which last year's file is brought forward: "Kbl2000.new-" and six characters.
QString WorkFolderPrefix() { return QStringLiteral("Kbl") + QString::number(kCurYear) + QStringLiteral(".new-"); }

const char kInUseFile[] = "in-use";

// A lock on the file "in-use" inside a work folder, held by the start that works in it.
struct FolderInUse {
  int fd = -1;
  bool held = false;
  explicit FolderInUse(const QString& folder) {
    if (folder.isEmpty()) return;
    // Locked under another name first: the file is never seen under its own name unlocked.
    const QString name = folder + QLatin1Char('/') + QLatin1String(kInUseFile);
    fd = ::open(QFile::encodeName(name + QStringLiteral(".new")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
           ::rename(QFile::encodeName(name + QStringLiteral(".new")).constData(), QFile::encodeName(name).constData()) == 0;
  }
  ~FolderInUse() {
    if (fd >= 0) ::close(fd);
  }
  FolderInUse(const FolderInUse&) = delete;
  FolderInUse& operator=(const FolderInUse&) = delete;
};

// A start cut short (killed, a power cut) leaves its work folder, a full copy of last year's data,
// behind. The next start removes such folders, but never one that another workstation is still
// working in: that one holds the lock of its "in-use" file. A folder without that file may be one
// whose start has only just made it; it goes only once it has been left alone for an hour.
void RemoveLeftoverWorkFolders() {
  const QDir dir(DataFolder());
  const QStringList names = dir.entryList({WorkFolderPrefix() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : names) {
    if (name.size() != WorkFolderPrefix().size() + 6) continue;
    const QString folder = dir.filePath(name);
    const QString inUseFile = folder + QLatin1Char('/') + QLatin1String(kInUseFile);
    if (QFileInfo::exists(inUseFile)) {
      const int fd = ::open(QFile::encodeName(inUseFile).constData(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) QDir(folder).removeRecursively();
      ::close(fd);
    } else if (QFileInfo(folder).lastModified().secsTo(QDateTime::currentDateTime()) > 3600) {
      QDir(folder).removeRecursively();
    }
  }
}

}  // namespace

namespace {

// The year's data on a server: brought forward from last year's schema or created when there is none,
// as the file is; the copy made under a name of its own and renamed only once it is done.
void OpenServerYear(const QString& server) {
  const QString schema = YearSchemaName(kCurYear), prev = YearSchemaName(kPrevYear);
  const QString workPrefix = schema + QStringLiteral("_new_");
  // The usual start: the year is there, one connection.
  try {
    gDatabase = OpenServerDatabase(server, schema, false, false);
  } catch (const DbError& e) {
    if (e.number != 3024) throw;
  }
  if (!gDatabase && !ServerYearExists(server, schema)) {
    if (ServerYearExists(server, prev)) {
      const QString work = workPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') +
                           QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000);
      CopyServerYear(server, prev, work);
      {
        // Held exclusively while it is shifted, so no other start takes it for a leftover.
        DatabasePtr copy = OpenServerDatabase(server, work, true);
        if (BringForwardInStep()) BringForwardInStep()(copy);
        copy->Close();
      }
      // Another workstation that got there first keeps its year.
      if (!RenameServerYear(server, work, schema)) DropLeftoverServerYears(server, work);
    } else {
      CreateServerDatabase(server, schema)->Close();
    }
  }
  if (!gDatabase) gDatabase = OpenServerDatabase(server, schema, false, false);
  gServerPlace = gDatabase->Name();
  // Copies left by starts cut short, that nobody is working in any more.
  DropLeftoverServerYears(*gDatabase, workPrefix);
}

}  // namespace

void OpenDatabase() {
  try {
    // 1.
    gDbFile = DbFileName();
    const QString prevFile = PrevDbFileName();
    if (gDatabase) CloseDatabase();
    gServerPlace.clear();
    const QString server = ServerConnInfo();
    if (!server.isEmpty()) {
      gDbFile.clear();
      OpenServerYear(server);
    } else {
      // The file lives in the data folder: it must be possible to write there.
      const QFileInfo folder(DataFolder());
      if (!folder.isDir() || !folder.isWritable())
        throw DbError(75, QStringLiteral("Korbela cannot write to its folder ") + QDir::toNativeSeparators(DataFolder()) +
                              QStringLiteral(", where the ") + QString::number(kCurYear) +
                              QStringLiteral(" database is kept.  Ask your administrator for permission to change "
                                             "files in that folder, or choose another with File, Data Folder."));

      RemoveLeftoverWorkFolders();

      // 2.
      if (!QFileInfo::exists(gDbFile)) {
        if (QFileInfo::exists(prevFile)) {
          // Brought forward in a folder of its own and moved in place only when done: a start cut short
          // (the question left open, a power cut) leaves no year's file with last year's figures, and
          // the next start brings it forward again.
          // (One folder per workstation, so two first starts at once never share a copy.)
          QTemporaryDir work(DataFolder() + QLatin1Char('/') + WorkFolderPrefix() + QStringLiteral("XXXXXX"));
          const QString copy = work.filePath(QFileInfo(gDbFile).fileName());
          // Held while the folder is in use, so no other start takes it for a leftover.
          const FolderInUse inUse(work.isValid() ? work.path() : QString());
          if (!work.isValid() || !inUse.held || !QFile::copy(prevFile, copy))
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
    }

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
