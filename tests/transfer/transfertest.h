#pragma once
// What the bring-forward and repair tests share: a second process, last year's file, the year's file,
// and the engine's own view of a file (integrity and records per table).
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <map>

#include "store/storetest.h"

namespace kbl::test {

// A probe process; its output is read line by line.
class Probe {
 public:
  Probe(const QString& exe, const QStringList& args) {
    p_.setProcessChannelMode(QProcess::SeparateChannels);
    p_.start(exe, args);
  }
  ~Probe() {
    if (p_.state() != QProcess::NotRunning) {
      p_.closeWriteChannel();
      if (!p_.waitForFinished(10000)) p_.kill();
    }
  }
  QString Line() {
    while (!p_.canReadLine())
      if (!p_.waitForReadyRead(30000)) return QString();
    return QString::fromLocal8Bit(p_.readLine()).trimmed();
  }
  // Lets it finish; everything it printed after what was read.
  QString Finish() {
    p_.closeWriteChannel();
    p_.waitForFinished(60000);
    return QString::fromLocal8Bit(p_.readAllStandardOutput());
  }
  QProcess& process() { return p_; }

 private:
  QProcess p_;
};

// The engine's check of a file and its records per table; "missing" when there is no file.
struct FileState {
  bool exists = false;
  QString integrity;
  std::map<QString, long> records;
};

inline FileState ReadState(const QString& path) {
  FileState s;
  s.exists = QFile::exists(path);
  if (!s.exists) return s;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    s.integrity = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return s;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    s.integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  else
    s.integrity = QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  for (const char* t : {"Company", "Employee", "Vehicle"}) {
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + t;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      s.records[QString::fromLatin1(t)] = static_cast<long>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return s;
}

inline QStringList FilesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Year files: last year's, in last year's structure, with the figures the bring-forward shifts, and
// this year's, in the program's structure.
class YearFileTest : public StoreTest {
 protected:
  void TearDown() override {
    BringForwardStep() = {};
    StoreTest::TearDown();
  }

  // Last year's file at path; its vehicle was planned for 200 days, 15,000 and 4,000 km next year.
  void MakeLastYear(const QString& path, int extraVehicles = 0) { MakeLastYearIn(CreateDatabase(path), extraVehicles); }
  // The same in a database just created (a file, or a year's schema on a server).
  void MakeLastYearIn(const DatabasePtr& db, int extraVehicles = 0) {
    auto company = ListedFields("Company");
    FieldNamed(company, "Name1").Size = 30;
    MakeTable(db, "Company", company);
    auto employee = ListedFields("Employee");
    employee.pop_back();  // no Department yet
    MakeTable(db, "Employee", employee);
    MakeTable(db, "Vehicle", ListedFields("Vehicle"));
    co = Add(db, "Company", {{"Name1", "Planner"}, {"AveCostCurr", 25000}, {"AveCostPlan", 30000},
                             {"PayPeriodsToDateCur", 26}, {"PayPeriodsToDatePlan", 5}});
    keep = Add(db, "Company", {{"Name1", "Keeper"}, {"AveCostCurr", 25000}, {"AveCostPlan", 0}});
    emp = Add(db, "Employee", {{"CompanyNumber", int(co)}, {"Name", "Ann"}, {"PayPeriodsToDateCur", 26},
                               {"PayPeriodsToDatePlan", 4}, {"TBIncludedCur", 900}, {"TBIncludedPlan", 150.25},
                               {"TBIncludedQCur", 800}, {"TBIncludedQPlan", 140.5}});
    car = Add(db, "Vehicle", {{"CompanyNumber", int(co)}, {"EmployeeNumber", int(emp)}, {"Description", "Car"},
                              {"DateAvailable", QDate(2000, 3, 15)}, {"DaysAvailableCur", 366},
                              {"DaysAvailablePlan", 200}, {"TotalKmCur", 1}, {"TotalKmPlan", 15000},
                              {"PersonalKmCur", 2}, {"PersonalKmPlan", 4000}, {"SBCReimbCur", 3},
                              {"SBCReimbPlan", 300}, {"OpCostReimbCur", 4}, {"OpCostReimbPlan", 400},
                              {"ActualCostCur", 5}, {"ActualCostPlan", 500}, {"Cost", 21000}});
    returned = Add(db, "Vehicle", {{"CompanyNumber", int(co)}, {"EmployeeNumber", int(emp)}, {"Description", "Old"},
                                   {"DateAvailable", QDate(1999, 1, 1)}, {"DateReturned", QDate(2000, 12, 31)},
                                   {"DaysAvailablePlan", 7}});
    if (extraVehicles > 0) {
      db->BeginTrans();
      RecordsetPtr rs = db->OpenRecordset("Vehicle", dbOpenDynaset);
      for (int i = 0; i < extraVehicles; ++i) {
        rs->AddNew();
        rs->SetValue("CompanyNumber", int(co));
        rs->SetValue("EmployeeNumber", int(emp));
        rs->SetValue("Description", QStringLiteral("Fleet car %1").arg(i));
        rs->SetValue("SerialNumber", QStringLiteral("SN%1-ABCDEFGHIJ").arg(i, 5, 10, QChar('0')));
        rs->SetValue("DaysAvailablePlan", 200);
        rs->SetValue("TotalKmPlan", 15000);
        rs->Update();
      }
      rs->Close();
      db->CommitTrans();
    }
    db->Close();
  }

  // This year's file at path with one company of its own; closed.
  long MakeThisYear(const QString& path, const QString& company = QStringLiteral("This Year Ltd")) {
    DatabasePtr db = NewYearFile(path);
    const long n = Add(db, "Company", {{"Name1", company}});
    CloseDatabase();
    return n;
  }

  // Empties fields of the records a query selects (Null, as older files and the DOS tables leave them).
  static void SetNull(const DatabasePtr& db, const QString& sql, const QStringList& fields) {
    RecordsetPtr rs = db->OpenRecordset(sql, dbOpenDynaset);
    if (rs->RecordCount() > 0) rs->MoveFirst();
    while (!rs->EOF_()) {
      rs->Edit();
      for (const QString& f : fields) rs->SetValue(f, QVariant());
      rs->Update();
      rs->MoveNext();
    }
    rs->Close();
  }

  QVariant Get(const QString& table, const QString& key, long number, const QString& field) {
    RecordsetPtr rs = gDatabase->OpenRecordset(
        "SELECT * FROM " + table + " WHERE " + key + "=" + QString::number(number), dbOpenSnapshot);
    return rs->Value(field);
  }

  long co = 0, keep = 0, emp = 0, car = 0, returned = 0;
};

}  // namespace kbl::test
