// The record selection of a report run (SelectRecords) for a company of 5,000 employees and 10,000
// vehicles, in a file that holds 60 more companies, against SQLite doing the equivalent work on the
// same file:
//   SelectRecords:          the work table rebuilt, the report records read into the report set.
//   SelectRecordsCombined:  the same with "Combine vehicles where possible" (no raw counterpart:
//                           the combining is the program's own work).
//   SqliteLibrary:          in this process, on an open connection: the private work table dropped and
//                           created, INSERT ... SELECT of the company's vehicles, the join read row by
//                           row, each column by its type.
//   Sqlite3Command:         the same statements through /usr/bin/sqlite3 (its start included), which
//                           prints every record (to /dev/null); command_cpu_ms is its processor time.
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true and compare min / median / max
// (CPU time is the steadier measure on a busy machine).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <random>
#include <vector>
#include <stdexcept>

#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/schema.h"

extern char** environ;

namespace kbl {
namespace {

// Every case reports min and max of its repetitions beside the mean and median.
void Spread(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

constexpr int kEmployees = 5000;
constexpr int kVehicles = 10000;
constexpr int kOtherCompanies = 60;

struct Files {
  QTemporaryDir dir;
  QString file;
  long company = 0;
  QString createSql;  // the work table as the program creates it
  QString script;     // the raw statements, for the sqlite3 command
  QString insertSql, joinSql;
};

void Exec(sqlite3* db, const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m);
  }
}

// A company's employees and vehicles, written straight into the file.
void Fill(sqlite3* db, std::mt19937& rng, long company, int employees, int vehicles) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  sqlite3_stmt* emp = nullptr;
  sqlite3_stmt* veh = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO Employee (CompanyNumber, CurrentVehicleNumber, Name, FileNumber, Prov, Salesperson, "
                     "PayPeriods, UseOptionalCalc, MultipleVehicle, Department) VALUES (?,0,?,?,?,?,26,?,0,?)",
                     -1, &emp, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO Vehicle (CompanyNumber, EmployeeNumber, Description, SerialNumber, DateAvailable, "
                     "DateReturned, Leased, CostType, Cost, PST, GST, DaysAvailableCur, DaysAvailablePlan, TotalKmCur, "
                     "TotalKmPlan, PersonalKmCur, PersonalKmPlan, SBCReimbCur, SBCReimbPlan, OpCostReimbCur, "
                     "OpCostReimbPlan, ActualCostCur, ActualCostPlan) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &veh, nullptr);
  static const char* const kProvs[] = {"ON", "QC", "BC", "AB", "NS", "MB"};
  static const char* const kDepts[] = {"SALES", "SHOP", "OFFICE", "PARTS", "FLEET"};
  const double jan1 = DayNumber(QDate(2000, 1, 1));
  for (int e = 0; e < employees; ++e) {
    const QByteArray name = QStringLiteral("Employee %1 %2").arg(pick(0, 99999), 5, 10, QChar('0')).arg(e).toUtf8();
    const QByteArray file = QByteArray::number(100000 + e);
    sqlite3_bind_int64(emp, 1, company);
    sqlite3_bind_text(emp, 2, name.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(emp, 3, file.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(emp, 4, kProvs[pick(0, 5)], -1, SQLITE_STATIC);
    sqlite3_bind_int(emp, 5, pick(0, 9) == 0 ? -1 : 0);
    sqlite3_bind_int(emp, 6, pick(0, 4) == 0 ? -1 : 0);
    sqlite3_bind_text(emp, 7, kDepts[pick(0, 4)], -1, SQLITE_STATIC);
    sqlite3_step(emp);
    sqlite3_reset(emp);
    const sqlite3_int64 number = sqlite3_last_insert_rowid(db);
    // Vehicles spread evenly: every employee gets vehicles / employees of them.
    for (int v = 0; v < vehicles / employees; ++v) {
      const bool leased = pick(0, 2) == 0;
      const int from = pick(0, 400) - 30;
      const bool returned = pick(0, 3) == 0;
      const int days = std::max(0, std::min(366, 366 - std::max(0, from)));
      int i = 1;
      sqlite3_bind_int64(veh, i++, company);
      sqlite3_bind_int64(veh, i++, number);
      sqlite3_bind_text(veh, i++, leased ? "Leased car" : "Company car", -1, SQLITE_STATIC);
      sqlite3_bind_text(veh, i++, "1FTSW21P34ED12345", -1, SQLITE_STATIC);
      sqlite3_bind_double(veh, i++, jan1 + from);
      if (returned) sqlite3_bind_double(veh, i++, jan1 + from + pick(30, 500));
      else sqlite3_bind_null(veh, i++);
      sqlite3_bind_int(veh, i++, leased ? -1 : 0);
      sqlite3_bind_text(veh, i++, leased ? (pick(0, 1) ? "M" : "P") : "C", -1, SQLITE_STATIC);
      sqlite3_bind_double(veh, i++, leased ? pick(300, 1200) : pick(15000, 70000));
      sqlite3_bind_double(veh, i++, pick(0, 3000));
      sqlite3_bind_double(veh, i++, pick(0, 3000));
      sqlite3_bind_int(veh, i++, days);
      sqlite3_bind_int(veh, i++, returned ? 0 : 365);
      for (int k = 0; k < 2; ++k) sqlite3_bind_int(veh, i++, pick(5000, 60000));
      for (int k = 0; k < 2; ++k) sqlite3_bind_int(veh, i++, pick(0, 20000));
      for (int k = 0; k < 6; ++k) sqlite3_bind_double(veh, i++, pick(0, 3) == 0 ? pick(0, 2000) : 0);
      sqlite3_step(veh);
      sqlite3_reset(veh);
    }
  }
  sqlite3_finalize(emp);
  sqlite3_finalize(veh);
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
      throw std::runtime_error("unexpected dialog: " + r.title.toStdString() + ": " + r.text.toStdString());
    });
    ProvSetup();
    SetConstants();
    x->file = DbFileName();
    // The tables as the program makes them.
    OpenDatabase();
    CloseDatabase();

    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(x->file).constData(), &db);
    Exec(db, "BEGIN");
    std::mt19937 rng(2000);
    sqlite3_stmt* co = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Company (Name1, Prov, PayPeriods, AveCostCurr) VALUES (?, 'ON', 26, 30000)", -1, &co,
                       nullptr);
    for (int c = 0; c <= kOtherCompanies; ++c) {
      const QByteArray name = QStringLiteral("Company %1").arg(c, 3, 10, QChar('0')).toUtf8();
      sqlite3_bind_text(co, 1, name.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_step(co);
      sqlite3_reset(co);
      const long number = static_cast<long>(sqlite3_last_insert_rowid(db));
      if (c == kOtherCompanies / 2) {
        x->company = number;
        Fill(db, rng, number, kEmployees, kVehicles);
      } else {
        Fill(db, rng, number, 40, 80);
      }
    }
    sqlite3_finalize(co);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    SaveSetting(kAppTitle, "CurrentCompany", "Number", QString::number(x->company));

    // The raw statements: the work table as the program creates it, the copy, the join.
    {
      // The work table's statement as the program writes it (a stored copy made and read back).
      gDatabase = kbl::OpenDatabase(x->file, false);
      TblSetup("CVehicle");
      CloseDatabase();
      sqlite3* raw = nullptr;
      sqlite3_open(QFile::encodeName(x->file).constData(), &raw);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_schema WHERE name='CVehicle'", -1, &st, nullptr);
      if (sqlite3_step(st) == SQLITE_ROW)
        x->createSql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
      Exec(raw, "DROP TABLE CVehicle");
      sqlite3_close(raw);
      x->createSql.replace("CREATE TABLE", "CREATE TEMP TABLE");
    }
    const QString n = QString::number(x->company);
    x->insertSql = "INSERT INTO CVehicle SELECT * FROM Vehicle WHERE CompanyNumber=" + n +
                   " AND EmployeeNumber IN (SELECT EmployeeNumber FROM Employee WHERE CompanyNumber=" + n + ")";
    x->joinSql = "SELECT Employee.*, CVehicle.* FROM Employee INNER JOIN CVehicle ON Employee.EmployeeNumber = "
                 "CVehicle.EmployeeNumber WHERE Employee.CompanyNumber=" + n +
                 " AND CVehicle.DaysAvailableCur > 0 ORDER BY Employee.Name,Employee.EmployeeNumber";
    x->script = d + "/select.sql";
    QFile s(x->script);
    s.open(QIODevice::WriteOnly);
    s.write(("DROP TABLE IF EXISTS temp.CVehicle;\n" + x->createSql + ";\n" + x->insertSql + ";\n" + x->joinSql + ";\n")
                .toUtf8());
    return x;
  }();
  return *f;
}

