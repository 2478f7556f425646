// The year's data on a PostgreSQL server, against a plain libpq client running the same statements
// (what psql would send, prepared once and bound) in the same run, on the same data, in turns:
//   OpenYear:     OpenServerDatabase, the structure check of the tables (TblSetupAll) and the company
//                 list by name with its first company read; the plain client connects, reads the
//                 schema's mark, takes the use lock, reads the tables' columns from the catalog, keeps
//                 the three indexes and reads the same keys and the same first company.
//   Walk:         every employee of the large company by name, each read as it becomes current (the
//                 fields the Employee window shows) with its vehicles opened and listed (the fields of
//                 the window's vehicle list); the plain client runs the same key and record statements.
//   Rebuild:      the structure check's rebuild of a Vehicle table one field short, against the same
//                 statements in one transaction.
//   Summary:      the summary report's record selection (the work table, the report set) and its
//                 figures (CalcTBVars for every record); the plain client makes the same temporary
//                 table, copies the same vehicles and reads every value of the same join.
//                 figures_ms is the figures' own share (the walk with CalcTBVars alone).
// Each case runs at two sizes (Arg 1: 100 small companies and one of 500 employees; Arg 10: ten
// times as many); us_per_unit (per company, employee, vehicle or record) shows whether it grows
// linearly. Limit 1.5x; wall clock (the server's work is in its own process).
//
// The benchmark uses the server of KBL_TEST_SERVER, else starts a private cluster with
// scripts/pg-cluster (and stops it at the end); without server binaries it says so and runs nothing.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "ratio.h"
#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/pgschema.h"
#include "store/schema.h"

namespace kbl {
namespace {

// The limit every case's Ratio is built with; each case's label and ratio counters are judged
// against this multiple of the plain client's time.
constexpr double kLimit = 1.5;
// Passed to CreateServerDatabase, OpenServerDatabase, the lock keys and the table statements,
// while the plain client's SET search_path spells the same name literally, so both must change
// together.
const QString kSchema = QStringLiteral("kbl2000");

// A function-local static, so Cluster::Start and every benchmark share one connection string; it
// stays empty until Start sets it, and MakeYear appends a dbname to it for each year.
QString& ServerInfo() {
  static QString info;  // the cluster's maintenance database
  return info;
}

// A plain libpq connection: statements prepared once per text, values bound as text.
class Plain {
 public:
  // Throws with the server's message when the connection fails; the empty notice processor keeps
  // notices, such as those of the IF EXISTS and IF NOT EXISTS statements below, off the output.
  explicit Plain(const QString& info) {
    c_ = PQconnectdb(info.toUtf8().constData());
    if (PQstatus(c_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c_));
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
  }
  ~Plain() { PQfinish(c_); }
  // Copying is deleted because both copies would PQfinish the same connection.
  Plain(const Plain&) = delete;
  Plain& operator=(const Plain&) = delete;

  // Runs a statement of no parameters once.
  void Run(const QString& sql) { Check(PQexec(c_, sql.toUtf8().constData()), sql); }
  // Runs a prepared statement with text parameters; the result is the caller's to PQclear.
  PGresult* Exec(const QString& sql, const std::vector<QByteArray>& params = {}) {
    // Statements are keyed by their exact SQL text: a text seen before reuses its prepared
    // statement, so only the parameters may vary between calls.
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      // Names count up with the map's size: the third distinct text is prepared as "s2".
      const std::string name = "s" + std::to_string(prepared_.size());
      // The parameter count comes from this first call and the types are left for the server to
      // infer, which is why some texts cast with ::int4.
      Check(PQprepare(c_, name.c_str(), sql.toUtf8().constData(), static_cast<int>(params.size()), nullptr), sql);
      it = prepared_.emplace(sql, name).first;
    }
    // The pointers point into the caller's QByteArrays, which outlive the call.
    std::vector<const char*> values;
    for (const QByteArray& p : params) values.push_back(p.constData());
    // Null lengths and formats with a final 0 mean every parameter is sent, and every value
    // returned, as text.
    PGresult* r = PQexecPrepared(c_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    // On failure the result is cleared before throwing, so the caller only ever owns a successful
    // result.
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      const std::string m = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(m + " in " + sql.toStdString());
    }
    return r;
  }
  // Copies the first column of every row with its length, so the values outlive the result cleared
  // below; no rows give an empty vector.
  std::vector<QByteArray> Column(const QString& sql, const std::vector<QByteArray>& params = {}) {
    PGresult* r = Exec(sql, params);
    std::vector<QByteArray> out;
    out.reserve(static_cast<size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0), PQgetlength(r, i, 0));
    PQclear(r);
    return out;
  }

