// The Taxable Benefits per Pay Period: each employee group's benefit for the year, what was included to date
// and what remains per pay period, federal and (for Quebec employees) Quebec.
#include "calc/reportlines.h"
#include "reports/printobj.h"
#include "reports/reportframe.h"
#include "reports/summaryreports.h"
#include "shell/errors.h"
#include "shell/functions.h"

namespace kbl {

// RunGroups is handed addRecord, which feeds each record into lines with a flag for a new group,
// and groupLine, which takes one finished line from lines and prints it. Totals are added only in
// groupLine, so they cover exactly the lines printed.
void PrintPayPeriodReport(RecordsetPtr& rs, bool bCurr) {
  try {
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    NeedRecords(rs);
    PrintTarget& t = *gPrintObj;
    // Decides whether Quebec columns appear in the headings and the totals; each line's own Quebec
    // figures follow g.quebec.
    const bool quebec = AnyQuebec(rs);
    auto ht = [](double n = 1) { return LineHt(n).toDouble(); };
    // Wraps a Currency in a QVariant so FormatCur and PrintTotal can take it.
    auto money = [](Currency c) { return QVariant::fromValue(c); };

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

    struct Totals {
      // Each total starts at a default Currency, the same value the data entry form compares
      // against as zero.
      Currency fed, included, perPay, que, includedQ, perPayQ;
    } total;
    GroupLines lines(LineKind::PayPeriod, bCurr);

    f.StartPage();
    auto addRecord = [&](bool startsGroup) { lines.Add(rs, startsGroup); };
    auto groupLine = [&] {
      const GroupLine g = lines.Take();
      t.FontSize = 9;
      PrintText(0.5, f.y, g.name);
      PrintTextR(3.0, f.y, FormatCur(g.payPeriods));
      PrintTextR(3.6, f.y, FormatCur(g.toDate));
      PrintTextR(4.2, f.y, FormatCur(money(g.fed)));
      PrintTextR(4.8, f.y, FormatCur(money(g.included)));
      PrintTextR(5.4, f.y, FormatCur(money(g.perPay)));
      if (g.quebec) {
        PrintTextR(6.0, f.y, FormatCur(money(g.que)));
        PrintTextR(6.6, f.y, FormatCur(money(g.includedQ)));
        PrintTextR(7.2, f.y, FormatCur(money(g.perPayQ)));
      }
      // The second line of a group holds province, department and file, with a 1.5 line gap after
      // it.
      f.y += ht();
      PrintText(0.7, f.y, g.prov);
      PrintText(1.2, f.y, g.dept);
      PrintText(1.9, f.y, g.file);
      f.y += ht(1.5);
      total.fed += g.fed;
      total.included += g.included;
      total.perPay += g.perPay;
      total.que += g.que;
      total.includedQ += g.includedQ;
      total.perPayQ += g.perPayQ;
    };
    // A false result ends the report with no company totals and no EndPage.
    if (!RunGroups(f, rs, addRecord, groupLine)) return;

    PrintBold(1.9, f.y, QStringLiteral("COMPANY TOTALS:"));
    // Its width sets the length of the rules drawn under each total.
    const QString sample = QStringLiteral("999,999");
    PrintTotal(4.2, f.y, money(total.fed), sample);
    PrintTotal(4.8, f.y, money(total.included), sample);
    PrintTotal(5.4, f.y, money(total.perPay), sample);
    if (quebec) {
      PrintTotal(6.0, f.y, money(total.que), sample);
      PrintTotal(6.6, f.y, money(total.includedQ), sample);
      PrintTotal(7.2, f.y, money(total.perPayQ), sample);
    }
    // Closes the last page after the totals line.
    f.EndPage();
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.PrintPayPeriodReport"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
