// kbladmin, the real executable run as a process: a year's file copied to the private test server
// (KBL_TEST_SERVER) and back, compared value for value with its storage class as SQLite holds it; the
// numbering after the copy; the refusals and failures, each leaving the target as it was; the usage.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>
#include <memory>

#include "shell/kblw.h"
#include "store/pgconn.h"
#include "store/pgschema.h"
#include "store/schema.h"
#include "support/records.h"
#include "support/testsupport.h"
#include "../store/storetest.h"

namespace kbl::test {
namespace {

// Runs the built executable named by `KBLADMIN_EXE` through `RunProgram` and returns its exit code
// and output streams.
ProgramRun Kbladmin(const QStringList& args) { return RunProgram(QStringLiteral(KBLADMIN_EXE), args); }

// Every record of every table as SQLite holds it, in rowid order: each value with its storage class
// (an integer, the bits of a double, the bytes of a text), and the tables' columns and numbering.
QStringList FileContents(const QString& path) {
  QStringList out;
  sqlite3* db = nullptr;
  // If the file cannot be opened, the result is a single line naming the path, so a comparison of
  // two contents fails visibly. The handle is still passed to `sqlite3_close`, because SQLite may
  // hand back a handle even when the open fails.
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {QStringLiteral("cannot open ") + path};
  }
  // Appends one line per result row, with the row's values joined by spaces. A statement that
  // fails to prepare adds a "failed:" line instead of stopping, so the remaining queries still
  // run.
  auto query = [&](const QString& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
      out << QStringLiteral("failed: ") + sql;
      return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // Values are tagged by storage class, so the integer 5 and the real 5.0 give different
        // lines ("int:5" and "real:…"). A copy that changes how a value is stored therefore shows
        // up even when the number is equal.
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: row << QStringLiteral("int:%1").arg(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(st, i);
            quint64 bits = 0;
            // Copies the bit pattern of the double into 16 hex digits, so reals compare exactly
            // rather than through decimal formatting. For example, 1.0 gives
            // "real:3ff0000000000000".
            std::memcpy(&bits, &d, sizeof bits);
            row << QStringLiteral("real:%1").arg(bits, 16, 16, QLatin1Char('0'));
            break;
          }
          case SQLITE_TEXT:
            // Text is written as the hex of its bytes, so tabs, line breaks, quotes and characters
            // beyond ASCII are compared byte for byte and cannot break the line format.
            row << QStringLiteral("text:") +
                       QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                      sqlite3_column_bytes(st, i)).toHex());
            break;
          case SQLITE_NULL: row << QStringLiteral("null"); break;
          // Blob contents are not compared; only the fact that a value is a blob is recorded.
          default: row << QStringLiteral("blob"); break;
        }
      }
      out << row.join(QLatin1Char(' '));
    }
    sqlite3_finalize(st);
  };
  // For each table, records first its column list (name, type, notnull, default, primary key) and
  // then every row with its rowid. A renumbered record or an altered column therefore shows as a
  // difference.
  for (const char* table : {"Company", "Employee", "Vehicle"}) {
    out << QString::fromLatin1(table);
    query(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')").arg(table));
    query(QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(table));
  }
  // `sqlite_sequence` holds each AUTOINCREMENT table's last handed-out number. Comparing it checks
  // that a copy keeps numbering from the same point.
  query(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"));
  sqlite3_close(db);
  return out;
}

// The test's own folder and, when there is a test server, a database of its own on it.
class KbladminTest : public KblTest {
 protected:
  // Skips the test when no test server can be started. Otherwise it keeps the server's connection
  // strings and its admin connection for the cases to use.
  void SetUp() override {
    KblTest::SetUp();
    if (!test_server.Start()) GTEST_SKIP() << TestServer::kNoServer;
    base = test_server.base;
    server = test_server.info;
    dbName = test_server.dbName;
    admin = test_server.admin.get();
    SetupTableNames();
  }
  void TearDown() override {
    // Closes the year file opened through `gDatabase` before the server and the test folder go
    // away.
    CloseDatabase();
    test_server.Stop();
    KblTest::TearDown();
  }

  // A year's file made as the program makes it, with records of every kind of value: texts with quotes,
  // backslashes, tabs and characters beyond ASCII, null values, amounts to the ten-thousandth (whole ones
  // stored as integers), dates with a time of day, the no-date value; with a company and a vehicle
  // deleted at the end, so that the file has handed out numbers no record has. extra: more vehicles.
  QString MakeYearFile(const QString& name, int extra = 0, const QString& lastDescription = QStringLiteral("Sedan")) {
    const QString path = DirFile(name);
    gDatabase = CreateDatabase(path);
    TblSetupAll();
    // `Put` returns the new record's number. Here the Name fields hold a single quote, double
    // quotes and backslashes, and Address1 holds a tab and a CR-LF, so any quoting done by the
    // copy is exercised.
    const long acme = Put("Company", "CompanyNumber",
                          {{"Name1", QString::fromUtf8("O'Brien \"Quoted\" \\ Back\\\\slash")},
                           {"Name2", QString::fromUtf8("Montréal — Québec 😀")},
                           {"Address1", "tab\there\r\nnext line"},
                           {"Address2", QVariant()},
                           {"Dealership", true},
                           {"AveCostCurr", 12345.6789},
                           {"AveCostPlan", -0.0001},
                           {"PayPeriods", 26}});
    const long beta = Put("Company", "CompanyNumber",
                          {{"Name1", QString::fromUtf8("中文 日本語 Größe ÆØÅ")},
                           {"AveCostCurr", "99999999999.9999"},
                           {"AveCostPlan", 5},
                           {"Prov", "QC"}});
    const long gone = Put("Company", "CompanyNumber", {{"Name1", "Gone"}});
    std::vector<long> people;
    // Names that look like SQL, backslash escapes and parameter markers must travel as plain
    // values.
    for (const auto& [company, who] : {std::pair{acme, "Dubé, Élise"}, {acme, "'; DROP TABLE Employee; --"}, {beta, "\\x41\\' $1"}})
      people.push_back(Put("Employee", "EmployeeNumber",
                           {{"CompanyNumber", int(company)},
                            {"Name", QString::fromUtf8(who)},
                            {"Salesperson", company == acme},
                            {"TBIncludedCur", 1234.5678},
                            {"TBIncludedQCur", -987654.3211},
                            {"Department", company == beta ? QVariant() : QVariant("SALES")},
                            {"PayPeriodsToDateCur", 7}}));
    // The base vehicle; `With` overrides fields of it for each variant below.
    const Values car = {{"CompanyNumber", int(acme)}, {"EmployeeNumber", int(people[0])}, {"Description", "Sedan"},
                        {"CostType", "C"}, {"Cost", 31000.1234}, {"PST", 0.0001}, {"GST", -12.5},
                        {"DaysAvailableCur", 366}, {"TotalKmCur", 30000}, {"PersonalKmCur", 9000}};
    Put("Vehicle", "VehicleNumber",
        With(car, {{"DateAvailable", QDateTime(QDate(2000, 2, 29), QTime(13, 45, 12, 345))},
                   {"DateReturned", QDate(100, 1, 1)}, {"Leased", true}}));
    // `DateAvailable` is given as a plain number rather than a date, beside a null `DateReturned`.
    Put("Vehicle", "VehicleNumber", With(car, {{"DateAvailable", 36526.999999999}, {"DateReturned", QVariant()}}));
    Put("Vehicle", "VehicleNumber",
        With(car, {{"EmployeeNumber", int(people[2])}, {"CompanyNumber", int(beta)}, {"DateAvailable", QDate(2000, 1, 1)},
                   {"Cost", 15000}, {"Description", lastDescription}}));
    // The extra vehicles go through one recordset in one transaction. Cost grows by a
    // ten-thousandth per vehicle (i = 1 gives 20000.0001), and DateAvailable by sevenths of a day,
    // so neither value is exact in binary.
    if (extra > 0) {
      gDatabase->BeginTrans();
      RecordsetPtr rs = gDatabase->OpenRecordset("Vehicle");
      for (int i = 0; i < extra; ++i) {
        rs->AddNew();
        rs->SetValue("CompanyNumber", int(acme));
        rs->SetValue("EmployeeNumber", int(people[1]));
        rs->SetValue("Description", QStringLiteral("Van %1").arg(i));
        rs->SetValue("Cost", 20000 + i / 10000.0);
        rs->SetValue("DateAvailable", 36526 + i / 7.0);
        rs->Update();
      }
      rs->Close();
      gDatabase->CommitTrans();
    }
    // Added and then deleted, so the Vehicle numbering has moved past every remaining record. With
    // 3 + 5050 + 1 vehicles, the next number is 5055.
    const long lastCar = Put("Vehicle", "VehicleNumber", car);
    gDatabase->Execute(QStringLiteral("DELETE * FROM Vehicle WHERE VehicleNumber = %1").arg(lastCar));
    gDatabase->Execute(QStringLiteral("DELETE * FROM Company WHERE CompanyNumber = %1").arg(gone));
    CloseDatabase();
    return path;
  }

  // Opens a fresh connection for each call and returns the integer in the first row and first
  // column.
  qint64 Count(const QString& sql) {
    pg::Connection c(server);
    return c.Exec(sql).Int(0, 0);
  }
  pg::SchemaState State() {
    pg::Connection c(server);
    return pg::InspectSchema(c, QStringLiteral("kbl2000"));
  }

  QString base;    // the cluster's maintenance database
  QString server;  // this test's database
  // The name of this test's database; the refusal cases drop and recreate it by this name.
  QString dbName;
  // Owned by `test_server`, and valid only while it runs.
  pg::Connection* admin = nullptr;
  TestServer test_server;
};

TEST_F(KbladminTest, AYearCopiedToTheServerAndBackIsTheSameRecordForRecord) {
  // More vehicles than a block of the file's reads (5000), the server's fetches (1000) and inserts (100).
  const QString file = MakeYearFile("Kbl2000.mdb", 5050);
  // `--year` 2000 makes the target schema `kbl2000`.
  ProgramRun r = Kbladmin({"copy", "--from", file, "--to-server", server, "--year", "2000"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("kbladmin: table 1 of 3: Company, 2 records\n")) << r.err.toStdString();
  // 5053 is 3 vehicles plus 5050 extra; the deleted last car is not counted, and Company likewise
  // shows 2 because "Gone" was deleted.
  EXPECT_TRUE(r.err.contains("kbladmin: table 3 of 3: Vehicle, 5053 records\n")) << r.err.toStdString();
  EXPECT_EQ(r.out, "");

  // The server holds the amounts as exact decimals.
  {
    pg::Connection c(server);
    pg::Result amounts = c.Exec(QStringLiteral(
        "SELECT \"AveCostCurr\"::text, \"AveCostPlan\"::text FROM kbl2000.\"Company\" ORDER BY \"CompanyNumber\""));
    ASSERT_EQ(amounts.Rows(), 2);
    EXPECT_EQ(amounts.Text(0, 0), "12345.6789");
    EXPECT_EQ(amounts.Text(0, 1), "-0.0001");
    EXPECT_EQ(amounts.Text(1, 0), "99999999999.9999");
  }

  const QString back = DirFile("back/Kbl2000.mdb");
  ASSERT_TRUE(QDir().mkpath(DirFile("back")));
  r = Kbladmin({"copy", "--from-server", server, "--to", back});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList original = FileContents(file), copied = FileContents(back);
  // More than 5060 lines means the 5053 vehicle rows really were listed, not just an open failure
  // or an empty result.
  EXPECT_GT(original.size(), 5060);
  ASSERT_EQ(original.size(), copied.size());
  int differ = 0;
  // Reports only the first three differing lines but counts them all, so a large mismatch does not
  // flood the output.
  for (int i = 0; i < original.size(); ++i)
    if (copied[i] != original[i] && ++differ <= 3)
      ADD_FAILURE() << "line " << i << ": " << copied[i].toStdString() << "\n instead of " << original[i].toStdString();
  EXPECT_EQ(differ, 0);
  // Nothing else was left in the folder.
  EXPECT_EQ(QDir(DirFile("back")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Kbl2000.mdb"});

  // New records on the server are numbered past every copied one and the ones deleted in the file.
  pg::Connection c(server);
  EXPECT_EQ(c.Exec("INSERT INTO kbl2000.\"Company\" (\"Name1\") VALUES ('New') RETURNING \"CompanyNumber\"").Int(0, 0), 4);
  EXPECT_EQ(c.Exec("INSERT INTO kbl2000.\"Vehicle\" (\"Description\") VALUES ('New') RETURNING \"VehicleNumber\"").Int(0, 0),
            5055);
}

TEST_F(KbladminTest, TwoFilesOrTwoServersCopyTheSameWay) {
  const QString file = MakeYearFile("Kbl2000.mdb");
  ProgramRun r = Kbladmin({"copy", "--from", file, "--to", DirFile("Twin.mdb")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(FileContents(DirFile("Twin.mdb")), FileContents(file));

  // Server to server: another database of the same cluster, then back to a file.
  const QString second = dbName + QStringLiteral("_b");
  // A second database on the same cluster gives a server-to-server copy. Its connection string is
  // `base` with a different dbname.
  admin->Run(QStringLiteral("CREATE DATABASE %1").arg(second));
  const QString other = base + QStringLiteral(" dbname=") + second;
  ASSERT_EQ(Kbladmin({"copy", "--from", file, "--to-server", server, "--year", "2001"}).code, 0);
  r = Kbladmin({"copy", "--from-server", server, "--to-server", other, "--year", "2001"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  r = Kbladmin({"copy", "--from-server", other, "--year", "2001", "--to", DirFile("Back.mdb")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(FileContents(DirFile("Back.mdb")), FileContents(file));
  // `WITH (FORCE)` ends any sessions still connected, so the drop cannot fail on them.
  admin->Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(second));
}

// Each case leaves its target as it was: the exit status, what the message says, and that check.
TEST_F(KbladminTest, RefusalsAndFailuresLeaveTheTargetAsItWas) {
  const QString file = MakeYearFile("Kbl2000.mdb");
  // `ServerName` returns text of the form "… on …". The part after " on " is the socket folder and
  // port, which the password case expects after `dbName`.
  const QString where = pg::ServerName(base).section(QStringLiteral(" on "), 1);  // the socket folder and port
  // Each case has optional setup in `before`, expected status and message parts, and an optional
  // check in `after` that the target is as it was.
  struct Case {
    const char* name;
    std::function<void()> before;
    QStringList args;
    int code;
    QStringList says;
    std::function<void()> after;
  };
  QByteArray existing;
  const QString other = DirFile("Other.mdb");
  const std::vector<Case> cases = {
      {"the source file does not exist", {}, {"copy", "--from", DirFile("None.mdb"), "--to-server", server}, 3,
       {"there is no year's file " + DirFile("None.mdb")}, [&] { EXPECT_EQ(State(), pg::SchemaState::Missing); }},
      {"the server has no such year", {}, {"copy", "--from-server", server, "--year", "1999", "--to", other}, 3,
       {"holds no year's data in the schema kbl1999"}, [&] { EXPECT_FALSE(QFile::exists(other)); }},
      {"the server cannot be reached",
       {},
       {"copy", "--from", file, "--to-server", "host=/nonexistent/kbl port=5432 dbname=year user=kbltest password=Secret-1"},
       4,
       {"(3044)", "Cannot reach the server 'year on /nonexistent/kbl (port 5432)'",
        "nothing was copied to kbl2000 in year on /nonexistent/kbl (port 5432)"},
       {}},
      {"the password is refused", {}, {"copy", "--from", file, "--to-server", server + " password=Secret-1"}, 4,
       {"(3029)", dbName + " on " + where}, [&] { EXPECT_EQ(State(), pg::SchemaState::Missing); }},
      {"the schema is another program's",
       [&] {
         // Creates a schema named like a year's but holding another table with one row. The copy
         // must refuse it and leave that table and row untouched.
         pg::Connection c(server);
         c.Run("CREATE SCHEMA kbl2000");
         c.Run("CREATE TABLE kbl2000.ledger (id integer)");
         c.Run("INSERT INTO kbl2000.ledger VALUES (7)");
       },
       {"copy", "--from", file, "--to-server", server}, 4, {"(3049)", "not one of Korbela's"},
       [&] {
         EXPECT_EQ(State(), pg::SchemaState::Foreign);
         EXPECT_EQ(Count("SELECT count(*) FROM pg_tables WHERE schemaname = 'kbl2000'"), 1);
         EXPECT_EQ(Count("SELECT id FROM kbl2000.ledger"), 7);
       }},
      {"the server's year already holds data",
       [&] { ASSERT_EQ(Kbladmin({"copy", "--from", file, "--to-server", server}).code, 0); },
       {"copy", "--from", file, "--to-server", server}, 4, {"already holds the year's data"},
       [&] {
         // Still 2 companies and 3 vehicles from the first copy, so the refused second copy added
         // nothing.
         EXPECT_EQ(Count("SELECT count(*) FROM kbl2000.\"Company\""), 2);
         EXPECT_EQ(Count("SELECT count(*) FROM kbl2000.\"Vehicle\""), 3);
       }},
      {"the target file exists",
       [&] {
         QFile f(other);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("not to be touched");
         f.close();
         // Puts the year on the server first, so the failure comes only from the existing target
         // file.
         ASSERT_EQ(Kbladmin({"copy", "--from", file, "--to-server", server}).code, 0);
       },
       {"copy", "--from-server", server, "--to", other}, 4, {"already exists"},
       [&] {
         QFile f(other);
         ASSERT_TRUE(f.open(QIODevice::ReadOnly));
         EXPECT_EQ(f.readAll(), "not to be touched");
       }},
      {"a server text too long for the file's field",
       [&] {
         ASSERT_EQ(Kbladmin({"copy", "--from", file, "--to-server", server}).code, 0);
         pg::Connection c(server);
         // Widening the column lets the server store a 60-character description. Copying it back
         // to a file must then fail and leave the fresh folder empty.
         c.Run("ALTER TABLE kbl2000.\"Vehicle\" ALTER COLUMN \"Description\" TYPE varchar(100)");
         c.Run("UPDATE kbl2000.\"Vehicle\" SET \"Description\" = repeat('x', 60) WHERE \"VehicleNumber\" = 3");
       },
       {"copy", "--from-server", server, "--to", DirFile("fresh/Kbl2000.mdb")}, 4,
       {"(3163)", "nothing was copied to " + DirFile("fresh/Kbl2000.mdb")},
       [&] { EXPECT_EQ(QDir(DirFile("fresh")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList()); }},
      {"a file text the server cannot hold, in the last table",
       [&] { MakeYearFile("Nul.mdb", 0, QStringLiteral("Sedan") + QChar(0) + QStringLiteral("cut")); },
       {"copy", "--from", DirFile("Nul.mdb"), "--to-server", server}, 4, {"(3421)"},
       [&] { EXPECT_EQ(State(), pg::SchemaState::Missing); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case starts from a freshly created database, no Other.mdb and an empty fresh folder,
    // so no case depends on what an earlier one left.
    admin->Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    admin->Run(QStringLiteral("CREATE DATABASE %1").arg(dbName));
    QFile::remove(other);
    QDir(DirFile("fresh")).removeRecursively();
    QDir().mkpath(DirFile("fresh"));
    if (k.before) k.before();
    const ProgramRun r = Kbladmin(k.args);
    EXPECT_EQ(r.code, k.code) << r.err.toStdString();
    for (const QString& s : k.says) EXPECT_TRUE(r.err.contains(s)) << s.toStdString() << " in " << r.err.toStdString();
    // Every case passes a password in some form, and none may appear in a message.
    EXPECT_FALSE(r.err.contains("Secret")) << r.err.toStdString();
    if (k.after) k.after();
  }
}

// Needs no server. Each malformed command line must give status 2, end with the help hint, and
// print nothing on standard output, while `--help` and `--version` answer on standard output with
// status 0.
TEST(KbladminUsage, BadUsageIsStatusTwoAndHelpAndVersionAnswer) {
  const std::vector<QStringList> bad = {
      {},
      {"copy"},
      {"move", "--from", "a.mdb", "--to", "b.mdb"},
      {"copy", "--from", "a.mdb"},
      {"copy", "--from", "a.mdb", "--from-server", "host=/tmp", "--to", "b.mdb"},
      {"copy", "--from", "a.mdb", "--to", "b.mdb", "--year", "20x0"},
      {"copy", "--from", "a.mdb", "--to", "b.mdb", "--bogus"},
      {"copy", "--from", "a.mdb", "--to"},
      {"copy", "extra", "--from", "a.mdb", "--to", "b.mdb"},
  };
  for (const QStringList& args : bad) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ProgramRun r = Kbladmin(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.endsWith("Run kbladmin --help for the options.\n")) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
  }
  ProgramRun r = Kbladmin({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.startsWith("Usage: kbladmin copy (--from FILE | --from-server CONNINFO)")) << r.out.toStdString();
  r = Kbladmin({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.startsWith("kbladmin (Korbela) ")) << r.out.toStdString();
}

}  // namespace
}  // namespace kbl::test