 private:
  // The message is read before PQclear frees the result; Run's results are cleared whether they
  // succeeded or not.
  void Check(PGresult* r, const QString& sql) {
    const ExecStatusType st = PQresultStatus(r);
    const std::string m = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw std::runtime_error(m + " in " + sql.toStdString());
  }
  PGconn* c_ = nullptr;
  // Prepared statements belong to one session, so a new Plain, as OpenYear builds on each run,
  // prepares everything again.
  std::map<QString, std::string> prepared_;
};

// Reads the columns of a row as a program would take them: numbers parsed, texts copied.
void ReadColumns(PGresult* r, int row, const std::vector<int>& cols) {
  for (int c : cols) {
    // Null values are skipped entirely, neither parsed nor copied.
    if (PQgetisnull(r, row, c)) continue;
    const char* v = PQgetvalue(r, row, c);
    const Oid type = PQftype(r, c);
    // Columns whose type id is one of these two are copied into a QString; every other column is
    // parsed with strtod whatever its type, only to feed DoNotOptimize.
    if (type == 1043 || type == 25) benchmark::DoNotOptimize(QString::fromUtf8(v, PQgetlength(r, row, c)));
    else benchmark::DoNotOptimize(std::strtod(v, nullptr));
  }
}
std::vector<int> Columns(PGresult* r, const std::vector<const char*>& names) {
  std::vector<int> out;
  // Names are wrapped in double quotes because PQfnumber folds unquoted names to lower case and
  // the tables' columns are mixed case.
  for (const char* n : names) out.push_back(PQfnumber(r, (QByteArray("\"") + n + "\"").constData()));
  return out;
}
// Every column index from 0 to PQnfields - 1, for the summary join whose rows are read whole.
std::vector<int> AllColumns(PGresult* r) {
  std::vector<int> out;
  for (int c = 0; c < PQnfields(r); ++c) out.push_back(c);
  return out;
}

// One year's data at a size: scale x 100 companies of 10 employees, and one of scale x 500 employees;
// two vehicles per employee.
struct Year {
  int scale = 0;
  QString info;
  // The CompanyNumber of the company named Fleet, which receives scale x 500 employees.
  long big = 0;
  // Counts are read back from the server after the load: at Arg 1 there are 101 companies, 500
  // employees in the large one and (1000 + 500) x 2 = 3000 vehicles.
  long companies = 0;
  long bigEmployees = 0;
  long vehicles = 0;
};

// Throws std::out_of_range when the query returns no row, through at(0).
long Number(Plain& p, const QString& sql) { return p.Column(sql).at(0).toLong(); }

