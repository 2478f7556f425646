// The year database (2,000 companies, about 45,000 employees, 84,000 vehicles) against plain SQLite
// doing the same work on the same file:
//   Open*:    start-up opening of a current file: structure check of the three tables, the company
//             set by name, the remembered company, its employees by name and the first employee's
//             vehicles latest first.
//   Rebuild*: the rebuild of a Vehicle table whose structure is one field short.
// The *Sqlite3Command cases run /usr/bin/sqlite3 with the equivalent statements (its process start
// included, as a user would run it); the *SqliteLibrary cases run the same statements in-process
// through the SQLite library, for reference.
// The *VsPlain cases time the program and its limit in the same iterations and give the ratios
// (min/median/max) beside the limit:
//   MoveAndFields:         a move and the 14 fields the Employee window reads, against a plain
//                          statement reading the same columns of the same record (a record is read
//                          when it becomes current, so the plain loop reads it by rowid too); limit 2x.
//                          The scan_* counters compare with one plain statement stepping through them.
//   OpenVehicleRecordset:  the current employee's vehicles, against a plain query of them; limit 2x
//                          (20 openings a sample).
//   Open10x:               opening a file of 20,000 companies against opening the 2,000; limit 2x.
//   RebuildVehicle:        the rebuild against the same statements on a plain connection; limit 1.2x
//                          (wall clock; cpu_* the CPU time).
//   CopyStatement:         the rebuild's INSERT ... SELECT alone on the engine's connection and on a
//                          plain one in this process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <stdexcept>

#include "shell/dialogs.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/engine.h"
#include "store/schema.h"
#include "ratio.h"
#include "yearfile.h"

extern char** environ;

namespace kbl {
namespace {

constexpr long kCompanies = 2000;
constexpr long kVehicles = 84000;

struct Files {
  QTemporaryDir dir;
  QString current;      // a current file
  QString shortBase;    // the same with Vehicle one field short (kept as the pristine copy)
  QString work;         // Kbl2000.mdb in the program folder
  QString openScript;   // the sqlite3 statements of the opening
  QString rebuildScript;
  QString currentCompany;
  QString tenTimes;     // 20,000 companies: ten copies of current side by side
};

QString Query1(const QString& file, const QString& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
  QString out;
  if (sqlite3_step(st) == SQLITE_ROW) out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

void WriteText(const QString& path, const QString& text) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text.toUtf8());
}

void CopyOver(const QString& from, const QString& to) {
  QFile::remove(to);
  if (!QFile::copy(from, to)) throw std::runtime_error("copy failed");
}

Files& Setup() {
  static Files* f = [] {
    auto* x = new Files;
    const QString d = x->dir.path();
    SetProgramDir(d);
    SetSettingsFolder(d + "/settings");
    SetupFileNames();
    SetupTableNames();
    SetDialogBackend([](const DialogRequest& r) -> DialogAnswer {
      throw std::runtime_error("unexpected dialog: " + r.text.toStdString());
    });
    x->current = d + "/current.mdb";
    x->shortBase = d + "/short.mdb";
    x->work = d + "/Kbl2000.mdb";
    const auto counts = bench::WriteYearFile(x->current, kCompanies, kVehicles);
    std::fprintf(stderr, "year file: %ld companies, %ld employees, %ld vehicles\n", counts.companies,
                 counts.employees, counts.vehicles);
    // The indexes the structure check keeps, as every opening after the first finds them.
    {
      gDatabase = kbl::OpenDatabase(x->current, false);
      TblSetupAll();
      CloseDatabase();
    }
    // A company in the middle of the list is the remembered one.
    x->currentCompany = Query1(x->current, "SELECT CompanyNumber FROM Company ORDER BY Name1 LIMIT 1 OFFSET 1000");
    SaveSetting(kAppTitle, "CurrentCompany", "Number", x->currentCompany);
    const QString firstEmployee = Query1(
        x->current, "SELECT EmployeeNumber FROM Employee WHERE CompanyNumber = " + x->currentCompany + " ORDER BY Name");
    WriteText(x->dir.path() + "/open.sql",
              "PRAGMA journal_mode=DELETE;\n"
              "PRAGMA table_info(\"Company\");\nPRAGMA table_info(\"Employee\");\nPRAGMA table_info(\"Vehicle\");\n"
              "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name;\n"
              "SELECT rowid FROM Company ORDER BY Name1;\n"
              "SELECT rowid FROM Company WHERE CompanyNumber=" + x->currentCompany + ";\n"
              "SELECT * FROM Company WHERE rowid=" + x->currentCompany + ";\n"
              "SELECT rowid FROM Employee WHERE CompanyNumber = " + x->currentCompany + " ORDER BY Name;\n"
              "SELECT * FROM Employee WHERE rowid=" + firstEmployee + ";\n"
              "SELECT rowid FROM Vehicle WHERE CompanyNumber = " + x->currentCompany + " AND EmployeeNumber = " +
                  firstEmployee + " ORDER BY DateAvailable DESC, Description;\n");
    x->openScript = x->dir.path() + "/open.sql";

    // The short file: Vehicle without its last field, as last release wrote it.
    CopyOver(x->current, x->shortBase);
    {
      DatabasePtr db = kbl::OpenDatabase(x->shortBase, true);
      db->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
      db->Execute("VACUUM");
      db->Close();
    }
    // The same rebuild as sqlite3 statements: the table as the program creates it, the copy by name,
    // the swap, in one transaction.
    QString create = Query1(x->current, "SELECT sql FROM sqlite_schema WHERE name='Vehicle'");
    create.replace("CREATE TABLE \"Vehicle\"", "CREATE TABLE \"TEMP\"");
    QStringList cols;
    {
      DatabasePtr db = kbl::OpenDatabase(x->shortBase, false);
      for (const FieldDef& fd : db->TableDefItem("Vehicle").Fields) cols << "\"" + fd.Name + "\"";
      db->Close();
    }
    WriteText(x->dir.path() + "/rebuild.sql",
              "PRAGMA journal_mode=DELETE;\nBEGIN;\n" + create + ";\nINSERT INTO TEMP (" + cols.join(",") +
                  ") SELECT " + cols.join(",") + " FROM Vehicle;\nDROP TABLE Vehicle;\n"
                  "ALTER TABLE TEMP RENAME TO Vehicle;\n"
                  "CREATE INDEX kbl_vehicle_companynumber_employeenumber ON Vehicle (CompanyNumber,EmployeeNumber);\n"
                  "COMMIT;\n");
    x->rebuildScript = x->dir.path() + "/rebuild.sql";
    return x;
  }();
  return *f;
}

// Runs the sqlite3 command on a file with a script as its input, output discarded.
void RunSqlite3(const QString& file, const QString& script) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const QByteArray in = QFile::encodeName(script);
  posix_spawn_file_actions_addopen(&fa, 0, in.constData(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const QByteArray f = QFile::encodeName(file);
  char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), const_cast<char*>(f.constData()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv, environ) != 0) throw std::runtime_error("no sqlite3 command");
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed");
}