void BM_SelectRecords(benchmark::State& state, bool combined) {
  Setup();
  OpenDatabase();
  ReportChoices c;
  c.combined = combined;
  long rows = 0;
  for (auto _ : state) {
    RecordsetPtr rs = SelectRecords(c);
    if (!rs) state.SkipWithError("no records");
    rows = rs ? rs->RecordCount() : 0;
  }
  state.counters["records"] = static_cast<double>(rows);
  CloseDatabase();
}
BENCHMARK_CAPTURE(BM_SelectRecords, Plain, false)->Apply(Spread);
BENCHMARK_CAPTURE(BM_SelectRecords, Combined, true)->Apply(Spread);

// The work table alone, for where the time goes.
void BM_CreateCV(benchmark::State& state) {
  Setup();
  OpenDatabase();
  for (auto _ : state) CreateCV(ReportChoices());
  CloseDatabase();
}
BENCHMARK(BM_CreateCV)->Apply(Spread);

void BM_SqliteLibrary(benchmark::State& state) {
  Files& f = Setup();
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(f.file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  long rows = 0;
  for (auto _ : state) {
    Exec(db, "DROP TABLE IF EXISTS temp.CVehicle");
    Exec(db, f.createSql);
    Exec(db, f.insertSql);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, f.joinSql.toUtf8().constData(), -1, &st, nullptr);
    rows = 0;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, i)); break;
          case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(st, i)); break;
          default: break;
        }
      }
    }
    sqlite3_finalize(st);
  }
  state.counters["records"] = static_cast<double>(rows);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteLibrary)->Apply(Spread);

void BM_Sqlite3Command(benchmark::State& state) {
  Files& f = Setup();
  double cpu = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const QByteArray in = QFile::encodeName(f.script);
    posix_spawn_file_actions_addopen(&fa, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray file = QFile::encodeName(f.file);
    char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), const_cast<char*>(file.constData()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv, environ) != 0) throw std::runtime_error("no sqlite3 command");
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sqlite3 failed");
    cpu += use.ru_utime.tv_sec * 1e3 + use.ru_utime.tv_usec / 1e3 + use.ru_stime.tv_sec * 1e3 + use.ru_stime.tv_usec / 1e3;
  }
  // The command's own processor time (the CPU column shows only this process's).
  state.counters["command_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Sqlite3Command)->Apply(Spread);

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
