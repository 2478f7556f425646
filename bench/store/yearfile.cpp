/*
 * Builds and enlarges year files for the benchmarks. WriteYearFile first draws every company's
 * size and every employee's vehicle count from a seeded xorshift generator. It then writes
 * Company, Employee and Vehicle rows through the program's recordset engine in one transaction,
 * giving each child row the number its parent was given on Update. AddLargeCompany and
 * ScaleYearFile open an existing file directly through sqlite3 and copy rows table by table with
 * INSERT … SELECT, shifting the key columns so that each copy points at its own copied parents.
 */
#include "yearfile.h"

#include <sqlite3.h>

#include <QDate>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "shell/kblw.h"
#include "store/engine.h"
#include "store/schema.h"

namespace kbl::bench {

namespace {

// A small fixed generator, so a file is the same on every machine.
struct Rng {
  uint64_t s;
  // The seed only touches the low 32 bits and the constant's high bits are nonzero, so the state
  // never starts at zero, which xorshift could never leave.
  explicit Rng(unsigned seed) : s(0x9E3779B97F4A7C15ull ^ seed) {}
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // n must be positive; the result lies in 0 to n-1.
  long Below(long n) { return static_cast<long>(Next() % static_cast<uint64_t>(n)); }
  // The top 53 bits divided by 2^53 give a double in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  bool Chance(double p) { return Unit() < p; }
  template <class T, size_t N>
  const T& Pick(const T (&a)[N]) { return a[Below(N)]; }
};

const char* const kLast[] = {"Tremblay", "Gagnon", "Roy", "Smith", "Brown", "Wilson", "MacDonald", "O'Neil",
                             "Côté", "Bouchard", "Lee", "Martin", "Taylor", "Campbell", "Anderson", "Pelletier"};
const char* const kFirst[] = {"Anne", "Marc", "Julie", "Robert", "Sylvie", "David", "Karen", "Luc", "Mary",
                              "Pierre", "Susan", "Jean-Guy", "Linda", "Paul", "Nathalie", "Peter"};
const char* const kCompanyWord[] = {"Northern", "Maple", "Atlantic", "Prairie", "Summit", "Lakeshore", "Pioneer",
                                    "Granite", "Harbour", "Cedar", "Royal", "Frontier"};
const char* const kCompanyKind[] = {"Motors", "Holdings", "Services", "Logistics", "Foods", "Consulting",
                                    "Construction", "Distributors", "Leasing", "Pharmacy"};
// ON appears three times and QC twice, so Pick gives ON with a chance of 3/13 and QC with 2/13.
const char* const kProv[] = {"ON", "ON", "ON", "BC", "AB", "MB", "SK", "NS", "NB", "NF", "PE", "QC", "QC"};
const char* const kCity[] = {"Toronto", "Ottawa", "Montréal", "Québec", "Vancouver", "Calgary", "Winnipeg",
                             "Regina", "Halifax", "Moncton", "St. John's", "Charlottetown"};
const char* const kCar[] = {"Ford Taurus", "Chevrolet Impala", "Honda Accord", "Toyota Camry", "Dodge Caravan",
                            "Buick Century", "Jeep Cherokee", "Volvo S70", "Pontiac Grand Am", "Ford F-150"};

QString Serial(Rng& r) {
  // 33 characters; sizeof counts the terminating NUL, hence the -1 in Serial.
  static const char kChars[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
  QString s;
  for (int i = 0; i < 17; ++i) s += QLatin1Char(kChars[r.Below(sizeof kChars - 1)]);
  return s;
}

}  // namespace

YearFileCounts WriteYearFile(const QString& path, long companies, long vehicles, unsigned seed) {
  // Every draw advances one stream, so adding, removing or reordering any draw below changes every
  // later value. The file is still the same for the same arguments.
  Rng r(seed);
  QFile::remove(path);
  SetupTableNames();
  // Employees per company: 1 to 200, most companies small.
  std::vector<long> staff(companies);
  long employees = 0;
  for (long& n : staff) {
    // u^9.6 with u in [0, 1) keeps sizes in 1 to 199 and skews them small. Any u below about 0.576
    // gives 199·u^9.6 < 1, so roughly 58% of companies have one employee. u = 0.9 gives 199·0.364
    // ≈ 72.4, so 73 employees.
    n = 1 + static_cast<long>(std::floor(199.0 * std::pow(r.Unit(), 9.6)));
    employees += n;
  }
  // Vehicles per employee: 1 to 3.
  std::vector<int> cars(employees, 1);
  if (vehicles <= 0) {
    for (int& c : cars) c = 1 + static_cast<int>(r.Below(3));
  } else {
    // The extra cars go one at a time to random employees below three. The clamp keeps extra
    // within the free places, so the loop ends. For 10 employees, 25 vehicles give 15 extra and a
    // total of 25, and 40 vehicles are clamped to 20 extra and a total of 30. Fewer vehicles than
    // employees still leaves one each.
    long extra = std::clamp<long>(vehicles - employees, 0, 2 * employees);
    while (extra > 0) {
      int& c = cars[r.Below(employees)];
      if (c < 3) {
        ++c;
        --extra;
      }
    }
  }

  // The new file is made the global database before TblSetupAll runs. The caller's database is put
  // back after Close.
  DatabasePtr saved = gDatabase;
  gDatabase = CreateDatabase(path);
  TblSetupAll();
  DatabasePtr db = gDatabase;
  db->BeginTrans();
  RecordsetPtr co = db->OpenRecordset(QStringLiteral("Company"));
  RecordsetPtr em = db->OpenRecordset(QStringLiteral("Employee"));
  RecordsetPtr ve = db->OpenRecordset(QStringLiteral("Vehicle"));
  YearFileCounts out;
  long employeeIndex = 0;
  for (long c = 0; c < companies; ++c) {
    const QString prov = QString::fromUtf8(r.Pick(kProv));
    const bool dealer = r.Chance(0.1);
    // The braced list deduces N = 5, so 26 pay periods come up twice as often as the others.
    const int periods = r.Pick({26, 24, 12, 52, 26});
    co->AddNew();
    // Zero-padded to six digits: the first company is C000001.
    co->SetValue(QStringLiteral("FileNumber"), QStringLiteral("C%1").arg(c + 1, 6, 10, QLatin1Char('0')));
    co->SetValue(QStringLiteral("Name1"), QString::fromUtf8(r.Pick(kCompanyWord)) + QLatin1Char(' ') +
                                             QString::fromUtf8(r.Pick(kCompanyKind)) + QStringLiteral(" No. ") +
                                             QString::number(c + 1));
    co->SetValue(QStringLiteral("Name2"), QStringLiteral("Division %1").arg(r.Below(9) + 1));
    co->SetValue(QStringLiteral("Address1"), QStringLiteral("%1 King Street").arg(r.Below(9000) + 10));
    co->SetValue(QStringLiteral("Address2"), QStringLiteral("Suite %1").arg(r.Below(900) + 100));
    co->SetValue(QStringLiteral("City"), QString::fromUtf8(r.Pick(kCity)));
    co->SetValue(QStringLiteral("Prov"), prov);
    co->SetValue(QStringLiteral("Postal"), QStringLiteral("K1A 0B%1").arg(r.Below(10)));
    co->SetValue(QStringLiteral("Dealership"), dealer);
    co->SetValue(QStringLiteral("AveCostCurr"), dealer ? 22000.0 + r.Below(15000) : 0.0);
    co->SetValue(QStringLiteral("AveCostPlan"), dealer ? 23000.0 + r.Below(15000) : 0.0);
    co->SetValue(QStringLiteral("PayPeriods"), periods);
    // Below(periods + 1) gives 0 to periods inclusive.
    co->SetValue(QStringLiteral("PayPeriodsToDateCur"), static_cast<int>(r.Below(periods + 1)));
    co->SetValue(QStringLiteral("PayPeriodsToDatePlan"), static_cast<int>(r.Below(periods + 1)));
    co->Update();
    // Moves the recordset onto the row just added, so Value reads the CompanyNumber stored for it
    // and the later Edit changes that row.
    co->SetBookmark(co->LastModified());
    const int companyNumber = co->Value(QStringLiteral("CompanyNumber")).toInt();
    ++out.companies;
    int lastEmployee = 0;
    // employeeIndex runs across all companies. It indexes cars and numbers the employee file
    // numbers, E0000001 onwards.
    for (long e = 0; e < staff[c]; ++e, ++employeeIndex) {
      // 85% of employees share their company's province; the rest draw one.
      const QString eprov = r.Chance(0.85) ? prov : QString::fromUtf8(r.Pick(kProv));
      em->AddNew();
      em->SetValue(QStringLiteral("CompanyNumber"), companyNumber);
      em->SetValue(QStringLiteral("Name"), QString::fromUtf8(r.Pick(kLast)) + QStringLiteral(", ") +
                                               QString::fromUtf8(r.Pick(kFirst)));
      em->SetValue(QStringLiteral("FileNumber"), QStringLiteral("E%1").arg(employeeIndex + 1, 7, 10, QLatin1Char('0')));
      em->SetValue(QStringLiteral("Prov"), eprov);
      em->SetValue(QStringLiteral("Salesperson"), dealer && r.Chance(0.5));
      em->SetValue(QStringLiteral("PayPeriods"), periods);
      em->SetValue(QStringLiteral("PayPeriodsToDateCur"), static_cast<int>(r.Below(periods + 1)));
      em->SetValue(QStringLiteral("TBIncludedCur"), r.Below(800000) / 100.0);
      // The Quebec amount is drawn only for QC employees, so this draw happens only for them.
      em->SetValue(QStringLiteral("TBIncludedQCur"), eprov == QLatin1String("QC") ? r.Below(800000) / 100.0 : 0.0);
      em->SetValue(QStringLiteral("PayPeriodsToDatePlan"), static_cast<int>(r.Below(periods + 1)));
      em->SetValue(QStringLiteral("TBIncludedPlan"), r.Below(800000) / 100.0);
      em->SetValue(QStringLiteral("TBIncludedQPlan"), eprov == QLatin1String("QC") ? r.Below(800000) / 100.0 : 0.0);
      em->SetValue(QStringLiteral("UseOptionalCalc"), r.Chance(0.3));
      // Only an employee with more than one car can be flagged, and half of those are.
      em->SetValue(QStringLiteral("MultipleVehicle"), cars[employeeIndex] > 1 && r.Chance(0.5));
      em->SetValue(QStringLiteral("Department"), QStringLiteral("D%1").arg(r.Below(40) + 1));
      em->Update();
      em->SetBookmark(em->LastModified());
      const int employeeNumber = em->Value(QStringLiteral("EmployeeNumber")).toInt();
      lastEmployee = employeeNumber;
      ++out.employees;
      int lastVehicle = 0;
      for (int v = 0; v < cars[employeeIndex]; ++v) {
        const bool leased = r.Chance(0.4);
        // 1998-01-01 plus 0 to 999 days.
        const QDate from = QDate(1998, 1, 1).addDays(r.Below(1000));
        const bool back = r.Chance(0.2);
        // Leased: 300.00 to 1199.99. Bought: 15000.00 to 54999.99, both in whole cents.
        const double cost = leased ? 300.0 + r.Below(90000) / 100.0 : 15000.0 + r.Below(4000000) / 100.0;
        ve->AddNew();
        ve->SetValue(QStringLiteral("CompanyNumber"), companyNumber);
        ve->SetValue(QStringLiteral("EmployeeNumber"), employeeNumber);
        ve->SetValue(QStringLiteral("Description"), QStringLiteral("%1 ").arg(1996 + r.Below(5)) + QString::fromUtf8(r.Pick(kCar)));
        ve->SetValue(QStringLiteral("SerialNumber"), Serial(r));
        ve->SetValue(QStringLiteral("DateAvailable"), from);
        // A returned vehicle comes back 200 to 699 days after it became available.
        ve->SetValue(QStringLiteral("DateReturned"), back ? QVariant(from.addDays(200 + r.Below(500))) : QVariant(QDate(100, 1, 1)));
        ve->SetValue(QStringLiteral("Leased"), leased);
        // Leased vehicles get M four times in five and P otherwise; bought ones always get C.
        ve->SetValue(QStringLiteral("CostType"), leased ? (r.Chance(0.8) ? QStringLiteral("M") : QStringLiteral("P")) : QStringLiteral("C"));
        ve->SetValue(QStringLiteral("Cost"), cost);
        // 8% and 7% of cost rounded to cents. A cost of 20000.50 gives PST 1600.04 and GST
        // 1400.04.
        ve->SetValue(QStringLiteral("PST"), std::round(cost * 8.0) / 100.0);
        ve->SetValue(QStringLiteral("GST"), std::round(cost * 7.0) / 100.0);
        // 0 to 366 current days against 0 to 365 planned.
        ve->SetValue(QStringLiteral("DaysAvailableCur"), static_cast<int>(r.Below(367)));
        ve->SetValue(QStringLiteral("DaysAvailablePlan"), static_cast<int>(r.Below(366)));
        ve->SetValue(QStringLiteral("TotalKmCur"), static_cast<int>(r.Below(60000)));
        ve->SetValue(QStringLiteral("TotalKmPlan"), static_cast<int>(r.Below(60000)));
        ve->SetValue(QStringLiteral("PersonalKmCur"), static_cast<int>(r.Below(20000)));
        ve->SetValue(QStringLiteral("PersonalKmPlan"), static_cast<int>(r.Below(20000)));
        ve->SetValue(QStringLiteral("SBCReimbCur"), r.Below(300000) / 100.0);
        ve->SetValue(QStringLiteral("SBCReimbPlan"), r.Below(300000) / 100.0);
        ve->SetValue(QStringLiteral("OpCostReimbCur"), r.Below(200000) / 100.0);
        ve->SetValue(QStringLiteral("OpCostReimbPlan"), r.Below(200000) / 100.0);
        ve->SetValue(QStringLiteral("ActualCostCur"), r.Below(900000) / 100.0);
        ve->SetValue(QStringLiteral("ActualCostPlan"), r.Below(900000) / 100.0);
        ve->Update();
        // The vehicle recordset is not repositioned. Only the value LastModified gives is kept,
        // for the employee's CurrentVehicleNumber.
        lastVehicle = static_cast<int>(ve->LastModified());
        ++out.vehicles;
      }
      // em still sits on this employee from the bookmark set above, since only ve moved while the
      // vehicles were written.
      em->Edit();
      em->SetValue(QStringLiteral("CurrentVehicleNumber"), lastVehicle);
      em->Update();
    }
    co->Edit();
    co->SetValue(QStringLiteral("CurrentEmployeeNumber"), lastEmployee);
    co->Update();
  }
  // The recordsets are closed before the commit and the database close.
  co->Close();
  em->Close();
  ve->Close();
  db->CommitTrans();
  db->Close();
  gDatabase = saved;
  return out;
}

namespace {

// Owns one sqlite3 connection, closed in the destructor, also when Exec throws. An open
// transaction is then rolled back by SQLite on close.
struct Sql {
  sqlite3* db = nullptr;
  explicit Sql(const QString& path) {
    // Without SQLITE_OPEN_CREATE a missing file fails here instead of creating an empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.toStdString());
  }
  ~Sql() { sqlite3_close(db); }
  void Exec(const QString& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string e = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(e + " in " + sql.toStdString());
    }
  }
  // First column of the first row. A missing row or a NULL (max() of an empty table) both give 0.
  long long One(const QString& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    long long v = 0;
    if (st && sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }
  QStringList Columns(const QString& table) {
    QStringList out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").toUtf8().constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return out;
  }
  // INSERT INTO table SELECT ... FROM table WHERE where, with some columns replaced by expressions.
  void Copy(const QString& table, const std::vector<std::pair<QString, QString>>& replaced, const QString& where) {
    QStringList cols, exprs;
    for (const QString& c : Columns(table)) {
      QString e = "\"" + c + "\"";
      for (const auto& [name, expr] : replaced)
        if (name.compare(c, Qt::CaseInsensitive) == 0) e = expr;
      cols << "\"" + c + "\"";
      exprs << e;
    }
    Exec("INSERT INTO " + table + " (" + cols.join(',') + ") SELECT " + exprs.join(',') + " FROM " + table + " WHERE " + where);
  }
};

}  // namespace

long AddLargeCompany(const QString& path, long employees) {
  Sql s(path);
  s.Exec("BEGIN");
  // On an empty Company table One gives 0, so the new company becomes number 1.
  const long long co = s.One("SELECT max(CompanyNumber) FROM Company") + 1;
  const long long eOff = s.One("SELECT max(EmployeeNumber) FROM Employee");
  const long long first = s.One("SELECT min(CompanyNumber) FROM Company");
  // The employees-th lowest EmployeeNumber bounds the copy to the first `employees` employees.
  // With fewer rows One returns 0 and no employee matches.
  const long long lastEmployee =
      s.One(QStringLiteral("SELECT EmployeeNumber FROM Employee ORDER BY EmployeeNumber LIMIT 1 OFFSET %1").arg(employees - 1));
  const QString c = QString::number(co), off = QString::number(eOff), last = QString::number(lastEmployee);
  s.Copy("Company", {{"CompanyNumber", c}, {"Name1", "'Zenith Fleet Services'"}, {"Dealership", "0"}},
         "CompanyNumber=" + QString::number(first));
  // Each copied employee is shifted past the current maximum: with eOff 5000, employees 1 to 3
  // become 5001 to 5003. Their vehicles get the same shift below.
  s.Copy("Employee", {{"EmployeeNumber", "EmployeeNumber+" + off}, {"CompanyNumber", c}, {"Salesperson", "0"}, {"MultipleVehicle", "0"}},
         "EmployeeNumber<=" + last);
  s.Copy("Vehicle", {{"VehicleNumber", "NULL"}, {"CompanyNumber", c}, {"EmployeeNumber", "EmployeeNumber+" + off}},
         "EmployeeNumber<=" + last);
  s.Exec("COMMIT");
  return static_cast<long>(co);
}

void ScaleYearFile(const QString& from, const QString& to, int times) {
  QFile::remove(to);
  if (!QFile::copy(from, to)) throw std::runtime_error("copy failed");
  Sql s(to);
  // No journal and no syncing speed up the bulk inserts into the fresh copy.
  s.Exec("PRAGMA journal_mode=OFF");
  s.Exec("PRAGMA synchronous=OFF");
  s.Exec("BEGIN");
  const QString cOff = QString::number(s.One("SELECT max(CompanyNumber) FROM Company"));
  const QString eOff = QString::number(s.One("SELECT max(EmployeeNumber) FROM Employee"));
  const QString vOff = QString::number(s.One("SELECT max(VehicleNumber) FROM Vehicle"));
  // The maxima are read once, before any copy. Each pass's WHERE then selects only the original
  // rows, not those an earlier pass inserted.
  const QString c0 = cOff, e0 = eOff, v0 = vOff;
  for (int k = 1; k < times; ++k) {
    const QString K = QString::number(k);
    // Offsets are SQL expressions evaluated by SQLite. With a maximum of 1000 companies, pass k =
    // 2 turns company 7 into 2007. times of 1 or less leaves a plain copy of `from`.
    const QString c = K + "*" + c0, e = K + "*" + e0, v = K + "*" + v0;
    s.Copy("Company", {{"CompanyNumber", "CompanyNumber+" + c}, {"CurrentEmployeeNumber", "CurrentEmployeeNumber+" + e}},
           "CompanyNumber<=" + c0);
    s.Copy("Employee",
           {{"EmployeeNumber", "EmployeeNumber+" + e}, {"CompanyNumber", "CompanyNumber+" + c},
            {"CurrentVehicleNumber", "CurrentVehicleNumber+" + v}},
           "EmployeeNumber<=" + e0);
    s.Copy("Vehicle",
           {{"VehicleNumber", "VehicleNumber+" + v}, {"CompanyNumber", "CompanyNumber+" + c},
            {"EmployeeNumber", "EmployeeNumber+" + e}},
           "VehicleNumber<=" + v0);
  }
  s.Exec("COMMIT");
}

}  // namespace kbl::bench
