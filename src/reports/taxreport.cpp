// The net remittable GST/HST or QST in the employees' benefits: the tax held in the standby charge and the
// operating cost benefit before reimbursements.
#include "calc/reportlines.h"
#include "reports/printobj.h"
#include "reports/reportframe.h"
#include "reports/summaryreports.h"
#include "shell/errors.h"
#include "shell/functions.h"

namespace kbl {

void PrintTaxReport(RecordsetPtr& rs, bool bCurr, bool bGST) {
  try {
    // Page setup comes first; a missing record set then throws into the catch below.
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    NeedRecords(rs);
    PrintTarget& t = *gPrintObj;
    auto ht = [](double n = 1) { return LineHt(n).toDouble(); };
    auto money = [](Currency c) { return QVariant::fromValue(c); };

    ReportFrame f;
    f.title = QStringLiteral("Net Remittable ") + (bGST ? QStringLiteral("GST/HST") : QStringLiteral("QST")) +
              QStringLiteral(" Re. Automobile Taxable Benefits");
    f.bCurr = bCurr;
    // The right margin and footer here are wider than the summary report's 7.7 and 10.
    f.top = 0.5, f.L = 0.5, f.R = 7.8, f.pageFull = 9.8, f.footerY = 10.1;
    f.companyAdvance = 0.5;
    f.companyNote = QStringLiteral("* before reimbursements");
    f.headings = [&](ReportFrame& p) {
      // Setting 10 point here is needed because the company note leaves the type at 8.
      t.FontSize = 10;
      p.y += ht(2);
      t.FontBold = true;
      t.FontUnderline = true;
      PrintText(0.5, p.y, QStringLiteral("Employee Name"));
      t.FontUnderline = false;
      PrintTextR(3.7, p.y, QStringLiteral("*Standby"));
      PrintTextR(4.4, p.y, QStringLiteral("*Oper."));
      t.FontUnderline = true;
      // Centred at 5.3, the caption spans the S.C. and O.C. columns, whose right edges are 5.1 and
      // 5.8.
      PrintTextC(5.3, p.y, QStringLiteral("Tax Included In"));
      t.FontUnderline = false;
      PrintTextR(6.5, p.y, QStringLiteral("Total"));
      p.y += ht();
      t.FontUnderline = true;
      PrintText(0.7, p.y, QStringLiteral("Prov."));
      PrintText(1.3, p.y, QStringLiteral("Dept."));
      PrintText(2.1, p.y, QStringLiteral("File No."));
      PrintTextR(3.7, p.y, QStringLiteral("Charge"));
      PrintTextR(4.4, p.y, QStringLiteral("Cost"));
      PrintTextR(5.1, p.y, QStringLiteral("S.C."));
      PrintTextR(5.8, p.y, QStringLiteral("O.C."));
      PrintTextR(6.5, p.y, QStringLiteral("Tax Incl."));
      t.FontBold = false;
      t.FontUnderline = false;
      p.y += ht(1.5);
    };

    GroupLines lines(bGST ? LineKind::GST : LineKind::QST, bCurr);
    // The five company totals use the same order as the columns: standby, operating, tax in S.C.,
    // tax in O.C. and total tax.
    Currency total[5];

    f.StartPage();
    auto addRecord = [&](bool startsGroup) { lines.Add(rs, startsGroup); };
    // Each employee takes two rows: the amounts with the name, then the province, department and
    // file number indented below. With the gap this moves y by 2.5 lines.
    auto groupLine = [&] {
      const GroupLine g = lines.Take();
      // This order must match x[] and total[], because both loops index all three arrays alike.
      const Currency line[5] = {g.standby, g.operating, g.taxStandby, g.taxOperating, g.tax};
      static const double x[5] = {3.7, 4.4, 5.1, 5.8, 6.5};
      t.FontSize = 10;
      PrintText(0.5, f.y, g.name);
      for (int i = 0; i < 5; ++i) {
        PrintTextR(x[i], f.y, FormatCur(money(line[i])));
        total[i] += line[i];
      }
      f.y += ht();
      PrintText(0.7, f.y, g.prov);
      PrintText(1.3, f.y, g.dept);
      PrintText(2.1, f.y, g.file);
      f.y += ht(1.5);
    };
    // A stop at a page end returns without totals and leaves the print job open for the run.
    if (!RunGroups(f, rs, addRecord, groupLine)) return;

    PrintBold(1.3, f.y, QStringLiteral("COMPANY TOTALS:"));
    static const double x[5] = {3.7, 4.4, 5.1, 5.8, 6.5};
    // The sample "999,999" sets the width of each total's rules.
    for (int i = 0; i < 5; ++i) PrintTotal(x[i], f.y, money(total[i]), QStringLiteral("999,999"));
    f.EndPage();
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.PrintTaxReport"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
