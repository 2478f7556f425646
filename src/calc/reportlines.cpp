/*
 * Works out the figures of each employee group for the summary reports. WalkGroups moves through
 * the report record set and calls back for every record and at every group end. The caller feeds
 * each record to GroupLines::Add with the start flag and calls Take at each group end. Add sums
 * the TBVars figures that CalcTBVars leaves for each record, and Take finishes the line according
 * to the report kind.
 */
#include "calc/reportlines.h"

#include "calc/taxrules.h"
#include "shell/functions.h"

namespace kbl {

namespace {

struct TaxFactors {
  float standby;  // held in single precision, as the remittance rules state it
  double operating;
};

// The QST report takes the first pair; the GST report takes the second for a province the province
// file marks HST and the third for any other.
TaxFactors FactorsFor(bool bGST, const QString& prov) {
  if (!bGST) return {3.0f / 43.0f, 0.057};
  if (IsHSTProv(prov)) return {7.0f / 57.0f, 0.11};
  return {3.0f / 53.0f, 0.05};
}

}  // namespace

long RecordEmployee(const RecordsetPtr& rs) { return CLngX(rs->Value(QStringLiteral("Employee.EmployeeNumber"))); }

// Surrounding spaces and letter case are ignored, so " qc" counts as Quebec.
bool IsQuebec(const RecordsetPtr& rs) {
  return CStrX(rs->Value(QStringLiteral("Prov"))).trimmed().compare(QLatin1String("QC"), Qt::CaseInsensitive) == 0;
}

void GroupLines::Add(const RecordsetPtr& rs, bool startsGroup) {
  const QString year = bCurr_ ? QStringLiteral("Cur") : QStringLiteral("Plan");
  // Employee fields are read only on a group's first record; later records of the group only add
  // to the sums.
  if (startsGroup) {
    g_ = GroupLine();
    g_.employee = RecordEmployee(rs);
    g_.name = rs->Value(QStringLiteral("Name"));
    g_.file = rs->Value(QStringLiteral("FileNumber"));
    g_.prov = rs->Value(QStringLiteral("Prov"));
    g_.dept = rs->Value(QStringLiteral("Department"));
    g_.quebec = IsQuebec(rs);
    if (kind_ == LineKind::PayPeriod) {
      g_.payPeriods = CIntX(rs->Value(QStringLiteral("PayPeriods")));
      g_.toDate = CIntX(rs->Value(QStringLiteral("PayPeriodsToDate") + year));
      g_.included = CCurX(rs->Value(QStringLiteral("TBIncluded") + year));
      g_.includedQ = g_.quebec ? CCurX(rs->Value(QStringLiteral("TBIncludedQ") + year)) : Currency();
    }
  }
  if (kind_ == LineKind::GST || kind_ == LineKind::QST) {
    // CalcTBVars replaces TBVars, so each figure is added right after its own call; bFed here
    // picks GST or QST wording.
    CalcTBVars(rs, kind_ == LineKind::GST, bCurr_);
    g_.standby += TBVars.SBC;
    g_.operating += TBVars.OpCost;
    return;
  }
  CalcTBVars(rs, true, bCurr_);
  g_.fed += TBVars.TB;
  // The federal benefit first, then, for a Quebec employee only, the Quebec one from a second
  // call.
  if (g_.quebec) {
    CalcTBVars(rs, false, bCurr_);
    g_.que += TBVars.TB;
  }
}

GroupLine GroupLines::Take() {
  GroupLine g = g_;
  g_ = GroupLine();
  switch (kind_) {
    case LineKind::Summary:
      break;
    case LineKind::PayPeriod: {
      // The amount included to date counts only on an employee's first line. If the sort by cost
      // splits an employee into two groups, the second has it set to zero so that the two lines
      // add up.
      if (!counted_.insert(g.employee).second) g.included = g.includedQ = Currency();
      // With 26 pay periods, 10 to date, a benefit of 2600 and 1000 included, 1600 remains over 16
      // pays, or 100 per pay. With no pay period left, perPay stays 0.
      const int remaining = g.payPeriods - g.toDate;
      if (remaining >= 1) {
        g.perPay = Currency::FromDouble((g.fed - g.included).ToDouble() / remaining);
        if (g.quebec) g.perPayQ = Currency::FromDouble((g.que - g.includedQ).ToDouble() / remaining);
      }
      break;
    }
    case LineKind::GST:
    case LineKind::QST: {
      const TaxFactors k = FactorsFor(kind_ == LineKind::GST, CStrX(g.prov).trimmed());
      // Each part is rounded to whole dollars before the two are added.
      g.taxStandby = (g.standby * k.standby).RoundTo(0);
      g.taxOperating = (g.operating * k.operating).RoundTo(0);
      g.tax = g.taxStandby + g.taxOperating;
      break;
    }
  }
  return g;
}

bool WalkGroups(const RecordsetPtr& rs, const std::function<bool()>& before,
                const std::function<void(bool startsGroup)>& add, const std::function<void()>& groupEnd) {
  // An empty set calls neither add nor groupEnd and still returns true.
  bool any = false;
  long group = 0;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
    // A stop returns at once, without groupEnd for the group in progress.
    if (before && before()) return false;
    const long employee = RecordEmployee(rs);
    bool starts = false;
    if (!any) {
      group = employee;
      any = starts = true;
    } else if (employee != group) {
      groupEnd();
      group = employee;
      starts = true;
    }
    add(starts);
  }
  if (any) groupEnd();
  return true;
}

}  // namespace kbl
