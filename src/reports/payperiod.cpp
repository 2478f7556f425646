// The Taxable Benefits per Pay Period: each employee group's benefit for the year, what was included to date
// and what remains per pay period, federal and (for Quebec employees) Quebec.
#include <set>

#include "calc/reportfigures.h"
#include "reports/printobj.h"
#include "reports/reportframe.h"
#include "reports/summaryreports.h"
#include "shell/errors.h"
#include "shell/functions.h"

namespace kbl {

void PrintPayPeriodReport(RecordsetPtr& rs, bool bCurr) {
  try {
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    NeedRecords(rs);
    PrintTarget& t = *gPrintObj;
    const bool quebec = AnyQuebec(rs);
    auto ht = [](double n = 1) { return LineHt(n).toDouble(); };
    auto money = [](Currency c) { return QVariant::fromValue(c); };
    const QString year = bCurr ? QStringLiteral("Cur") : QStringLiteral("Plan");

    ReportFrame f;
    f.title = QStringLiteral("Automobile Taxable Benefits Per Pay Period");
    f.bCurr = bCurr;
    f.top = 0.5, f.L = 0.5, f.R = 7.8, f.pageFull = 9.8, f.footerY = 10.1;
    f.companyAdvance = 0.5;
    f.headings = [&](ReportFrame& p) {
      t.FontSize = 9;
      p.y += ht(2);
      t.FontBold = true;
      t.FontUnderline = true;
      PrintText(0.5, p.y, QStringLiteral("Employee Name"));
      t.FontUnderline = false;
      PrintTextR(3.0, p.y, QStringLiteral("Pay Pds"));
      PrintTextR(3.6, p.y, QStringLiteral("Pay Pds"));
      t.FontUnderline = true;
      PrintTextC(4.65, p.y, QStringLiteral("Federal Taxable Benefit"));
      if (quebec) PrintTextC(6.45, p.y, QStringLiteral("Quebec Taxable Benefit"));
      p.y += ht();
      PrintText(0.7, p.y, QStringLiteral("Prov."));
      PrintText(1.2, p.y, QStringLiteral("Dept."));
      PrintText(1.9, p.y, QStringLiteral("File No."));
      PrintTextR(3.0, p.y, QStringLiteral("Per Yr"));
      PrintTextR(3.6, p.y, QStringLiteral("To Date"));
      PrintTextR(4.2, p.y, QStringLiteral("Total"));
      PrintTextR(4.8, p.y, QStringLiteral("To Date"));
      PrintTextR(5.4, p.y, QStringLiteral("Per Pay"));
      if (quebec) {
        PrintTextR(6.0, p.y, QStringLiteral("Total"));
        PrintTextR(6.6, p.y, QStringLiteral("To Date"));
        PrintTextR(7.2, p.y, QStringLiteral("Per Pay"));
      }
      t.FontBold = false;
      t.FontUnderline = false;
      p.y += ht(1.5);
    };

    struct Group {
      long employee = 0;
      QVariant name, file, prov, dept;
      bool quebec = false;
      int payPeriods = 0, toDate = 0;
      Currency included, includedQ, fed, que;
    } g;
    struct Totals {
      Currency fed, included, perPay, que, includedQ, perPayQ;
    } total;
    // An employee whose vehicles are apart (sort by cost) forms several groups: what was included to date
    // belongs to the first of them only, so that the groups add up to the employee's year.
    std::set<long> counted;

    f.StartPage();
    auto addRecord = [&](bool startsGroup) {
      if (startsGroup) {
        g.employee = RecordEmployee(rs);
        g.name = rs->Value(QStringLiteral("Name"));
        g.file = rs->Value(QStringLiteral("FileNumber"));
        g.prov = rs->Value(QStringLiteral("Prov"));
        g.dept = rs->Value(QStringLiteral("Department"));
        g.quebec = IsQuebec(rs);
        g.payPeriods = CIntX(rs->Value(QStringLiteral("PayPeriods")));
        g.toDate = CIntX(rs->Value(QStringLiteral("PayPeriodsToDate") + year));
        g.included = CCurX(rs->Value(QStringLiteral("TBIncluded") + year));
        g.includedQ = g.quebec ? CCurX(rs->Value(QStringLiteral("TBIncludedQ") + year)) : Currency();
      }
      CalcTBVars(rs, true, bCurr);
      g.fed += TBVars.TB;
      if (g.quebec) {
        CalcTBVars(rs, false, bCurr);
        g.que += TBVars.TB;
      }
    };
    auto groupLine = [&] {
      if (!counted.insert(g.employee).second) g.included = g.includedQ = Currency();
      const int remaining = g.payPeriods - g.toDate;
      Currency perPay, perPayQ;
      if (remaining >= 1) {
        perPay = Currency::FromDouble((g.fed - g.included).ToDouble() / remaining);
        if (g.quebec) perPayQ = Currency::FromDouble((g.que - g.includedQ).ToDouble() / remaining);
      }
      t.FontSize = 9;
      PrintText(0.5, f.y, g.name);
      PrintTextR(3.0, f.y, FormatCur(g.payPeriods));
      PrintTextR(3.6, f.y, FormatCur(g.toDate));
      PrintTextR(4.2, f.y, FormatCur(money(g.fed)));
      PrintTextR(4.8, f.y, FormatCur(money(g.included)));
      PrintTextR(5.4, f.y, FormatCur(money(perPay)));
      if (g.quebec) {
        PrintTextR(6.0, f.y, FormatCur(money(g.que)));
        PrintTextR(6.6, f.y, FormatCur(money(g.includedQ)));
        PrintTextR(7.2, f.y, FormatCur(money(perPayQ)));
      }
      f.y += ht();
      PrintText(0.7, f.y, g.prov);
      PrintText(1.2, f.y, g.dept);
      PrintText(1.9, f.y, g.file);
      f.y += ht(1.5);
      total.fed += g.fed;
      total.included += g.included;
      total.perPay += perPay;
      total.que += g.que;
      total.includedQ += g.includedQ;
      total.perPayQ += perPayQ;
      g = Group();
    };
    if (!RunGroups(f, rs, addRecord, groupLine)) return;

    PrintBold(1.9, f.y, QStringLiteral("COMPANY TOTALS:"));
    const QString sample = QStringLiteral("999,999");
    PrintTotal(4.2, f.y, money(total.fed), sample);
    PrintTotal(4.8, f.y, money(total.included), sample);
    PrintTotal(5.4, f.y, money(total.perPay), sample);
    if (quebec) {
      PrintTotal(6.0, f.y, money(total.que), sample);
      PrintTotal(6.6, f.y, money(total.includedQ), sample);
      PrintTotal(7.2, f.y, money(total.perPayQ), sample);
    }
    f.EndPage();
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.PrintPayPeriodReport"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
