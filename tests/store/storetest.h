#pragma once
// Shared set-up of the year-database tests: a private program folder, and helpers that write year
// files with a chosen structure.
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "shell/kblw.h"
#include "store/engine.h"
#include "store/pgconn.h"
#include "store/schema.h"
#include "support/testsupport.h"

namespace kbl::test {

// The program's field list of a table as definitions, for building files of older structures.
inline std::vector<FieldDef> ListedFields(const QString& table) {
  TblStruct(table);
  std::vector<FieldDef> out;
  for (int i = 0; i < gFldCount; ++i) {
    FieldDef f;
    f.Name = gFldName[i];
    f.Type = gFldType[i];
    f.Size = gFldSize[i];
    f.AllowZeroLength = true;
    if (f.Type == dbText) f.DefaultValue = QString(QLatin1String(""));
    else if (f.Type != dbDate) f.DefaultValue = 0;
    const QString key = table == "Company" ? "CompanyNumber" : table == "Employee" ? "EmployeeNumber" : "VehicleNumber";
    if (f.Name == key) {
      f.Attributes = dbAutoIncrField;
      f.DefaultValue = QVariant();
    }
    out.push_back(f);
  }
  return out;
}

inline FieldDef& FieldNamed(std::vector<FieldDef>& fields, const QString& name) {
  for (FieldDef& f : fields)
    if (f.Name == name) return f;
  throw DbError(3265, name);
}

inline void MakeTable(const DatabasePtr& db, const QString& name, const std::vector<FieldDef>& fields) {
  TableDef t = db->CreateTableDef(name);
  t.Fields = fields;
  db->AppendTableDef(t);
}

inline QStringList FieldNames(const DatabasePtr& db, const QString& table) {
  QStringList out;
  for (const FieldDef& f : db->TableDefItem(table).Fields) out << f.Name;
  return out;
}

inline QStringList TableNames(const DatabasePtr& db) {
  QStringList out;
  for (const TableDef& t : db->TableDefs()) out << t.Name;
  return out;
}

// Last release's Vehicle table, one field short, holding `count` cars ("Car 0", "Car 1", ...; with
// costs 1000, 1001, ... when `costs`), for a rebuild to meet.
inline void MakeLastReleasesVehicles(const DatabasePtr& db, int count, bool costs = false) {
  db->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
  db->BeginTrans();
  RecordsetPtr rs = db->OpenRecordset("Vehicle");
  for (int i = 0; i < count; ++i) {
    rs->AddNew();
    rs->SetValue("Description", "Car " + QString::number(i));
    if (costs) rs->SetValue("Cost", 1000 + i);
    rs->Update();
  }
  rs->Close();
  db->CommitTrans();
}

// Each table matches its field list: names, types, and text sizes.
inline void ExpectListedStructure(const DatabasePtr& db, const QString& table) {
  const TableDef t = db->TableDefItem(table);
  TblStruct(table);
  ASSERT_EQ(t.FieldCount(), gFldCount) << table.toStdString();
  for (int i = 0; i < gFldCount; ++i) {
    EXPECT_EQ(t.Fields[i].Name, gFldName[i]);
    EXPECT_EQ(t.Fields[i].Type, gFldType[i]) << gFldName[i].toStdString();
    if (gFldType[i] == dbText) {
      EXPECT_EQ(t.Fields[i].Size, gFldSize[i]);
    }
  }
}


// A database of its own on the test server (the private cluster the test run starts; its
// connection string in KBL_TEST_SERVER), dropped again at the end.
struct TestServer {
  static constexpr const char* kNoServer =
      "No test server: KBL_TEST_SERVER is not set (no PostgreSQL server binaries under /usr/lib/postgresql/*/bin "
      "when the build was configured); the server tests did not run.";
  QString base;  // the cluster's maintenance database
  QString info;  // the test's own database
  QString dbName;
  std::unique_ptr<pg::Connection> admin;

  bool Start() {
    base = qEnvironmentVariable("KBL_TEST_SERVER");
    if (base.isEmpty()) return false;
    admin = std::make_unique<pg::Connection>(base);
    static int count = 0;
    dbName = QStringLiteral("e_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    admin->Run(QStringLiteral("CREATE DATABASE %1").arg(dbName));
    info = base + QStringLiteral(" dbname=") + dbName;
    return true;
  }
  void Stop() {
    if (admin) admin->Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    admin.reset();
  }
};

// The engine error number fn throws; 0 when it throws none.
inline long ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DbError& e) {
    return e.number;
  }
  return 0;
}

class StoreTest : public KblTest {
 protected:
  void TearDown() override {
    CloseDatabase();
    Chain() = ChainCallbacks();
    gTblSetupStepHook = {};
    KblTest::TearDown();
  }

  // A new file with the program's tables (as the program would build them), left open as gDatabase.
  DatabasePtr NewYearFile(const QString& path) {
    gDatabase = CreateDatabase(path);
    TblSetupAll();
    return gDatabase;
  }

  // Runs statements on a file of the given path (raw SQL through the engine).
  static void Run(const DatabasePtr& db, const QStringList& statements) {
    for (const QString& s : statements) db->Execute(s);
  }

  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

  // Adds a record through an updatable set; returns its auto number when the table has one.
  static long Add(const DatabasePtr& db, const QString& table, const QVariantMap& values) {
    RecordsetPtr rs = db->OpenRecordset(table, dbOpenDynaset);
    rs->AddNew();
    for (auto it = values.begin(); it != values.end(); ++it) rs->SetValue(it.key(), it.value());
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    long key = 0;
    for (const char* k : {"VehicleNumber", "EmployeeNumber", "CompanyNumber"})
      if (rs->HasField(QString::fromLatin1(k)) && table.compare(QLatin1String("CVehicle"), Qt::CaseInsensitive) != 0) {
        key = rs->Value(QString::fromLatin1(k)).toInt();
        break;
      }
    rs->Close();
    return key;
  }
};

}  // namespace kbl::test
