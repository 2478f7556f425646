#pragma once
// The lines of the company summary reports that carry figures (the Taxable Benefits Summary, the per pay
// period report and the two tax reports): each employee group's figures as the report prints them, worked
// out in one place for the printed report and for the same figures written out as data.
//
// A group is a run of consecutive report records of one employee (one line per employee, or several when
// the sort by cost parts an employee's vehicles).
#include <QVariant>
#include <functional>
#include <set>

#include "calc/reportfigures.h"

namespace kbl {

enum class LineKind { Summary, PayPeriod, GST, QST };

struct GroupLine {
  long employee = 0;
  QVariant name, file, prov, dept;
  bool quebec = false;
  // Summary and pay period: the year's benefit, federal and (for a Quebec employee) Quebec; whole dollars.
  Currency fed, que;
  // Pay period: pay periods in the year and to date, the benefit included to date (on the employee's first
  // group alone, so that the groups add up to the employee's year) and what remains per pay, unrounded.
  int payPeriods = 0, toDate = 0;
  Currency included, includedQ, perPay, perPayQ;
  // Tax reports: the standby charge and operating cost before reimbursements, the tax included in each
  // (whole dollars) and their sum.
  Currency standby, operating, taxStandby, taxOperating, tax;
};

// Builds the lines of one report, group by group.
class GroupLines {
 public:
  GroupLines(LineKind kind, bool bCurr) : kind_(kind), bCurr_(bCurr) {}
  // The record at rs's position; startsGroup for the first record of a group.
  void Add(const RecordsetPtr& rs, bool startsGroup);
  // The finished line of the group added since the last Take.
  GroupLine Take();

 private:
  LineKind kind_;
  bool bCurr_;
  GroupLine g_;
  std::set<long> counted_;  // employees whose amount included to date is on a line already
};

// Walks rs from its first record in groups: before() ahead of every record (true stops the walk, which
// then returns false), add(startsGroup) for every record, groupEnd() when the employee changes and after
// the last record.
bool WalkGroups(const RecordsetPtr& rs, const std::function<bool()>& before,
                const std::function<void(bool startsGroup)>& add, const std::function<void()>& groupEnd);

// The employee key of a report record.
long RecordEmployee(const RecordsetPtr& rs);
// Whether a report record's employee works in Quebec.
bool IsQuebec(const RecordsetPtr& rs);

}  // namespace kbl