// The same statements through the library in this process (all rows read, as the command does).
void RunLibrary(const QString& file, const QString& script) {
  QFile s(script);
  s.open(QIODevice::ReadOnly);
  const QByteArray sql = s.readAll();
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const char* tail = sql.constData();
  while (tail && *tail) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &st, &tail) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    if (!st) break;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) benchmark::DoNotOptimize(sqlite3_column_text(st, i));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

void BM_OpenDatabase(benchmark::State& state) {
  Files& f = Setup();
  CopyOver(f.current, f.work);
  for (auto _ : state) {
    OpenDatabase();
    if (!rsCompany || rsCompany->Value("CompanyNumber").toString() != f.currentCompany)
      state.SkipWithError("not on the remembered company");
    benchmark::DoNotOptimize(rsVehicle->RecordCount());
    CloseDatabase();
  }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSqlite3Command(benchmark::State& state) {
  Files& f = Setup();
  CopyOver(f.current, f.work);
  for (auto _ : state) RunSqlite3(f.work, f.openScript);
}
BENCHMARK(BM_OpenSqlite3Command)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSqliteLibrary(benchmark::State& state) {
  Files& f = Setup();
  CopyOver(f.current, f.work);
  for (auto _ : state) RunLibrary(f.work, f.openScript);
}
BENCHMARK(BM_OpenSqliteLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildVehicle(benchmark::State& state) {
  Files& f = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    CopyOver(f.shortBase, f.work);
    state.ResumeTiming();
    gDatabase = kbl::OpenDatabase(f.work, false);
    TblSetup("Vehicle");
    CloseDatabase();
  }
  DatabasePtr db = kbl::OpenDatabase(f.work, false);
  if (db->TableDefItem("Vehicle").FieldCount() != 24 || db->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount() != kVehicles)
    state.SkipWithError("rebuild incomplete");
  db->Close();
}
BENCHMARK(BM_RebuildVehicle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildSqlite3Command(benchmark::State& state) {
  Files& f = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    CopyOver(f.shortBase, f.work);
    state.ResumeTiming();
    RunSqlite3(f.work, f.rebuildScript);
  }
}
BENCHMARK(BM_RebuildSqlite3Command)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildSqliteLibrary(benchmark::State& state) {
  Files& f = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    CopyOver(f.shortBase, f.work);
    state.ResumeTiming();
    RunLibrary(f.work, f.rebuildScript);
  }
}
BENCHMARK(BM_RebuildSqliteLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Against plain SQLite, in the same run

// A plain connection to a file, for the limits.
struct Plain {
  sqlite3* db = nullptr;
  explicit Plain(const QString& file) {
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  }
  ~Plain() { sqlite3_close(db); }
  sqlite3_stmt* Prepare(const QString& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  std::vector<int64_t> Keys(const QString& sql) const {
    std::vector<int64_t> keys;
    sqlite3_stmt* st = Prepare(sql);
    while (sqlite3_step(st) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return keys;
  }
};

// Reads every column of the row as plain SQLite gives it.
inline void ReadRow(sqlite3_stmt* st) {
  const int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, i)); break;
      case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, i)); break;
      case SQLITE_TEXT:
        benchmark::DoNotOptimize(sqlite3_column_text(st, i));
        benchmark::DoNotOptimize(sqlite3_column_bytes(st, i));
        break;
      default: break;
    }
  }
}

