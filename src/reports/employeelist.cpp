// The Employee and Vehicle List (landscape): every vehicle of every selected employee, no totals.
#include "reports/printobj.h"
#include "reports/reportframe.h"
#include "reports/summaryreports.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "store/schema.h"

namespace kbl {

namespace {

// A check box value counts as set only when CB2Chk gives 1.
bool IsTrue(const QVariant& v) { return CB2Chk(v) == 1; }

// The cost column: the company's average cost for a salesperson, else the vehicle's cost with its taxes.
QString ListCost(const RecordsetPtr& rs, bool bCurr) {
  // A salesperson's row shows the company average cost, not the vehicle's own.
  if (IsTrue(rs->Value(QStringLiteral("Salesperson")))) {
    const QVariant curr = rsCompany->Value(QStringLiteral("AveCostCurr"));
    if (bCurr) return FormatCur(curr);
    const QVariant plan = rsCompany->Value(QStringLiteral("AveCostPlan"));
    // For the planning year the planning average is used only when it is above zero; e.g.
    // AveCostPlan 0 with AveCostCurr 30,000 prints 30,000.
    return FormatCur(CCurX(plan) > Currency() ? plan : curr);
  }
  // Cost, GST and PST have no year suffix, so both years print the same sum.
  const Currency cost = CCurX(rs->Value(QStringLiteral("Cost"))) + CCurX(rs->Value(QStringLiteral("GST"))) +
                        CCurX(rs->Value(QStringLiteral("PST")));
  return FormatCur(QVariant::fromValue(cost));
}

}  // namespace

void PrintEmployeeList(RecordsetPtr& rs, bool bCurr) {
  try {
    SetupPrintObj(vbPRPSLetter, vbPRORLandscape);
    // Records must be available before the loop below walks them from the first.
    NeedRecords(rs);
    PrintTarget& t = *gPrintObj;
    auto ht = [](double n = 1) { return LineHt(n).toDouble(); };
    const QString year = bCurr ? QStringLiteral("Cur") : QStringLiteral("Plan");
    // Unlike the cost columns, these fields take the "Cur" or "Plan" suffix.
    auto field = [&](const char* name) { return rs->Value(QLatin1String(name) + year); };

    ReportFrame f;
    f.title = QStringLiteral(" Employee and Vehicle List");
    f.bCurr = bCurr;
    f.top = 0.3, f.L = 0.3, f.R = 10.3, f.pageFull = 7.15, f.footerY = 7.6;
    f.companySize = 9;
    f.companyNote = QStringLiteral("* including taxes");
    // Called by the frame with itself; it prints the two heading lines and moves the frame's y
    // below them.
    f.headings = [&](ReportFrame& p) {
      t.FontSize = 9;
      t.FontBold = false;
      p.y += ht(1.5);
      t.FontUnderline = true;
      PrintText(0.3, p.y, QStringLiteral("Employee Name"));
      t.FontUnderline = false;
      PrintTextR(6.8, p.y, QStringLiteral("*Total"));
      PrintTextR(7.3, p.y, QStringLiteral("Days"));
      PrintTextR(7.9, p.y, QStringLiteral("Total"));
      PrintTextR(8.4, p.y, QStringLiteral("Pers."));
      PrintTextR(8.9, p.y, QStringLiteral("Reimb."));
      PrintTextR(9.4, p.y, QStringLiteral("Reimb."));
      PrintTextR(9.9, p.y, QStringLiteral("Actual"));
      p.y += ht();
      t.FontUnderline = true;
      PrintText(0.5, p.y, QStringLiteral("Prov."));
      PrintText(0.9, p.y, QStringLiteral("Dept."));
      PrintText(1.5, p.y, QStringLiteral("File No."));
      PrintText(2.8, p.y, QStringLiteral("Vehicle Description"));
      PrintTextR(6.8, p.y, QStringLiteral("Cost"));
      PrintTextR(7.3, p.y, QStringLiteral("Avail."));
      PrintTextR(7.9, p.y, QStringLiteral("Km"));
      PrintTextR(8.4, p.y, QStringLiteral("Km"));
      PrintTextR(8.9, p.y, QStringLiteral("S.C."));
      PrintTextR(9.4, p.y, QStringLiteral("O.C."));
      PrintTextR(9.9, p.y, QStringLiteral("O.C."));
      t.FontUnderline = false;
      p.y += ht();
    };

    f.StartPage();
    bool first = true;
    // first makes the first record always print its employee, whatever its id.
    long previous = 0;
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
      // When BreakIfFull gives true the function returns at once, without EndPage.
      if (f.BreakIfFull()) return;
      // Set on every record so each row prints at 9 point whatever the frame printed before it.
      t.FontSize = 9;
      const long employee = RecordEmployee(rs);
      if (first || employee != previous) {
        f.y += ht();
        PrintText(0.3, f.y, rs->Value(QStringLiteral("Name")));
        // Province, department and file go one line below, where the employee's next vehicle row,
        // if any, will also print.
        const double below = f.y + ht();
        PrintText(0.5, below, rs->Value(QStringLiteral("Prov")));
        PrintText(0.9, below, rs->Value(QStringLiteral("Department")));
        PrintText(1.5, below, rs->Value(QStringLiteral("FileNumber")));
      }
      first = false;
      previous = employee;
      PrintText(2.8, f.y, rs->Value(QStringLiteral("Description")));
      PrintTextR(6.8, f.y, ListCost(rs, bCurr));
      // Days and the three reimbursement and cost columns print as plain text; kilometres go
      // through FormatCur.
      PrintTextR(7.3, f.y, CStrX(field("DaysAvailable")));
      PrintTextR(7.9, f.y, FormatCur(field("TotalKm")));
      PrintTextR(8.4, f.y, FormatCur(field("PersonalKm")));
      PrintTextR(8.9, f.y, CStrX(field("SBCReimb")));
      PrintTextR(9.4, f.y, CStrX(field("OpCostReimb")));
      PrintTextR(9.9, f.y, CStrX(field("ActualCost")));
      f.y += ht();
    }
    f.EndPage();
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.PrintEmployeeList"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
