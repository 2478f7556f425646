#pragma once
// Shared set-up of the year-database tests: a private program folder, and helpers that write year
// files with a chosen structure.
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

#include "shell/kblw.h"
#include "store/engine.h"
#include "store/schema.h"
#include "support/testsupport.h"

namespace kbl::test {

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