// The company with the most employees.
QString LargestCompany(const QString& file) {
  return Query1(file, "SELECT CompanyNumber FROM Employee GROUP BY CompanyNumber ORDER BY count(*) DESC LIMIT 1");
}

const char* const kEmployeeFields[] = {"FileNumber", "Name", "PayPeriods", "Department", "Prov", "Salesperson",
                                       "UseOptionalCalc", "MultipleVehicle", "PayPeriodsToDateCur",
                                       "PayPeriodsToDatePlan", "TBIncludedCur", "TBIncludedQCur", "TBIncludedPlan",
                                       "TBIncludedQPlan"};

void BM_MoveAndFieldsVsPlain(benchmark::State& state) {
  Files& f = Setup();
  CopyOver(f.current, f.work);
  const QString company = LargestCompany(f.work);
  const QString sql = "SELECT * FROM Employee WHERE CompanyNumber = " + company + " ORDER BY Name";
  DatabasePtr db = kbl::OpenDatabase(f.work, false);
  RecordsetPtr rs = db->OpenRecordset(sql, dbOpenDynaset, dbSeeChanges);
  QStringList names;
  for (const char* n : kEmployeeFields) names << QString::fromLatin1(n);
  Plain plain(f.work);
  const std::vector<int64_t> keys = plain.Keys("SELECT rowid FROM Employee WHERE CompanyNumber = " + company + " ORDER BY Name");
  sqlite3_stmt* row = plain.Prepare("SELECT " + names.join(',') + " FROM Employee WHERE rowid=?");
  const long moves = rs->RecordCount();
  if (moves != static_cast<long>(keys.size())) state.SkipWithError("not the same employees");
  bench::Ratio ratio(2.0);
  for (auto _ : state) {
    ratio.Run(
        [&] {
          for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext())
            for (const QString& n : names) benchmark::DoNotOptimize(rs->Value(n));
        },
        [&] {
          for (int64_t k : keys) {
            sqlite3_reset(row);
            sqlite3_bind_int64(row, 1, k);
            if (sqlite3_step(row) == SQLITE_ROW) ReadRow(row);
          }
          sqlite3_reset(row);
        });
  }
  ratio.Report(state, static_cast<double>(moves));
  state.counters["moves"] = static_cast<double>(moves);
  // Beside it, one plain statement stepping through the same records (no record read afresh when it
  // becomes current): what the fastest plain reading costs.
  {
    sqlite3_stmt* scan = plain.Prepare("SELECT " + names.join(',') + " FROM Employee WHERE CompanyNumber = " + company +
                                       " ORDER BY Name");
    bench::Ratio vsScan(2.0);
    for (int i = 0; i < 50; ++i)
      vsScan.Run(
          [&] {
            for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext())
              for (const QString& n : names) benchmark::DoNotOptimize(rs->Value(n));
          },
          [&] {
            sqlite3_reset(scan);
            while (sqlite3_step(scan) == SQLITE_ROW) ReadRow(scan);
            sqlite3_reset(scan);
          });
    benchmark::State& s = state;
    std::map<std::string, benchmark::Counter> kept = s.counters;
    vsScan.Report(s, static_cast<double>(moves));
    for (const char* k : {"ratio_min", "ratio_median", "ratio_max", "plain_us"}) kept[std::string("scan_") + k] = s.counters[k];
    s.counters = kept;
    state.SetLabel(kept["ratio_median"].value <= 2.0 ? "within limit" : "OVER LIMIT");
    sqlite3_finalize(scan);
  }
  sqlite3_finalize(row);
  rs->Close();
  db->Close();
}
BENCHMARK(BM_MoveAndFieldsVsPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenVehicleRecordsetVsPlain(benchmark::State& state) {
  Files& f = Setup();
  CopyOver(f.current, f.work);
  // An employee with three vehicles, in the remembered company.
  const QString employee = Query1(f.work, "SELECT EmployeeNumber FROM Vehicle WHERE CompanyNumber = " + f.currentCompany +
                                              " GROUP BY EmployeeNumber ORDER BY count(*) DESC, EmployeeNumber LIMIT 1");
  gDatabase = kbl::OpenDatabase(f.work, false);
  rsCompany = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Company ORDER BY Name1"), dbOpenDynaset, dbSeeChanges);
  rsCompany->FindFirst("CompanyNumber=" + f.currentCompany);
  rsEmployee = gDatabase->OpenRecordset("SELECT * FROM Employee WHERE CompanyNumber = " + f.currentCompany + " ORDER BY Name",
                                        dbOpenDynaset, dbSeeChanges);
  rsEmployee->FindFirst("EmployeeNumber=" + employee);
  Plain plain(f.work);
  const QString sql = "SELECT * FROM Vehicle WHERE CompanyNumber = " + f.currentCompany + " AND EmployeeNumber = " +
                      employee + " ORDER BY DateAvailable DESC, Description";
  long rows = 0;
  auto plainQuery = [&] {
    sqlite3_stmt* st = plain.Prepare(sql);
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ReadRow(st);
      ++rows;
    }
    sqlite3_finalize(st);
  };
  // Once each before timing: the first opening prepares the statements the engine keeps and describes
  // the table's columns, which every later opening reuses.
  OpenVehicleRecordset();
  plainQuery();
  // Each sample is 20 openings on each side: one opening takes some 30 microseconds, about what an
  // interrupt or a page fault adds to either side now and then, which made single ones swing from
  // 0.06x to 19x around a steady median.
  constexpr int kBatch = 20;
  bench::Ratio ratio(2.0);
  for (auto _ : state)
    ratio.Run(
        [&] {
          for (int i = 0; i < kBatch; ++i) OpenVehicleRecordset();
        },
        [&] {
          for (int i = 0; i < kBatch; ++i) plainQuery();
        });
  if (!rsVehicle || rsVehicle->RecordCount() != rows || rows == 0) state.SkipWithError("not the same vehicles");
  ratio.Report(state, kBatch);
  state.counters["vehicles"] = static_cast<double>(rows);
  CloseDatabase();
}
BENCHMARK(BM_OpenVehicleRecordsetVsPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Two program folders, one with the 2,000-company file and one with the 20,000-company file.
struct OpenFolders {
  QString one, ten;
};

OpenFolders& TenTimes() {
  static OpenFolders* o = [] {
    Files& f = Setup();
    auto* x = new OpenFolders;
    x->one = f.dir.path() + "/one";
    x->ten = f.dir.path() + "/ten";
    QDir().mkpath(x->one);
    QDir().mkpath(x->ten);
    CopyOver(f.current, x->one + "/Kbl2000.mdb");
    bench::ScaleYearFile(f.current, x->ten + "/Kbl2000.mdb", 10);
    // The first opening makes the indexes; the ones measured find them.
    for (const QString& d : {x->one, x->ten}) {
      SetProgramDir(d);
      SetupFileNames();
      OpenDatabase();
      CloseDatabase();
    }
    return x;
  }();
  return *o;
}

void BM_Open10xVs1x(benchmark::State& state) {
  OpenFolders& o = TenTimes();
  Files& f = Setup();
  auto open = [&](const QString& dir) {
    SetProgramDir(dir);
    SetupFileNames();
    OpenDatabase();
    if (!rsCompany || rsCompany->Value("CompanyNumber").toString() != f.currentCompany)
      state.SkipWithError("not on the remembered company");
    benchmark::DoNotOptimize(rsVehicle->RecordCount());
    CloseDatabase();
  };
  bench::Ratio ratio(2.0);
  for (auto _ : state) ratio.Run([&] { open(o.ten); }, [&] { open(o.one); });
  ratio.Report(state);
  state.counters["companies_10x"] = Query1(o.ten + "/Kbl2000.mdb", "SELECT count(*) FROM Company").toDouble();
  SetProgramDir(f.dir.path());
  SetupFileNames();
}
BENCHMARK(BM_Open10xVs1x)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_RebuildVehicleVsPlain(benchmark::State& state) {
  Files& f = Setup();
  // Wall clock against the limit (the journal's writes count); CPU time beside it.
  bench::Ratio wall(1.2, bench::Ratio::Wall), cpu(1.2);
  for (auto _ : state) {
    double ours[2] = {0, 0}, plain[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      CopyOver(f.shortBase, f.work);
      const bool oursNow = (turn == 0) == (wall.Count() % 2 == 0);
      double* out = oursNow ? ours : plain;
      const double w0 = bench::Ratio::Now(bench::Ratio::Wall), c0 = bench::Ratio::Now(bench::Ratio::Cpu);
      if (oursNow) {
        gDatabase = kbl::OpenDatabase(f.work, false);
        TblSetup("Vehicle");
        CloseDatabase();
      } else {
        RunLibrary(f.work, f.rebuildScript);
      }
      out[0] = bench::Ratio::Now(bench::Ratio::Wall) - w0;
      out[1] = bench::Ratio::Now(bench::Ratio::Cpu) - c0;
    }
    wall.Add(ours[0], plain[0]);
    cpu.Add(ours[1], plain[1]);
  }
  DatabasePtr db = kbl::OpenDatabase(f.work, false);
  if (db->TableDefItem("Vehicle").FieldCount() != 24 || db->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount() != kVehicles)
    state.SkipWithError("rebuild incomplete");
  db->Close();
  cpu.Report(state);
  for (const char* k : {"ratio_min", "ratio_median", "ratio_max", "ours_us", "plain_us"})
    state.counters[std::string("cpu_") + k] = state.counters[k];
  wall.Report(state);
}
BENCHMARK(BM_RebuildVehicleVsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

// The rebuild's copy alone, INSERT INTO TEMP SELECT ... FROM Vehicle inside a transaction, on the
// engine's connection and on a plain one in this process (CPU time; rolled back each time).
void BM_CopyStatementEngineVsPlain(benchmark::State& state) {
  Files& f = Setup();
  CopyOver(f.shortBase, f.work);
  QString create = Query1(f.work, "SELECT sql FROM sqlite_schema WHERE name='Vehicle'");
  create.replace("CREATE TABLE \"Vehicle\"", "CREATE TABLE \"TEMP\"");
  QFile script(f.rebuildScript);
  script.open(QIODevice::ReadOnly);
  QString insert;
  for (const QString& line : QString::fromUtf8(script.readAll()).split('\n'))
    if (line.startsWith("INSERT")) insert = line;
  TableDef temp;
  {
    DatabasePtr full = kbl::OpenDatabase(f.current, false);
    temp = full->TableDefItem("Vehicle");
    full->Close();
  }
  temp.Name = "TEMP";
  DatabasePtr db = kbl::OpenDatabase(f.work, false);
  Plain plain(f.work);
  bench::Ratio ratio(1.2);
  for (auto _ : state) {
    ratio.Run(
        [&] {
          db->BeginTrans();
          db->AppendTableDef(temp);
          db->Execute("INSERT INTO TEMP SELECT * FROM Vehicle");
          db->Rollback();
        },
        [&] {
          sqlite3_exec(plain.db, "BEGIN", nullptr, nullptr, nullptr);
          sqlite3_exec(plain.db, create.toUtf8().constData(), nullptr, nullptr, nullptr);
          sqlite3_exec(plain.db, insert.toUtf8().constData(), nullptr, nullptr, nullptr);
          sqlite3_exec(plain.db, "ROLLBACK", nullptr, nullptr, nullptr);
        });
  }
  ratio.Report(state);
  db->Close();
}
BENCHMARK(BM_CopyStatementEngineVsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