Year MakeYear(int scale) {
  Year y;
  y.scale = scale;
  // One database per scale, kblbench1 or kblbench10, built on the maintenance connection.
  const QString db = QStringLiteral("kblbench%1").arg(scale);
  {
    // The admin connection lives only inside these braces; DROP ... WITH (FORCE) removes a
    // database left by an earlier run even while sessions are still connected to it.
    Plain admin(ServerInfo());
    admin.Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
    admin.Run(QStringLiteral("CREATE DATABASE %1").arg(db));
  }
  y.info = ServerInfo() + QStringLiteral(" dbname=") + db;
  // The program itself creates the schema and tables, so the plain client loads and later queries
  // exactly the program's structure; the database is closed again before the plain load.
  gDatabase = CreateServerDatabase(y.info, kSchema);
  TblSetupAll();
  CloseDatabase();

  Plain p(y.info);
  p.Run(QStringLiteral("SET search_path TO kbl2000"));
  // All inserts run in one transaction and become visible together at the COMMIT below.
  p.Run(QStringLiteral("BEGIN"));
  p.Run(QStringLiteral("INSERT INTO \"Company\" (\"Name1\", \"Name2\", \"Prov\", \"PayPeriods\", \"AveCostCurr\") "
                       "SELECT 'Company ' || lpad(((g * 7919) % 100000)::text, 5, '0') || ' ' || g, 'Head Office', 'ON', 26, 25000 "
                       "FROM generate_series(1, %1) g").arg(100 * scale));
  // The large company is inserted alone so RETURNING hands back its key.
  y.big = Number(p, QStringLiteral("INSERT INTO \"Company\" (\"Name1\", \"Name2\", \"Prov\", \"PayPeriods\", \"AveCostCurr\") "
                                   "VALUES ('Fleet', 'Head Office', 'ON', 26, 25000) RETURNING \"CompanyNumber\""));
  // %1 is the employees per company, %2 the comparison and %3 the large company's number; g % 10 +
  // 1 is used because SQL arrays start at 1.
  const QString employees = QStringLiteral(
      "INSERT INTO \"Employee\" (\"CompanyNumber\", \"Name\", \"FileNumber\", \"Prov\", \"Department\", \"PayPeriods\", "
      "\"PayPeriodsToDateCur\", \"TBIncludedCur\", \"Salesperson\") "
      "SELECT c.\"CompanyNumber\", 'Employee ' || lpad(((g * 7919) % 100000)::text, 5, '0') || ' ' || g, 'F' || g, "
      "(ARRAY['ON','QC','ON','BC','NS','ON','AB','ON','MB','ON'])[g % 10 + 1], 'D' || (g % 7), 26, g % 27, g % 13 * 250, "
      "CASE WHEN g % 9 = 0 THEN -1 ELSE 0 END FROM \"Company\" c, generate_series(1, %1) g WHERE c.\"CompanyNumber\" %2 %3");
  // Every other company gets 10 employees; the next line gives the large one 500 x scale.
  p.Run(employees.arg(10).arg(QStringLiteral("<>")).arg(y.big));
  p.Run(employees.arg(500 * scale).arg(QStringLiteral("=")).arg(y.big));
  // Two vehicles per employee, with v = EmployeeNumber x 2 + k so their values differ;
  // DateAvailable ranges from 30 days before the 2000 day number to 369 after it, and v = 100
  // lands 70 days after it.
  p.Run(QStringLiteral(
      "INSERT INTO \"Vehicle\" (\"CompanyNumber\", \"EmployeeNumber\", \"Description\", \"SerialNumber\", \"DateAvailable\", "
      "\"Leased\", \"CostType\", \"Cost\", \"GST\", \"PST\", \"DaysAvailableCur\", \"DaysAvailablePlan\", \"TotalKmCur\", "
      "\"PersonalKmCur\", \"SBCReimbCur\", \"OpCostReimbCur\", \"ActualCostCur\") "
      "SELECT e.\"CompanyNumber\", e.\"EmployeeNumber\", 'Vehicle ' || v, '1FTSW21P34ED12345', %1 + v % 400 - 30, "
      "CASE WHEN v % 3 = 0 THEN -1 ELSE 0 END, CASE WHEN v % 3 = 0 THEN 'M' ELSE 'C' END, "
      "CASE WHEN v % 3 = 0 THEN 300 + v % 900 ELSE 15000 + v % 60000 END, v % 2000, v % 1500, "
      "CASE WHEN v % 5 = 0 THEN 200 ELSE 366 END, 365, 20000 + v % 30000, 5000 + v % 15000, "
      "CASE WHEN v % 4 = 0 THEN 500 ELSE 0 END, CASE WHEN v % 6 = 0 THEN 300 ELSE 0 END, CASE WHEN v % 5 = 0 THEN 4000 ELSE 0 END "
      "FROM \"Employee\" e CROSS JOIN generate_series(0, 1) k CROSS JOIN LATERAL (SELECT e.\"EmployeeNumber\" * 2 + k AS v) x "
      "ORDER BY e.\"EmployeeNumber\", k").arg(DayNumber(QDate(2000, 1, 1))));
  p.Run(QStringLiteral("COMMIT"));
  // Gives the planner statistics on the freshly loaded tables before any timed statement runs.
  p.Run(QStringLiteral("ANALYZE"));
  y.companies = Number(p, QStringLiteral("SELECT count(*) FROM \"Company\""));
  y.bigEmployees = Number(p, QStringLiteral("SELECT count(*) FROM \"Employee\" WHERE \"CompanyNumber\" = %1").arg(y.big));
  y.vehicles = Number(p, QStringLiteral("SELECT count(*) FROM \"Vehicle\""));
  return y;
}

// Each scale's year is built once per process and shared by every case with that Arg, so the cases
// see one another's changes; references into the std::map stay valid as it grows.
Year& YearAt(int scale) {
  static std::map<int, Year> years;
  auto it = years.find(scale);
  if (it == years.end()) it = years.emplace(scale, MakeYear(scale)).first;
  return it->second;
}

