// The DOS import of 1,000 companies, 5,000 employees and 10,000 vehicles with both years' details, against
// the SQLite library inserting the same rows into the same empty year file in one transaction.
//   Import:    ImportTables on the DOS folder (reading the six tables included).
//   RawInsert: prepared INSERTs of the same values through sqlite3, one transaction.
//   ImportVsRaw: both in turns each iteration; the ratios (CPU and wall) against the limit of 2.
// Afterwards one more import is checked row by row against the rows the import wrote before it was
// made faster (a digest of every stored value with its storage class): the speed may not change a value.
// KBL_IMPORT_DUMP=file writes that row dump, for a diff when the digest differs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "ratio.h"

#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/engine.h"
#include "store/schema.h"
#include "transfer/dosfolder.h"
#include "transfer/importdos.h"

namespace kbl {
namespace {

constexpr int kCompanies = 1000, kPerCompany = 5, kPerEmployee = 2;

QByteArray N(long v) { return QByteArray::number(static_cast<qlonglong>(v)); }

struct Data {
  QTemporaryDir dir;
  QString empty;  // an empty year file with the program's tables
  test::DosFolder dos;
  Data() {
    dos.dir = dir.filePath("KORBE");
    long e = 0, v = 0;
    for (int c = 1; c <= kCompanies; ++c) {
      dos.co.push_back({{N(c), "F" + N(c), "Company " + N(c), "Contact", "1 Main St", "", "Town", "F", "K1A 0A1", "N", "26"}});
      dos.cm.push_back({{N(c), "2000", "25000.00"}});
      dos.cm.push_back({{N(c), "2001", "27000.00"}});
      for (int i = 0; i < kPerCompany; ++i) {
        ++e;
        dos.emp.push_back({{N(e), N(c), "Employee " + N(e), "E" + N(e), i % 4 ? "F" : "G", "N", "26"}});
        dos.pl.push_back({{N(e), "2000", "10", "1000.00", "900.00"}});
        dos.pl.push_back({{N(e), "2001", "2", "200.00", "150.00"}});
        for (int k = 0; k < kPerEmployee; ++k) {
          ++v;
          dos.car.push_back({{N(v), N(e), "Vehicle " + N(v), "SN" + N(v), "990601", "", k ? "L" : "P", "28000.00",
                              "M", "2240.00", "1960.00"}});
          dos.an.push_back({{N(e), N(v), "2000", "R", "366", "40000", "12000", "0", "0", "0"}});
          dos.an.push_back({{N(e), N(v), "2001", "P", "365", "38000", "10000", "0", "0", "0"}});
        }
      }
    }
    dos.Write();
    dos.Touch("2000.DAT");
    dos.Touch("2001.DAT");
    empty = dir.filePath("empty.mdb");
    gDatabase = CreateDatabase(empty);
    TblSetupAll();
    CloseDatabase();
  }
  QString FreshCopy() const {
    const QString f = dir.filePath("Kbl2000.mdb");
    QFile::remove(f);
    QFile::copy(empty, f);
    return f;
  }
};

Data& Shared() {
  static Data d;
  return d;
}

void BM_Import(benchmark::State& state) {
  Data& d = Shared();
  ImportChoices c;
  c.directory = d.dos.dir;
  c.thisYear = c.nextYear = true;
  ImportHooks hooks;
  for (auto _ : state) {
    state.PauseTiming();
    gDatabase = kbl::OpenDatabase(d.FreshCopy(), false);
    state.ResumeTiming();
    ImportTables(c, hooks);
    state.PauseTiming();
    CloseDatabase();
    state.ResumeTiming();
  }
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// The same rows through prepared sqlite3 INSERTs in one transaction.
void RawInsert(const Data& d, const QByteArray& path) {
  const auto& dos = d.dos;
  sqlite3* db = nullptr;
  sqlite3_open(path.constData(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *co, *emp, *car;
  sqlite3_prepare_v2(db,
                     "INSERT INTO Company(FileNumber,Name1,Name2,Address1,Address2,City,Prov,Postal,Dealership,"
                     "PayPeriods,AveCostCurr,AveCostPlan,CurrentEmployeeNumber,PayPeriodsToDateCur,PayPeriodsToDatePlan)"
                     " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,0,0,0)",
                     -1, &co, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO Employee(CompanyNumber,Name,FileNumber,Prov,Salesperson,PayPeriods,UseOptionalCalc,"
                     "PayPeriodsToDateCur,TBIncludedCur,TBIncludedQCur,PayPeriodsToDatePlan,TBIncludedPlan,"
                     "TBIncludedQPlan,CurrentVehicleNumber,MultipleVehicle,Department) VALUES(?,?,?,?,?,?,-1,?,?,?,?,?,?,0,0,'')",
                     -1, &emp, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO Vehicle(CompanyNumber,EmployeeNumber,Description,SerialNumber,DateAvailable,"
                     "DateReturned,Leased,CostType,Cost,PST,GST,DaysAvailableCur,TotalKmCur,PersonalKmCur,SBCReimbCur,"
                     "OpCostReimbCur,ActualCostCur,DaysAvailablePlan,TotalKmPlan,PersonalKmPlan,SBCReimbPlan,"
                     "OpCostReimbPlan,ActualCostPlan) VALUES(?,?,?,?,36312,-657434,?,?,?,?,?,366,40000,12000,0,0,0,"
                     "365,38000,10000,0,0,0)",
                     -1, &car, nullptr);
  auto text = [](sqlite3_stmt* s, int i, const QByteArray& v) { sqlite3_bind_text(s, i, v.constData(), v.size(), SQLITE_TRANSIENT); };
  size_t e = 0, v = 0;
  for (size_t c = 0; c < dos.co.size(); ++c) {
    const auto& r = dos.co[c].values;
    for (int i = 0; i < 8; ++i) text(co, i + 1, i == 6 ? QByteArray("ON") : r[i + 1]);
    sqlite3_bind_int(co, 9, 0);
    sqlite3_bind_int(co, 10, 26);
    sqlite3_bind_double(co, 11, 25000);
    sqlite3_bind_double(co, 12, 27000);
    Check(sqlite3_step(co), db);
    sqlite3_reset(co);
    const sqlite3_int64 cn = sqlite3_last_insert_rowid(db);
    for (int k = 0; k < kPerCompany; ++k, ++e) {
      const auto& er = dos.emp[e].values;
      sqlite3_bind_int64(emp, 1, cn);
      text(emp, 2, er[2]);
      text(emp, 3, er[3]);
      text(emp, 4, er[4] == "G" ? QByteArray("QC") : QByteArray("ON"));
      sqlite3_bind_int(emp, 5, 0);
      sqlite3_bind_int(emp, 6, 26);
      sqlite3_bind_int(emp, 7, 10);
      sqlite3_bind_double(emp, 8, 1000);
      sqlite3_bind_double(emp, 9, 900);
      sqlite3_bind_int(emp, 10, 2);
      sqlite3_bind_double(emp, 11, 200);
      sqlite3_bind_double(emp, 12, 150);
      Check(sqlite3_step(emp), db);
      sqlite3_reset(emp);
      const sqlite3_int64 en = sqlite3_last_insert_rowid(db);
      for (int j = 0; j < kPerEmployee; ++j, ++v) {
        const auto& vr = dos.car[v].values;
        sqlite3_bind_int64(car, 1, cn);
        sqlite3_bind_int64(car, 2, en);
        text(car, 3, vr[2]);
        text(car, 4, vr[3]);
        sqlite3_bind_int(car, 5, vr[6] == "L" ? -1 : 0);
        text(car, 6, vr[6] == "L" ? vr[8] : QByteArray("C"));
        sqlite3_bind_double(car, 7, 28000);
        sqlite3_bind_double(car, 8, 2240);
        sqlite3_bind_double(car, 9, 1960);
        Check(sqlite3_step(car), db);
        sqlite3_reset(car);
      }
    }
  }
  for (sqlite3_stmt* s : {co, emp, car}) sqlite3_finalize(s);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

void BM_RawInsert(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    const QByteArray path = d.FreshCopy().toUtf8();
    state.ResumeTiming();
    RawInsert(d, path);
  }
}

// Ours and the limit in turns, each on a fresh copy of the empty file; the import's file is opened
// before and closed after its timing, as in BM_Import.
void BM_ImportVsRaw(benchmark::State& state) {
  Data& d = Shared();
  ImportChoices c;
  c.directory = d.dos.dir;
  c.thisYear = c.nextYear = true;
  ImportHooks hooks;
  bench::Ratio cpu(2.0, bench::Ratio::Cpu);
  std::vector<double> wallRatios;
  for (auto _ : state) {
    double ours[2] = {}, limit[2] = {};
    auto timed = [](double* out, auto&& f) {
      const double c0 = bench::Ratio::Now(bench::Ratio::Cpu), w0 = bench::Ratio::Now(bench::Ratio::Wall);
      f();
      out[0] = bench::Ratio::Now(bench::Ratio::Cpu) - c0;
      out[1] = bench::Ratio::Now(bench::Ratio::Wall) - w0;
    };
    auto import = [&] {
      gDatabase = kbl::OpenDatabase(d.FreshCopy(), false);
      timed(ours, [&] { ImportTables(c, hooks); });
      CloseDatabase();
    };
    auto raw = [&] {
      const QByteArray path = d.FreshCopy().toUtf8();
      timed(limit, [&] { RawInsert(d, path); });
    };
    if (cpu.Count() % 2 == 0) {
      import();
      raw();
    } else {
      raw();
      import();
    }
    cpu.Add(ours[0], limit[0]);
    wallRatios.push_back(ours[1] / limit[1]);
  }
  cpu.Report(state);
  // The wall clock's ratios beside the CPU's.
  std::sort(wallRatios.begin(), wallRatios.end());
  if (!wallRatios.empty()) {
    state.counters["wall_ratio_min"] = wallRatios.front();
    const size_t n = wallRatios.size();
    state.counters["wall_ratio_median"] = n % 2 ? wallRatios[n / 2] : (wallRatios[n / 2 - 1] + wallRatios[n / 2]) / 2;
    state.counters["wall_ratio_max"] = wallRatios.back();
  }
}

BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportVsRaw)->Unit(benchmark::kMillisecond)->Iterations(15);

// Every row of every table of the file, ordered by rowid, each value with its storage class; reals
// in hexadecimal so that no digit is lost.
QByteArray RowDump(const QString& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  QByteArray out;
  std::vector<QByteArray> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const QByteArray& t : tables) {
    out += "table " + t + "\n";
    sqlite3_prepare_v2(db, "SELECT rowid, * FROM \"" + t + "\" ORDER BY rowid", -1, &st, nullptr);
    if (!st) continue;  // a table without rowid: none of ours
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) {
        out += sqlite3_column_name(st, i);
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: out += "=i:" + QByteArray::number(static_cast<qlonglong>(sqlite3_column_int64(st, i))); break;
          case SQLITE_FLOAT: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%a", sqlite3_column_double(st, i));
            out += "=r:";
            out += buf;
            break;
          }
          case SQLITE_TEXT: out += "=t:" + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); break;
          case SQLITE_BLOB: out += "=b:" + QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)).toHex(); break;
          default: out += "=null";
        }
        out += i + 1 < n ? "|" : "\n";
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// The digest of the rows the import stored before it was made faster.
constexpr const char* kReferenceDigest = "4d3e38c776a6226feea6d7bf0bf037cd455050ff6f3aee875605108df9449f5f";

// One import checked against the reference; false when a value differs.
bool CheckImportedRows() {
  Data& d = Shared();
  ImportChoices c;
  c.directory = d.dos.dir;
  c.thisYear = c.nextYear = true;
  ImportHooks hooks;
  const QString file = d.FreshCopy();
  gDatabase = kbl::OpenDatabase(file, false);
  ImportTables(c, hooks);
  CloseDatabase();
  const QByteArray dump = RowDump(file);
  if (const QByteArray to = qgetenv("KBL_IMPORT_DUMP"); !to.isEmpty()) {
    QFile f(QString::fromLocal8Bit(to));
    if (f.open(QIODevice::WriteOnly)) f.write(dump);
  }
  const QByteArray digest = QCryptographicHash::hash(dump, QCryptographicHash::Sha256).toHex();
  const bool same = digest == kReferenceDigest;
  std::printf("Imported rows: %s (%lld bytes of rows, sha256 %s)\n", same ? "identical to the reference" : "DIFFER FROM THE REFERENCE",
              static_cast<long long>(dump.size()), digest.constData());
  return same;
}

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir settings;
  kbl::SetSettingsFolder(settings.path());
  kbl::SetDialogBackend([](const kbl::DialogRequest& r) { return kbl::DialogAnswer{r.defaultButton ? r.defaultButton : kbl::vbOK, {}}; });
  kbl::SetupTableNames();
  kbl::ProvSetup();
  kbl::SetConstants();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return kbl::CheckImportedRows() ? 0 : 1;
}
