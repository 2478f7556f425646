// The year database against the sqlite3 command doing the same work on the same file:
//   Open*:    start-up opening of a current file (2,000 companies, 75,000 vehicles): structure check
//             of the three tables, the company set by name, the remembered company, its employees by
//             name and the first employee's vehicles latest first.
//   Rebuild*: the rebuild of a Vehicle table of 75,000 records whose structure is one field short.
// The *Sqlite3Command cases run /usr/bin/sqlite3 with the equivalent statements (its process start
// included, as a user would run it); the *SqliteLibrary cases run the same statements in-process
// through the SQLite library, for reference.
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
#include <cstdlib>
#include <stdexcept>

#include "shell/dialogs.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/engine.h"
#include "store/schema.h"
#include "yearfile.h"

extern char** environ;

namespace kbl {
namespace {

constexpr long kCompanies = 2000;
constexpr long kVehicles = 75000;

struct Files {
  QTemporaryDir dir;
  QString current;      // a current file
  QString shortBase;    // the same with Vehicle one field short (kept as the pristine copy)
  QString work;         // Kbl2000.mdb in the program folder
  QString openScript;   // the sqlite3 statements of the opening
  QString rebuildScript;
  QString currentCompany;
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
    bench::WriteYearFile(x->current, kCompanies, kVehicles);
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
                  "ALTER TABLE TEMP RENAME TO Vehicle;\nCOMMIT;\n");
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

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