// The year open as at start-up, positioned on the large company.
void OpenOn(const Year& y) {
  // Closes whatever an earlier case left open before opening the year as the program does at
  // start-up.
  CloseDatabase();
  gDatabase = OpenServerDatabase(y.info, kSchema, false);
  TblSetupAll();
  gCompanySQL = QStringLiteral("SELECT * FROM Company ORDER BY Name1");
  rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
  // Leaves the company recordset on the large company, as the Walk and Summary cases need.
  rsCompany->FindFirst(QStringLiteral("CompanyNumber=%1").arg(y.big));
}

// The client's own processor time of each side (the rest of the wall time is the server's work and
// the waits between them).
struct ClientCpu {
  double ours = 0, plain = 0;
  // Counts only calls of ours: Ratio::Run runs both sides once, so both totals are divided by the
  // same count.
  int runs = 0;
  template <class F>
  auto Ours(F&& f) {
    // The wrapper copies the callable and keeps this, so it must not outlive the ClientCpu it adds
    // to.
    return [this, f] { ours += Cpu(f); ++runs; };
  }
  template <class F>
  auto Plain(F&& f) {
    return [this, f] { plain += Cpu(f); };
  }
  template <class F>
  static double Cpu(F& f) {
    // Uses the process's processor clock, which leaves out the server's work, since it runs in
    // another process.
    const double t0 = bench::Ratio::Now(bench::Ratio::Cpu);
    f();
    return bench::Ratio::Now(bench::Ratio::Cpu) - t0;
  }
};

void Finish(benchmark::State& state, bench::Ratio& ratio, double units, const ClientCpu& cpu = {}) {
  ratio.Report(state, units);
  // us_per_unit is the per-unit time of ours from the report: a value that stays close from Arg 1
  // to Arg 10 means the cost grows linearly.
  state.counters["us_per_unit"] = state.counters["ours_us"];
  state.counters["units"] = units;
  // Only cases that wrapped their sides in a ClientCpu get the processor counters; Rebuild passes
  // the empty default and gets none.
  if (cpu.runs > 0) {
    state.counters["cpu_ours_ms"] = cpu.ours / cpu.runs * 1e3;
    state.counters["cpu_plain_ms"] = cpu.plain / cpu.runs * 1e3;
  }
}

// ---------------------------------------------------------------------------------------------

const char* const kEmployeeFields[] = {"FileNumber", "Name", "PayPeriods", "Department", "Prov", "Salesperson",
                                       "UseOptionalCalc", "MultipleVehicle", "PayPeriodsToDateCur",
                                       "PayPeriodsToDatePlan", "TBIncludedCur", "TBIncludedQCur", "TBIncludedPlan",
                                       "TBIncludedQPlan"};
// The vehicle list's fields; the plain side of Walk repeats these names, and kEmployeeFields',
// inline, so a change must be made in both places.
const char* const kListFields[] = {"Description", "DateAvailable", "DateReturned", "VehicleNumber"};

