#pragma once
// What a report run prints from: the work table CVehicle (each selected employee's vehicles, or one
// "COMBINED VEHICLES" row for an employee whose vehicles may be combined), the report record set
// (each CVehicle row joined with its employee) and the figures of one record (TBVars).
//
// The report selection window hands in its choices as a ReportChoices. The company and the current
// employee are the current records of rsCompany and rsEmployee. Each workstation fills a CVehicle of
// its own (a private table of its connection), so two workstations can print at the same moment.
// Each procedure reports its own errors under "PrintReports." and its name.
#include <QString>
#include <cstdint>

#include "calc/employeetb.h"
#include "shell/values.h"
#include "store/engine.h"

namespace kbl {

// The report selection window's choices that decide which records a run prints.
struct ReportChoices {
  enum Sort { SortNone, SortName, SortFile, SortProv, SortDept, SortCost };

  int16_t iReport = 1;           // 1 company summaries, 2 employee detail report, 3 data entry form
  bool currentEmployee = false;  // opt(0): the current employee alone (kinds 2 and 3)
  bool yearCurr = true;          // chkYear(0)
  bool yearPlan = false;         // chkYear(1)
  bool provSelect = false;       // opt(7) "Select:"
  QString prov;                  // comProv
  bool deptEnter = false;        // opt(9) "Enter:"
  QString dept;                  // txt(0)
  Sort sort = SortName;          // opt(2) .. opt(5), opt(13)
  bool combined = false;         // chkCombined "Combine vehicles where possible"

  // The current employee alone: only the detail report and the data entry form offer it.
  bool OneEmployee() const { return (iReport == 2 || iReport == 3) && currentEmployee; }
};

// The figures of one report record, as CalcTBVars leaves them.
struct TBVarsType {
  Currency Rate;             // standby charge rate: 0.02, 0.015 or 0.6667
  Currency SBC;              // standby charge before reimbursement, whole dollars
  Currency SBCNet;           // after reimbursement, whole dollars
  float RednRate = 0;        // reduction factor; 1 is none
  Currency RednNumerator;    // personal km when reduced, else 0
  Currency RednDivisor;      // 1000 x months
  float Months = 0;
  Currency OpCost;           // operating cost benefit by the method used, whole dollars
  Currency OpCostNet;        // after reimbursement
  Currency TB;               // SBCNet + OpCostNet
  bool OpCostIsZero = false; // the reimbursement covers the personal share of the operating cost
  bool OptionalUsed = false; // the optional amount is below the per-km amount
  Currency OpCostRegular;    // the per-km amount, whole dollars
  Currency OpCostRegularNet; // after reimbursement
  Currency TBRegular;        // SBCNet + OpCostRegularNet
};

extern TBVarsType TBVars;
// Employees of the latest CreateCV with combining asked whose vehicles were left apart because they
// are both purchased and leased.
extern int16_t MixedCount;

// Rebuilds this workstation's CVehicle for the chosen employees and year, and sets MixedCount.
void CreateCV(const ReportChoices& c);
// Whether the vehicles of one employee may be combined for the chosen year; counts the employee in
// MixedCount when they may not because they are of both kinds.
bool IsCombined(const VehicleRange& vehicles, const ReportChoices& c);
// CreateCV, then the report record set (a snapshot, its count exact); null when something failed.
// vProv "QC" keeps the Quebec employees whatever the province choice.
RecordsetPtr SelectRecords(const ReportChoices& c, const QString& vProv = QString());
// The statement SelectRecords opens.
QString ReportStatement(const ReportChoices& c, const QString& vProv = QString());
// Fills TBVars for the current record of the report record set and the year; bFed chooses only the
// wording of the report that asks.
void CalcTBVars(const RecordsetPtr& rs, bool bFed, bool bCurr);

}  // namespace kbl
