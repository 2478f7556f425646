/*
 * Builds the report work table CVehicle and the report record set, and turns one report record
 * into the figures in TBVars. BuildWorkTable drops this workstation's previous private CVehicle
 * and sets up a new one. Without combining it copies the chosen employees' vehicles unchanged.
 * With combining it groups the company's vehicles by employee, writes one combined row for each
 * employee whose vehicles qualify, and copies the rest. SelectRecords builds the table first and
 * then opens the join that ReportStatement writes, and CalcTBVars reads one record of that set;
 * MixedCount is reset at each build and raised by IsCombined.
 */
#include "calc/reportfigures.h"

#include <QHash>
#include <vector>

#include "calc/benefit.h"
#include "calc/employeetb.h"
#include "calc/taxrules.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "store/schema.h"

namespace kbl {

// Replaced as a whole by each CalcTBVars call, so it holds only the last record's figures, and
// stays at its defaults when that call fails.
TBVarsType TBVars;
// Set to 0 by BuildWorkTable before any employee is looked at; only IsCombined raises it.
int16_t MixedCount = 0;

namespace {

// The name of the private table that is dropped and set up; the statements below spell it out as
// CVehicle, so the two must agree.
const QString kWorkTable = QStringLiteral("CVehicle");

// A stored box value counts as true only when CB2Chk maps it to 1; any other result counts as
// false.
bool IsTrue(const QVariant& v) { return CB2Chk(v) == 1; }

QString Number(long n) { return QString::number(n); }

// The texts the user typed reach a statement only as quoted values.
QString ProvClause(const QString& prov) { return QStringLiteral(" AND Employee.Prov=") + SqlQuote(prov); }

// Both sides are trimmed, the typed text here and the stored department by the statement, so "
// Sales " typed matches "Sales" stored.
QString DeptClause(const QString& dept) {
  return QStringLiteral(" AND Trim(Employee.Department)=") + SqlQuote(dept.trimmed());
}

// Which employees a run prints, after "WHERE Employee.CompanyNumber=n": the current employee alone,
// or those of the chosen province and department.
QString EmployeeClauses(const ReportChoices& c) {
  // With one employee alone, the province and department choices are ignored, just as
  // ReportStatement skips them.
  if (c.OneEmployee()) return QStringLiteral(" AND Employee.EmployeeNumber=") + Number(CurrentEmployeeNumber());
  QString s;
  if (c.provSelect) s += ProvClause(c.prov);
  if (c.deptEnter) s += DeptClause(c.dept);
  return s;
}

// The vehicles of the chosen employees of the company that are not combined, copied unchanged.
void CopyVehicles(long company, const QString& employees) {
  // employees is either a subquery that selects employee numbers or a comma list of numbers; both
  // go inside IN ( ). Because the insert has no column list, CVehicle must have Vehicle's columns
  // in Vehicle's order.
  gDatabase->Execute(QStringLiteral("INSERT INTO CVehicle SELECT * FROM Vehicle WHERE CompanyNumber=") +
                     Number(company) + QStringLiteral(" AND EmployeeNumber IN (") + employees + QLatin1Char(')'));
}

// The employee's vehicles as one row; sum holds those of the year.
void AddCombinedRow(const RecordsetPtr& cv, long company, long employee, const VehicleRange& vehicles,
                    const CombinedVehicles& sum, bool bCurr) {
  const RecordsetPtr& v = vehicles.rs;
  // Leased and CostType are read from the range's first vehicle alone and go on the combined row.
  v->SetAbsolutePosition(vehicles.first);
  const bool leased = IsTrue(v->Value(QStringLiteral("Leased")));
  const QVariant costType = v->Value(QStringLiteral("CostType"));
  auto put = [&](const char* name, const QVariant& value) { cv->SetValue(QLatin1String(name), value); };
  auto money = [](Currency c) { return QVariant::fromValue(c); };

  // AddNew opens the new row, each put fills one of its fields, and Update at the end writes it.
  cv->AddNew();
  put("CompanyNumber", static_cast<int>(company));
  put("EmployeeNumber", static_cast<int>(employee));
  put("Description", QStringLiteral("COMBINED VEHICLES"));
  // When no vehicle belongs to the year, the dates and money fields are left unset, and the days
  // and distances go in as sum's zeros.
  if (sum.count > 0) {
    put("DateAvailable", DateValue(sum.dateAvailable));
    put("DateReturned", DateValue(sum.dateReturned));
  }
  put("Leased", leased);
  put("CostType", costType);
  if (sum.count > 0) {
    // cost, gst and pst start as sums. A monthly lease becomes an average per month and a purchase
    // an average per vehicle: two purchases of 30000 and 25001 give 27500, because 27500.5 goes to
    // the even dollar. Any other lease keeps its sum.
    Currency cost = sum.cost, gst = sum.gst, pst = sum.pst;
    if (leased && CStrX(costType).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0) {
      // The average monthly payment over the months of the combined days.
      const float m = static_cast<float>(sum.days * 12.0 / (bCurr ? 366 : 365));
      // m is the combined days in months, taken against 366 days for the current year and 365
      // otherwise. For example, 183 days of the plan year give m = 2196 / 365 ≈ 6.016, and 3000 of
      // payments then gives 499 a month. With no days m is 0, and every amount becomes 0 instead
      // of being divided.
      auto perMonth = [m](Currency total) {
        return m > 0 ? Currency::FromDouble(RoundHalfEven(total.ToDouble() / static_cast<double>(m), 0)) : Currency();
      };
      cost = perMonth(cost);
      gst = perMonth(gst);
      pst = perMonth(pst);
    } else if (!leased) {
      // The average cost per vehicle; other leases stay the payments of the period.
      cost = AverageWhole(cost, sum.count);
      gst = AverageWhole(gst, sum.count);
      pst = AverageWhole(pst, sum.count);
    }
    put("Cost", money(cost));
    put("GST", money(gst));
    put("PST", money(pst));
  }
  // The chosen year's figures go in both years' fields.
  for (const char* year : {"Cur", "Plan"}) {
    // Builds names such as "TotalKmCur" and then "TotalKmPlan", so both years' fields of the row
    // receive the same figure.
    auto field = [year](const char* name) { return QLatin1String(name) + QLatin1String(year); };
    cv->SetValue(field("DaysAvailable"), static_cast<int>(sum.days));
    cv->SetValue(field("TotalKm"), sum.totalKm);
    cv->SetValue(field("PersonalKm"), sum.personalKm);
    cv->SetValue(field("SBCReimb"), money(sum.sbcReimb));
    cv->SetValue(field("OpCostReimb"), money(sum.opCostReimb));
    cv->SetValue(field("ActualCost"), money(sum.actualCost));
  }
  // If this throws, the exception leaves BuildWorkTable's try, and the Batch destructor rolls back
  // every row written so far.
  cv->Update();
}

// Builds the work table; false when it could not be built or filled.
bool BuildWorkTable(const ReportChoices& c) {
  const QString kName = QStringLiteral("PrintReports.CreateCV");
  // 1. The table of the previous run goes (only this workstation's own: a stored one of an older
  // file is left to the workstations that still use it).
  try {
    if (!gDatabase) throw DbError(91, QStringLiteral("Object variable not set"));
    // Only a table marked private is dropped; a stored CVehicle is left in place.
    if (gDatabase->TableExists(kWorkTable) && (gDatabase->TableDefItem(kWorkTable).Attributes & dbPrivateTable))
      gDatabase->DeleteTableDef(kWorkTable);
  } catch (...) {
    // The error is reported and the build goes on, so step 2 runs whether or not the old table was
    // dropped.
    ReportError(kName);
  }
  try {
    // 2.
    PrivateTblSetup(kWorkTable);
    // 3.
    MixedCount = 0;
    const long company = CurrentCompanyNumber();
    // The employee choice as a subquery, to be placed inside CopyVehicles' IN ( ).
    const QString chosen = QStringLiteral("SELECT Employee.EmployeeNumber FROM Employee WHERE Employee.CompanyNumber=") +
                           Number(company) + EmployeeClauses(c);
    // Without combining, the whole selection goes in as one statement and MixedCount stays 0.
    if (!c.combined) {
      CopyVehicles(company, chosen);
      return true;
    }

    const bool bCurr = c.yearCurr;
    RecordsetPtr cv = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM CVehicle"), dbOpenDynaset);
    // Employees in name order, with the same clauses as the subquery, so the same employees are
    // visited.
    RecordsetPtr employees = gDatabase->OpenRecordset(
        QStringLiteral("SELECT EmployeeNumber, Salesperson FROM Employee WHERE Employee.CompanyNumber=") +
            Number(company) + EmployeeClauses(c) + QStringLiteral(" ORDER BY Name"),
        dbOpenSnapshot);
    // Every vehicle of the company at once, each employee's together in the order they were added.
    RecordsetPtr vehicles = gDatabase->OpenRecordset(
        QStringLiteral("SELECT * FROM Vehicle WHERE CompanyNumber=") + Number(company) +
            QStringLiteral(" ORDER BY EmployeeNumber, VehicleNumber"),
        dbOpenSnapshot);
    QHash<long, VehicleRange> byEmployee;
    const long n = vehicles->RecordCount();
    // The vehicles are sorted by employee, so each employee's records are consecutive. The first
    // record seen sets first, and every record moves end: records 4, 5 and 6 of employee 12 give
    // {4, 7}. Every range shares the one vehicles set.
    for (long i = 0; i < n; ++i) {
      vehicles->SetAbsolutePosition(i);
      const long e = CLngX(vehicles->Value(QStringLiteral("EmployeeNumber")));
      auto it = byEmployee.find(e);
      if (it == byEmployee.end()) it = byEmployee.insert(e, VehicleRange{vehicles, i, i});
      it->end = i + 1;
    }
    // Read once from the company's current record and used for every salesperson's vehicles.
    const QVariant aveCost = rsCompany->Value(bCurr ? QStringLiteral("AveCostCurr") : QStringLiteral("AveCostPlan"));

    QStringList apart;  // employees whose vehicles are copied unchanged
    // The rows go in as one write of this workstation's own table: nobody else waits for it.
    struct Batch {
      bool open = true;
      // The transaction begins on construction. If an exception leaves the try, the destructor
      // rolls back; open is cleared only after CommitTrans, so a committed batch is never rolled
      // back.
      Batch() { gDatabase->BeginTrans(); }
      ~Batch() {
        if (open) gDatabase->Rollback();
      }
    } batch;
    for (long i = 0, m = employees->RecordCount(); i < m; ++i) {
      employees->SetAbsolutePosition(i);
      const long e = CLngX(employees->Value(QStringLiteral("EmployeeNumber")));
      // An employee with no vehicle gets an empty range and is put in apart, and copying that
      // employee then adds nothing.
      const VehicleRange range = byEmployee.value(e, VehicleRange{vehicles, 0, 0});
      // IsCombined also raises MixedCount for an employee whose vehicles are of both kinds.
      if (range.Count() == 0 || !IsCombined(range, c)) {
        apart << Number(e);
        continue;
      }
      const bool salesperson = IsTrue(employees->Value(QStringLiteral("Salesperson")));
      AddCombinedRow(cv, company, e, range, AddUpVehicles(range, bCurr, salesperson, aveCost), bCurr);
    }
    // In parts, so that a statement stays of a sensible length.
    constexpr int kPart = 500;
    // For example, 1203 employees left apart go in three statements of 500, 500 and 203 numbers;
    // with none, no statement runs.
    for (qsizetype at = 0; at < apart.size(); at += kPart) CopyVehicles(company, apart.mid(at, kPart).join(QLatin1Char(',')));
    gDatabase->CommitTrans();
    batch.open = false;
    return true;
  } catch (...) {
    ReportError(kName);
    return false;
  }
}

}  // namespace

// Any failure has already been reported by BuildWorkTable, so its result is dropped.
void CreateCV(const ReportChoices& c) { BuildWorkTable(c); }

bool IsCombined(const VehicleRange& vehicles, const ReportChoices& c) {
  try {
    // The current year wins when both years are ticked. With neither ticked the days field is
    // empty, and MixOfVehicles then counts every vehicle of the other kind.
    const QString days = c.yearCurr   ? QStringLiteral("DaysAvailableCur")
                         : c.yearPlan ? QStringLiteral("DaysAvailablePlan")
                                      : QString();
    switch (MixOfVehicles(vehicles, days)) {
      case VehicleMix::AllAlike:
        return true;
      case VehicleMix::Mixed:
        ++MixedCount;
        return false;
      // One vehicle or none is never combined and is not counted as mixed.
      case VehicleMix::FewerThanTwo:
        break;
    }
    return false;
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.IsCombined"));
    return false;
  }
}

// Each numbered step adds one clause in turn: the join and company, the one employee, the year's
// days filter, the province, the department, then the sort.
QString ReportStatement(const ReportChoices& c, const QString& vProv) {
  // 1.
  QString sql = QStringLiteral("SELECT Employee.*, CVehicle.* FROM Employee INNER JOIN") +
                QStringLiteral(" CVehicle ON Employee.EmployeeNumber = CVehicle.EmployeeNumber") +
                QStringLiteral(" WHERE Employee.CompanyNumber=") + Number(CurrentCompanyNumber());
  // 2.
  const bool one = c.OneEmployee();
  if (one) sql += QStringLiteral(" AND Employee.EmployeeNumber=") + Number(CurrentEmployeeNumber());
  // 3.
  if (c.yearCurr)
    sql += QStringLiteral(" AND CVehicle.DaysAvailableCur > 0");
  else if (c.yearPlan)
    sql += QStringLiteral(" AND CVehicle.DaysAvailablePlan > 0");
  // 4.
  if (vProv.isEmpty()) {
    // An empty vProv applies the province choice unless one employee is printed. "QC" in any case
    // keeps Quebec alone whatever was chosen, and any other vProv adds no province clause.
    if (c.provSelect && !one) sql += ProvClause(c.prov);
  } else if (vProv.compare(QLatin1String("QC"), Qt::CaseInsensitive) == 0) {
    sql += ProvClause(QStringLiteral("QC"));
  }
  // 5.
  if (c.deptEnter && !one) sql += DeptClause(c.dept);
  // 6.
  QString key;
  // SortName and SortNone both order by name.
  switch (c.sort) {
    case ReportChoices::SortFile: key = QStringLiteral("Employee.FileNumber"); break;
    case ReportChoices::SortProv: key = QStringLiteral("Employee.Prov,Employee.Name"); break;
    case ReportChoices::SortDept: key = QStringLiteral("Employee.Department,Employee.Name"); break;
    case ReportChoices::SortCost: key = QStringLiteral("CVehicle.CostType,CVehicle.Cost,Employee.Name"); break;
    case ReportChoices::SortName:
    case ReportChoices::SortNone: key = QStringLiteral("Employee.Name"); break;
  }
  // Closing every key with EmployeeNumber keeps each employee's rows together among equal keys, as
  // WalkGroups needs. For example, company 3, plan year, sort by file gives "... WHERE
  // Employee.CompanyNumber=3 AND CVehicle.DaysAvailablePlan > 0 ORDER BY
  // Employee.FileNumber,Employee.EmployeeNumber".
  return sql + QStringLiteral(" ORDER BY ") + key + QStringLiteral(",Employee.EmployeeNumber");
}

RecordsetPtr SelectRecords(const ReportChoices& c, const QString& vProv) {
  // When the build fails, its error is already reported and no statement is opened.
  if (!BuildWorkTable(c)) return nullptr;
  try {
    RecordsetPtr rs = gDatabase->OpenRecordset(ReportStatement(c, vProv), dbOpenSnapshot);
    // Moving to the last record and back makes the snapshot's RecordCount exact and leaves it on
    // the first record; an empty set is left as opened.
    if (rs->RecordCount() > 0) {
      rs->MoveLast();
      rs->MoveFirst();
    }
    return rs;
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.SelectRecords"));
    return nullptr;
  }
}

void CalcTBVars(const RecordsetPtr& rs, bool /*bFed: the wording only*/, bool bCurr) {
  TBVars = TBVarsType();
  try {
    // Salesperson and UseOptionalCalc come from the Employee.* columns of the joined record.
    const bool salesperson = IsTrue(rs->Value(QStringLiteral("Salesperson")));
    const bool useOptional = IsTrue(rs->Value(QStringLiteral("UseOptionalCalc")));
    // A combined row carries the chosen year's figures in both years' fields.
    const VehicleYearInput in = VehicleYearInputFrom([&](const QString& name) { return rs->Value(name); },
                                                     salesperson, useOptional,
                                                     rsCompany->Value(QStringLiteral("AveCostCurr")),
                                                     rsCompany->Value(QStringLiteral("AveCostPlan")), bCurr);
    // CalcVehicleYear does the computation; the lines below copy its result field by field, with
    // RednRate taking r.factor.
    const VehicleYear r = CalcVehicleYear(in);
    TBVars.Rate = r.rate;
    TBVars.RednRate = r.factor;
    TBVars.RednNumerator = r.rednNumerator;
    TBVars.RednDivisor = r.rednDivisor;
    TBVars.Months = r.months;
    TBVars.SBC = r.sbc;
    TBVars.SBCNet = r.sbcNet;
    TBVars.OpCostIsZero = r.opCostIsZero;
    TBVars.OpCost = r.opCost;
    TBVars.OpCostNet = r.opCostNet;
    TBVars.TB = r.benefit;
    TBVars.OpCostRegular = r.opCostRegular;
    TBVars.OpCostRegularNet = r.opCostRegularNet;
    TBVars.TBRegular = r.benefitRegular;
    TBVars.OptionalUsed = r.optionalUsed;
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.CalcTBVars"));
  }
}

}  // namespace kbl