void BM_OpenYearVsPlain(benchmark::State& state) {
  Year& y = YearAt(static_cast<int>(state.range(0)));
  // Starts with nothing open, because each run of ours opens its own database and closes it again.
  CloseDatabase();
  const pg::LockKey use = pg::KeyFor(kSchema, QStringLiteral("use"));
  bench::Ratio ratio(kLimit, bench::Ratio::Wall);
  ClientCpu cpu;
  for (auto _ : state) {
    ratio.Run(
        cpu.Ours([&] {
          // The whole open is timed on every run: connecting, checking the structure, listing the
          // companies and reading the first name.
          gDatabase = OpenServerDatabase(y.info, kSchema, false);
          TblSetupAll();
          rsCompany = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Company ORDER BY Name1"), dbOpenDynaset, dbSeeChanges);
          rsCompany->MoveFirst();
          benchmark::DoNotOptimize(rsCompany->Value(QStringLiteral("Name1")));
          CloseDatabase();
        }),
        cpu.Plain([&] {
          // A new connection every run, so connecting and preparing are paid on the plain side as
          // well.
          Plain p(y.info);
          PQclear(p.Exec(QStringLiteral("SELECT obj_description(n.oid, 'pg_namespace') FROM pg_namespace n WHERE n.nspname = $1"),
                         {kSchema.toUtf8()}));
          p.Run(QStringLiteral("SET search_path TO kbl2000"));
          // A session-level shared lock, released when p closes at the end of this lambda.
          PQclear(p.Exec(QStringLiteral("SELECT pg_try_advisory_lock_shared($1::int4, $2::int4)"),
                         {QByteArray::number(use.space), QByteArray::number(use.id)}));
          PQclear(p.Exec(QStringLiteral(
              "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity FROM pg_attribute a "
              "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
              "WHERE n.nspname = $1 AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, a.attnum"),
              {kSchema.toUtf8()}));
          // After the first run the indexes already exist, so these statements cost only a round
          // trip.
          p.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS kbl_company_name1 ON \"Company\" (\"Name1\")"));
          p.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS kbl_employee_companynumber ON \"Employee\" (\"CompanyNumber\")"));
          p.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS kbl_vehicle_companynumber_employeenumber ON \"Vehicle\" "
                               "(\"CompanyNumber\", \"EmployeeNumber\")"));
          // Throws via at(0) if the year has no company.
          const std::vector<QByteArray> keys =
              p.Column(QStringLiteral("SELECT \"CompanyNumber\" FROM \"Company\" ORDER BY lower(\"Name1\") NULLS FIRST"));
          PGresult* first = p.Exec(QStringLiteral("SELECT * FROM \"Company\" WHERE \"CompanyNumber\" = $1"), {keys.at(0)});
          ReadColumns(first, 0, Columns(first, {"Name1"}));
          PQclear(first);
        }));
  }
  // Costs are counted per company: 101 at Arg 1, 1001 at Arg 10.
  Finish(state, ratio, static_cast<double>(y.companies), cpu);
}
BENCHMARK(BM_OpenYearVsPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_WalkVsPlain(benchmark::State& state) {
  Year& y = YearAt(static_cast<int>(state.range(0)));
  OpenOn(y);
  Plain p(y.info);
  p.Run(QStringLiteral("SET search_path TO kbl2000"));
  const QByteArray company = QByteArray::number(static_cast<qlonglong>(y.big));
  QStringList names;
  for (const char* n : kEmployeeFields) names << QString::fromLatin1(n);
  // Reset on every run of ours, so the counter reports the vehicles of one walk, 1000 at Arg 1.
  long vehicles = 0;
  bench::Ratio ratio(kLimit, bench::Ratio::Wall);
  ClientCpu cpu;
  for (auto _ : state) {
    ratio.Run(
        cpu.Ours([&] {
          RecordsetPtr emp = gDatabase->OpenRecordset(
              QStringLiteral("SELECT * FROM Employee WHERE CompanyNumber = %1 ORDER BY Name").arg(y.big), dbOpenDynaset, dbSeeChanges);
          vehicles = 0;
          RecordsetPtr v;  // replaced by the next employee's, as the window's vehicles are
          for (emp->MoveFirst(); !emp->EOF_(); emp->MoveNext()) {
            for (const QString& n : names) benchmark::DoNotOptimize(emp->Value(n));
            // The numbers are written into the SQL text, so each employee's query is a different
            // statement for the program's database.
            v = gDatabase->OpenRecordset(
                QStringLiteral("SELECT * FROM Vehicle WHERE CompanyNumber = %1 AND EmployeeNumber = %2 ORDER BY DateAvailable DESC, Description")
                    .arg(y.big)
                    .arg(emp->Value(QStringLiteral("EmployeeNumber")).toLongLong()),
                dbOpenDynaset, dbSeeChanges);
            for (v->MoveFirst(); !v->EOF_(); v->MoveNext()) {
              for (const char* n : kListFields) benchmark::DoNotOptimize(v->Value(QLatin1String(n)));
              ++vehicles;
            }
          }
        }),
        cpu.Plain([&] {
          const std::vector<QByteArray> keys = p.Column(
              QStringLiteral("SELECT \"EmployeeNumber\" FROM \"Employee\" WHERE \"CompanyNumber\" = $1 ORDER BY lower(\"Name\") NULLS FIRST"),
              {company});
          for (const QByteArray& k : keys) {
            // The text is the same for every employee, so it is prepared once and only the bound
            // key changes.
            PGresult* e = p.Exec(QStringLiteral("SELECT * FROM \"Employee\" WHERE \"EmployeeNumber\" = $1"), {k});
            ReadColumns(e, 0, Columns(e, {"FileNumber", "Name", "PayPeriods", "Department", "Prov", "Salesperson",
                                          "UseOptionalCalc", "MultipleVehicle", "PayPeriodsToDateCur", "PayPeriodsToDatePlan",
                                          "TBIncludedCur", "TBIncludedQCur", "TBIncludedPlan", "TBIncludedQPlan"}));
            PQclear(e);
            const std::vector<QByteArray> vkeys = p.Column(
                QStringLiteral("SELECT \"VehicleNumber\" FROM \"Vehicle\" WHERE \"CompanyNumber\" = $1 AND \"EmployeeNumber\" = $2 "
                               "ORDER BY \"DateAvailable\" DESC NULLS LAST, lower(\"Description\") NULLS FIRST"),
                {company, k});
            for (const QByteArray& vk : vkeys) {
              PGresult* v = p.Exec(QStringLiteral("SELECT * FROM \"Vehicle\" WHERE \"VehicleNumber\" = $1"), {vk});
              ReadColumns(v, 0, Columns(v, {"Description", "DateAvailable", "DateReturned", "VehicleNumber"}));
              PQclear(v);
            }
          }
        }));
  }
  Finish(state, ratio, static_cast<double>(y.bigEmployees), cpu);
  state.counters["vehicles"] = static_cast<double>(vehicles);
  // Closes the year so the next case opens its own.
  CloseDatabase();
}
BENCHMARK(BM_WalkVsPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_RebuildVehicleVsPlain(benchmark::State& state) {
  Year& y = YearAt(static_cast<int>(state.range(0)));
  CloseDatabase();
  gDatabase = OpenServerDatabase(y.info, kSchema, false);
  Plain p(y.info);
  p.Run(QStringLiteral("SET search_path TO kbl2000"));
  // Fills gFldName and gFldCount with Vehicle's fields, which the TEMP definition and the kept
  // list are built from.
  TblStruct(QStringLiteral("Vehicle"));
  const QStringList create = pg::TableStatements(kSchema, TableDefFromFieldList(QStringLiteral("TEMP"), QStringLiteral("VehicleNumber")));
  QStringList kept;
  // Every field except the dropped ActualCostPlan, quoted, so the copy reads only columns that the
  // shortened table still has.
  for (int i = 0; i < gFldCount; ++i)
    if (gFldName[i] != QLatin1String("ActualCostPlan")) kept << QStringLiteral("\"%1\"").arg(gFldName[i]);
  const pg::LockKey turn = pg::KeyFor(kSchema, QStringLiteral("turn"));
  const pg::LockKey table = pg::KeyFor(kSchema, QStringLiteral("table:vehicle"));
  // Issued through the program's database and outside the timing, before each side runs.
  auto shorten = [&] { gDatabase->Execute(QStringLiteral("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan")); };
  bench::Ratio ratio(kLimit, bench::Ratio::Wall);
  for (auto _ : state) {
    // Pausing keeps the shortening and the check out of the benchmark's own time; ratio.Time
    // measures each side by itself.
    state.PauseTiming();
    shorten();
    state.ResumeTiming();
    const double ours = ratio.Time([&] {
      TblSetup(QStringLiteral("Vehicle"));
    });
    state.PauseTiming();
    // The check runs while timing is paused: a rebuilt table has 24 fields again.
    if (gDatabase->TableDefItem(QStringLiteral("Vehicle")).FieldCount() != 24) state.SkipWithError("not rebuilt");
    // Shortened again, so the plain side starts from the same one-field-short table.
    shorten();
    state.ResumeTiming();
    const double plain = ratio.Time([&] {
      // A session-level lock held until the explicit unlock at the end of this run.
      PQclear(p.Exec(QStringLiteral("SELECT pg_try_advisory_lock($1::int4, $2::int4)"),
                     {QByteArray::number(turn.space), QByteArray::number(turn.id)}));
      p.Run(QStringLiteral("BEGIN"));
      PQclear(p.Exec(QStringLiteral("SELECT count(*) FROM \"Vehicle\" WHERE \"VehicleNumber\" <= 0")));
      for (const QString& s : create) p.Run(s);
      // A transaction-level lock, released by the COMMIT below.
      PQclear(p.Exec(QStringLiteral("SELECT pg_try_advisory_xact_lock($1::int4, $2::int4)"),
                     {QByteArray::number(table.space), QByteArray::number(table.id)}));
      // OVERRIDING SYSTEM VALUE lets the identity column take the copied numbers, so every vehicle
      // keeps its VehicleNumber.
      p.Run(QStringLiteral("INSERT INTO \"TEMP\" (%1) OVERRIDING SYSTEM VALUE SELECT %1 FROM \"Vehicle\"").arg(kept.join(',')));
      p.Run(QStringLiteral("DROP TABLE \"Vehicle\""));
      p.Run(QStringLiteral("ALTER TABLE \"TEMP\" RENAME TO \"Vehicle\""));
      // Moves the sequence to the highest copied number: with 3000 vehicles the next insert gets
      // 3001 rather than a number already taken.
      PQclear(p.Exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('kbl2000.\"Vehicle\"', 'VehicleNumber'), "
                                    "(SELECT max(\"VehicleNumber\") FROM \"Vehicle\"))")));
      p.Run(QStringLiteral("COMMIT"));
      // Dropping the old table dropped its index, so it is created again after the commit.
      p.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS kbl_vehicle_companynumber_employeenumber ON \"Vehicle\" "
                           "(\"CompanyNumber\", \"EmployeeNumber\")"));
      PQclear(p.Exec(QStringLiteral("SELECT pg_advisory_unlock($1::int4, $2::int4)"),
                     {QByteArray::number(turn.space), QByteArray::number(turn.id)}));
    });
    ratio.Add(ours, plain);
  }
  // Costs are counted per vehicle: 3000 at Arg 1.
  Finish(state, ratio, static_cast<double>(y.vehicles));
  CloseDatabase();
}
BENCHMARK(BM_RebuildVehicleVsPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_SummaryVsPlain(benchmark::State& state) {
  Year& y = YearAt(static_cast<int>(state.range(0)));
  OpenOn(y);
  Plain p(y.info);
  p.Run(QStringLiteral("SET search_path TO kbl2000"));
  TblStruct(QStringLiteral("CVehicle"));
  // The work table's definition, built without a key field.
  TableDef work = TableDefFromFieldList(QStringLiteral("CVehicle"), QString());
  const QStringList create = pg::TableStatements(kSchema, work, true);
  QStringList cols;
  // Every work-table field, quoted, for the plain side's INSERT ... SELECT.
  for (int i = 0; i < gFldCount; ++i) cols << QStringLiteral("\"%1\"").arg(gFldName[i]);
  // The large company's number is written into the plain SQL as text rather than bound.
  const QString n = QString::number(y.big);
  long records = 0;
  double figures = 0;
  std::vector<double> figureTimes;
  // Keeps the last run's set alive after the loop so the figures can be timed on it alone.
  RecordsetPtr last;
  bench::Ratio ratio(kLimit, bench::Ratio::Wall);
  ClientCpu cpu;
  for (auto _ : state) {
    ratio.Run(
        cpu.Ours([&] {
          // Throws when the selection yields no set, ending the case.
          RecordsetPtr rs = SelectRecords(ReportChoices());
          if (!rs) throw std::runtime_error("no records");
          records = rs->RecordCount();
          Currency total;
          for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
            // TB is summed so the computation's result is used and cannot be optimised away.
            CalcTBVars(rs, true, true);
            total += TBVars.TB;
          }
          benchmark::DoNotOptimize(total);
          // Replacing last releases the previous run's set.
          last = rs;
        }),
        cpu.Plain([&] {
          // Drops the previous run's work table from the session's temporary schema, so the create
          // statements start clean each time.
          p.Run(QStringLiteral("DROP TABLE IF EXISTS pg_temp.\"CVehicle\""));
          for (const QString& s : create) p.Run(s);
          // %1 is the column list and %2 the company, both used twice: only the large company's
          // employees' vehicles are copied.
          p.Run(QStringLiteral("INSERT INTO \"CVehicle\" (%1) OVERRIDING SYSTEM VALUE SELECT %1 FROM \"Vehicle\" WHERE \"CompanyNumber\"=%2 "
                               "AND \"EmployeeNumber\" IN (SELECT \"Employee\".\"EmployeeNumber\" FROM \"Employee\" WHERE "
                               "\"Employee\".\"CompanyNumber\"=%2)").arg(cols.join(','), n));
          // In the generated data every vehicle has 200 or 366 current days, so the join returns
          // both vehicles of each employee: 1000 rows at Arg 1.
          PGresult* r = p.Exec(QStringLiteral(
              "SELECT \"Employee\".*, \"CVehicle\".* FROM \"Employee\" INNER JOIN \"CVehicle\" ON \"Employee\".\"EmployeeNumber\" = "
              "\"CVehicle\".\"EmployeeNumber\" WHERE \"Employee\".\"CompanyNumber\"=%1 AND \"CVehicle\".\"DaysAvailableCur\" > 0 "
              "ORDER BY lower(\"Employee\".\"Name\") NULLS FIRST,\"Employee\".\"EmployeeNumber\" NULLS FIRST").arg(n));
          const std::vector<int> all = AllColumns(r);
          for (int i = 0; i < PQntuples(r); ++i) ReadColumns(r, i, all);
          PQclear(r);
        }));
  }
  // Costs are counted per record of ours' set.
  Finish(state, ratio, static_cast<double>(records), cpu);
  // The figures' share of ours (the program's own work, which the plain client does not do): the walk
  // with CalcTBVars alone, over the set already read.
  for (int i = 0; last && i < 5; ++i)
    figureTimes.push_back(ratio.Time([&] {
      // Five timings outside the benchmark loop, taken after Finish so they do not enter the
      // ratio.
      for (last->MoveFirst(); !last->EOF_(); last->MoveNext()) CalcTBVars(last, true, true);
    }));
  std::sort(figureTimes.begin(), figureTimes.end());
  // The median: after sorting five times, index 5 / 2 = 2 is the third.
  if (!figureTimes.empty()) figures = figureTimes[figureTimes.size() / 2];
  state.counters["figures_ms"] = figures * 1e3;
  // Released before CloseDatabase, so the set does not outlive its database.
  last.reset();
  state.counters["records"] = static_cast<double>(records);
  CloseDatabase();
}
BENCHMARK(BM_SummaryVsPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// ---------------------------------------------------------------------------------------------

// The server: KBL_TEST_SERVER, else a private cluster of this run; empty without server binaries.
struct Cluster {
  // Set only when this run started the cluster, so the destructor never stops a server named by
  // KBL_TEST_SERVER.
  QString dir;
  ~Cluster() {
    // QProcess::execute waits for the stop script to finish.
    if (!dir.isEmpty()) QProcess::execute(QStringLiteral(KBL_PG_CLUSTER), {QStringLiteral("stop"), dir});
  }
  bool Start() {
    ServerInfo() = qEnvironmentVariable("KBL_TEST_SERVER");
    if (!ServerInfo().isEmpty()) return true;
    // The process id keeps concurrent runs in separate cluster folders.
    const QString folder = QStringLiteral("/tmp/kblpg-bench-%1").arg(getpid());
    QProcess start;
    start.start(QStringLiteral(KBL_PG_CLUSTER), {QStringLiteral("start"), folder});
    // Waits up to two minutes for the start script.
    start.waitForFinished(120000);
    if (start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
      std::fprintf(stderr, "%s", start.readAllStandardError().constData());
      return false;
    }
    dir = folder;
    // The script's trimmed standard output is taken as the connection string.
    ServerInfo() = QString::fromLocal8Bit(start.readAllStandardOutput()).trimmed();
    return true;
  }
};

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  using namespace kbl;
  // A core application only: nothing here builds widgets.
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  SetProgramDir(dir.path());
  SetSettingsFolder(dir.path());
  // The provinces file must be in the program folder before ProvSetup reads it.
  QFile::copy(QStringLiteral(KBL_DATA_DIR "/PROV2000.ini"), dir.filePath(QStringLiteral("PROV2000.ini")));
  SetupFileNames();
  SetupTableNames();
  // Any dialog throws instead of waiting for an answer, so no benchmark can stall on a question.
  SetDialogBackend([](const DialogRequest& r) -> DialogAnswer {
    throw std::runtime_error("unexpected dialog: " + r.title.toStdString() + ": " + r.text.toStdString());
  });
  ProvSetup();
  SetConstants();
  benchmark::Initialize(&argc, argv);
  // Declared after app and dir, so it is destroyed first and stops its server while they still
  // exist.
  Cluster cluster;
  if (!cluster.Start()) {
    // A missing server is reported and the program still exits with 0.
    std::printf("No PostgreSQL server (KBL_TEST_SERVER not set, no server binaries): the server benchmarks did not run.\n");
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Closes what the last case left open before the cluster's destructor stops the server.
  CloseDatabase();
  return 0;
}
