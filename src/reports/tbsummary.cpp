// The Taxable Benefits Summary.
#include "calc/reportlines.h"
#include "reports/printobj.h"
#include "reports/reportframe.h"
#include "reports/summaryreports.h"
#include "shell/errors.h"
#include "shell/functions.h"

namespace kbl {

void PrintTBSummaryReport(RecordsetPtr& rs, bool bCurr) {
  try {
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    NeedRecords(rs);
    PrintTarget& t = *gPrintObj;
    // Scanned before the first page so that the headings and totals choose Quebec columns once for
    // the whole report. It also leaves the set on its first record for RunGroups.
    const bool quebec = AnyQuebec(rs);
    auto ht = [](double n = 1) { return LineHt(n).toDouble(); };

    ReportFrame f;
    f.title = QStringLiteral("Automobile Taxable Benefits Summary");
    f.bCurr = bCurr;
    f.top = 0.5, f.L = 0.5, f.R = 7.7, f.pageFull = 9.8, f.footerY = 10;
    // With Quebec records, "Taxable Benefit" is centred over the Federal and Quebec columns;
    // otherwise "Taxable" sits above "Benefit" in the single column.
    f.headings = [&](ReportFrame& p) {
      p.y += ht();
      if (quebec)
        PrintTextC(6.9, p.y, QStringLiteral("Taxable Benefit"));
      else
        PrintTextR(6.7, p.y, QStringLiteral("Taxable"));
      p.y += ht();
      t.FontBold = true;
      t.FontUnderline = true;
      PrintText(0.5, p.y, QStringLiteral("Employee Name"));
      PrintText(3.3, p.y, QStringLiteral("File No."));
      PrintText(4.6, p.y, QStringLiteral("Prov"));
      PrintText(5.2, p.y, QStringLiteral("Dept"));
      if (quebec) {
        PrintTextR(6.7, p.y, QStringLiteral("Federal"));
        PrintTextR(7.7, p.y, QStringLiteral("Quebec"));
      } else {
        PrintTextR(6.7, p.y, QStringLiteral("Benefit"));
      }
      t.FontBold = false;
      t.FontUnderline = false;
      p.y += ht(1.5);
    };

    GroupLines lines(LineKind::Summary, bCurr);
    // The federal and Quebec company totals are kept apart.
    Currency totalFed, totalQue;

    f.StartPage();
    auto addRecord = [&](bool startsGroup) { lines.Add(rs, startsGroup); };
    auto groupLine = [&] {
      const GroupLine g = lines.Take();
      t.FontSize = 10;
      PrintText(0.5, f.y, g.name);
      PrintText(3.3, f.y, g.file);
      PrintText(4.6, f.y, g.prov);
      PrintText(5.2, f.y, g.dept);
      PrintTextR(6.7, f.y, FormatCur(QVariant::fromValue(g.fed)));
      // A row shows a Quebec amount only for a Quebec group, but totalQue still adds every group's
      // que.
      if (g.quebec) PrintTextR(7.7, f.y, FormatCur(QVariant::fromValue(g.que)));
      f.y += ht(1.5);
      totalFed += g.fed;
      totalQue += g.que;
    };
    // When the run stops at a page end, no totals are printed.
    if (!RunGroups(f, rs, addRecord, groupLine)) return;

    // The totals keep the type in force: 10 point after a row, the headings' 12 point on a page of their own.
    PrintText(3.3, f.y, QStringLiteral("COMPANY TOTALS:"));
    PrintTotal(6.7, f.y, QVariant::fromValue(totalFed), QStringLiteral("99,999"));
    // The Quebec total is printed only when the headings opened a Quebec column; its rules are
    // sized to "99,999".
    if (quebec) PrintTotal(7.7, f.y, QVariant::fromValue(totalQue), QStringLiteral("99,999"));
    f.EndPage();
  } catch (...) {
    // Any failure, including a missing record set, is reported under the writer's name, and then
    // the document is ended.
    ReportError(QStringLiteral("PrintReports.PrintTBSummaryReport"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
