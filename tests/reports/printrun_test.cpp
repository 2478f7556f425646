// The runs of the report selection window on a real year database: the messages for nothing to print,
// the order of the reports, the count question and the Status box, stopping and closing during a run,
// and a PDF file written from the same run. The writers here are stand-ins that print one line per record
// (or per report), so the run's order, pages and stops can be read back.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "../screens/screenfixture.h"
#include "pdfread.h"
#include "reports/preview.h"
#include "reports/printobj.h"
#include "reports/printreports.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/values.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kbl::test {
namespace {

// The preview is on screen (a closed one is gone once deletions are done).
bool PreviewOpen() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return PreviewForm() && PreviewForm()->isVisible();
}

class PrintRunTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    InstallReports();
    // Stand-in writers: each call is noted, and draws a line and ends a page as a real writer does (on the
    // preview and into a PDF; the machine's printer is left alone).
    auto page = [](const QString& what) {
      if (!gPrintObj || gPrintObj->Kind() == PrintKind::Printer) return;
      SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
      PrinterPageStart();
      PrintText(1, 1, what);
      PrinterNewPage();
    };
    auto line = [this, page](const QString& what) {
      calls << what;
      page(what);
      if (onCall) onCall(calls.size());
    };
    auto year = [](bool cur) { return cur ? QStringLiteral("2000") : QStringLiteral("2001"); };
    auto name = [](RecordsetPtr& rs) { return CStrX(rs->Value(QStringLiteral("Name"))); };
    // A summary writer notes each record of the set (one page for the whole report).
    auto summary = [this, year, page](const char* title) {
      return [this, year, page, title](PrintReports&, RecordsetPtr& rs, bool cur) {
        QStringList names;
        for (; !rs->EOF_(); rs->MoveNext()) names << CStrX(rs->Value(QStringLiteral("Name"))).section(' ', 1);
        calls << QString::fromLatin1(title) + ' ' + year(cur) + ' ' + names.join(',');
        page(calls.back());
      };
    };
    ReportWriters& w = Writers();
    w = ReportWriters{};
    w.PrintTBSummaryReport = summary("TBS");
    w.PrintEmployeeList = summary("List");
    w.PrintPayPeriodReport = summary("Pay");
    w.PrintTaxReport = [summary](PrintReports& p, RecordsetPtr& rs, bool cur, bool gst) {
      summary(gst ? "GST" : "QST")(p, rs, cur);
    };
    w.PrintDetailReport = [line, year, name](PrintReports&, RecordsetPtr& rs, bool fed, bool cur) {
      line(QStringLiteral("Detail %1 %2 %3").arg(fed ? "Fed" : "Que", year(cur), name(rs)));
    };
    w.PrintDEForm = [line, year, name](PrintReports&, RecordsetPtr& rs, bool cur) {
      line(QStringLiteral("Form %1 %2").arg(year(cur), name(rs)));
    };
  }
  void TearDown() override {
    SetPageWaitHook({});
    Writers() = ReportWriters{};
    if (PrintReports* w = PrintReportsWindow()) w->close();
    ClosePreview();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScreenTest::TearDown();
  }
  // A company with one employee per province given (name "Person <prov>"), each with n cars of 2000.
  void Company(const QStringList& provinces, int cars = 1, const QString& dept = QString()) {
    const long co = AddCompany("Acme");
    for (const QString& p : provinces) {
      const long e = Person(co, "Person " + p, p, {{"Department", dept}});
      for (int i = 0; i < cars; ++i)
        Put("Vehicle", "VehicleNumber",
            {{"CompanyNumber", int(co)}, {"EmployeeNumber", int(e)}, {"Description", QString("Car %1").arg(i)},
             {"DateAvailable", QDate(2000, 1, 1)}, {"CostType", "C"}, {"Cost", 20000 + i},
             {"DaysAvailableCur", 366}, {"DaysAvailablePlan", 365}});
    }
    ReadCompanies();
  }
  static PrintReports* Open(int kind) {
    Start(static_cast<int16_t>(kind));
    PrintReports* w = PrintReportsWindow();
    if (w) w->Form_Activate();
    return w;
  }
  // The entire company, current year only, Federal only.
  static void Everyone(PrintReports* w) {
    w->opt[1]->setChecked(true);
    w->chkYear[0]->setChecked(true);
    if (w->iReport == 2) w->opt[11]->setChecked(true);
  }
  static bool Idle(PrintReports* w) {
    return w->cmdPrint->isEnabled() && w->cmdPreview->isEnabled() && w->cmdSavePdf->isEnabled() && !gPreview;
  }

  QStringList calls;
  std::function<void(int)> onCall;
};

TEST_F(PrintRunTest, NothingToPrintGivesItsMessageAndPrintsNothing) {
  struct Case {
    const char* name;
    int kind;
    std::function<void(PrintReports*)> choose;
    QString message;
  };
  const QString noMatch = "No employees with vehicles match the criteria you have selected.";
  const Case cases[] = {
      {"no year", 2, [](PrintReports* w) { w->chkYear[0]->setChecked(false); w->chkYear[1]->setChecked(false); },
       "Select either current year or planning year."},
      {"no report", 1, [](PrintReports* w) { for (QCheckBox* b : w->chkReports) b->setChecked(false); },
       "At least one report must be selected"},
      {"no province matches", 2,
       [](PrintReports* w) { w->opt[7]->setChecked(true); w->comProv->setEditText("NB"); }, noMatch},
      {"no department matches", 3,
       [](PrintReports* w) { w->opt[9]->setChecked(true); w->txt[0]->setText("X' OR '1'='1"); }, noMatch},
  };
  Company({"ON", "QC"}, 1, "SALES");
  for (const Case& c : cases) {
    for (bool preview : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (preview ? " preview" : " print"));
      PrintReports* w = Open(c.kind);
      ASSERT_TRUE(w);
      Everyone(w);
      if (c.kind == 1) w->chkReports[0]->setChecked(true);
      c.choose(w);
      dialogs.Clear();
      dialogs.Answer(vbOK);
      (preview ? w->cmdPreview : w->cmdPrint)->click();
      EXPECT_EQ(dialogs.Texts(), QStringList{c.message});
      EXPECT_TRUE(calls.isEmpty()) << calls.join('|').toStdString();
      EXPECT_TRUE(Idle(w));
      EXPECT_FALSE(PreviewOpen());  // no empty preview left behind
      w->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST_F(PrintRunTest, CompanyReportsRunInTheirOrderTheQstOnQuebecEmployeesAlone) {
  Company({"ON", "QC", "AB"});
  PrintReports* w = Open(1);
  ASSERT_TRUE(w);
  for (QCheckBox* b : w->chkReports) b->setChecked(true);
  w->chkYear[1]->setChecked(true);  // the planning year alone
  w->opt[2]->setChecked(true);      // by name
  dialogs.Clear();
  dialogs.Answer(vbOK);
  w->cmdPrint->click();
  EXPECT_EQ(calls, (QStringList{"TBS 2001 AB,ON,QC", "List 2001 AB,ON,QC", "Pay 2001 AB,ON,QC",
                                "GST 2001 AB,ON,QC", "QST 2001 QC"}));
  EXPECT_EQ(dialogs.Texts(), QStringList{"Report(s) sent to printer."});
  EXPECT_TRUE(Idle(w));

  // Only the chosen reports, for the chosen year.
  calls.clear();
  for (int i : {0, 1, 2, 4}) w->chkReports[i]->setChecked(false);
  w->chkYear[0]->setChecked(true);
  dialogs.Answer(vbOK);
  w->cmdPrint->click();
  EXPECT_EQ(calls, QStringList{"GST 2000 AB,ON,QC"});
}

TEST_F(PrintRunTest, ManyVehiclesAskFirstAndTheStatusBoxCancelStopsOnlyOnYes) {
  Company({"ON"}, 12);
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  Everyone(w);
  // Cancel pressed on the Status box after the 2nd and the 5th page: No the first time, Yes the second.
  bool statusShown = true;
  QString statusText;
  onCall = [&](int n) {
    statusShown = statusShown && StatusForm()->isVisible();
    statusText = StatusForm()->lblMessage->text();
    if (n == 2 || n == 5) StatusForm()->cmdCancel->click();
  };
  dialogs.Clear();
  dialogs.Answer(vbYes);  // the count question
  dialogs.Answer(vbNo);   // Cancel printing? No
  dialogs.Answer(vbYes);  // Cancel printing? Yes
  dialogs.Answer(vbOK);   // sent
  w->cmdPrint->click();
  ASSERT_EQ(dialogs.requests.size(), 4u);
  EXPECT_EQ(dialogs.requests[0].text, " 12 vehicles match the criteria you have selected. Continue?");
  EXPECT_EQ(dialogs.requests[0].buttons, vbYesNo);
  EXPECT_EQ(dialogs.requests[1].text, "Click to cancel printing");
  EXPECT_EQ(dialogs.requests[1].title, "Cancel printing?");
  EXPECT_EQ(dialogs.requests[2].text, "Click to cancel printing");
  EXPECT_EQ(dialogs.requests[3].text, "Report(s) sent to printer.");
  EXPECT_EQ(calls.size(), 5);  // the No let the run go on; the Yes stopped it before the 6th record
  EXPECT_TRUE(statusShown);
  EXPECT_EQ(statusText, "Printing ");
  EXPECT_FALSE(StatusForm()->isVisible());
  EXPECT_TRUE(Idle(w));

  // Answering No to the count question prints nothing.
  calls.clear();
  onCall = nullptr;
  dialogs.Answer(vbNo);
  w->cmdPrint->click();
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(Idle(w));
}

TEST_F(PrintRunTest, ASingleBlankFormIsOneFormForTheFirstVehicle) {
  Company({"AB", "ON"}, 2);
  PrintReports* w = Open(3);
  ASSERT_TRUE(w);
  Everyone(w);
  w->chkBlankForm->setChecked(true);
  dialogs.Clear();
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  w->cmdPrint->click();
  EXPECT_EQ(calls, QStringList{"Form 2000 Person AB"});
  EXPECT_EQ(dialogs.Texts().last(), "Report(s) sent to printer.");
}

TEST_F(PrintRunTest, CloseDuringAPreviewEndsTheRunAtTheNextReportAndClosesTheWindow) {
  Company({"ON", "QC"}, 2);
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  QPointer<PrintReports> guard(w);
  Everyone(w);
  w->opt[10]->setChecked(true);  // both versions
  int waits = 0;
  SetPageWaitHook([&] {
    ++waits;
    EXPECT_TRUE(PreviewForm() && PreviewForm()->isVisible());
    if (waits == 1) {
      guard->cmdClose->click();  // refused as a close: the run goes on to the end of this report
      EXPECT_TRUE(guard);
      EXPECT_TRUE(guard->bCloseRequested);
    }
  });
  dialogs.Clear();
  w->cmdPreview->click();
  EXPECT_EQ(calls, QStringList{"Detail Fed 2000 Person ON"});
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(dialogs.requests.empty());  // no count question and no Status box on the preview
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(guard);
  EXPECT_EQ(PrintReportsWindow(), nullptr);
  EXPECT_FALSE(PreviewOpen());
  EXPECT_FALSE(gPreview);
}

TEST_F(PrintRunTest, PreviewPagesWaitAndCloseOnThePreviewEndsTheRun) {
  Company({"QC"}, 3);
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  Everyone(w);
  w->opt[10]->setChecked(true);
  int waits = 0;
  SetPageWaitHook([&] { tbPreview_ButtonClick(++waits == 3 ? "Close" : "Next"); });
  dialogs.Clear();
  w->cmdPreview->click();
  // Federal then Quebec for each vehicle; Close on the third page lets the record finish and stops the
  // run before the next one.
  EXPECT_EQ(calls, (QStringList{"Detail Fed 2000 Person QC", "Detail Que 2000 Person QC", "Detail Fed 2000 Person QC",
                                "Detail Que 2000 Person QC"}));
  EXPECT_EQ(waits, 4);
  EXPECT_TRUE(PrintReportsWindow());
  EXPECT_FALSE(PreviewOpen());
  EXPECT_TRUE(Idle(w));
}

TEST_F(PrintRunTest, AFailingRunIsReportedAndTheButtonsComeBack) {
  Company({"ON"}, 2);
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  Everyone(w);
  Writers().PrintDetailReport = [&](PrintReports& p, RecordsetPtr&, bool, bool) {
    EXPECT_FALSE(p.cmdPreview->isEnabled());
    throw DbError(482, "Printer error: the printer is gone");
  };
  SetPageWaitHook([] { tbPreview_ButtonClick("Next"); });
  dialogs.Clear();
  dialogs.Answer(vbOK);
  w->cmdPreview->click();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].title, "PrintReports.cmdPreview_Click");
  EXPECT_TRUE(dialogs.requests[0].text.contains("the printer is gone"));
  EXPECT_TRUE(Idle(w));
  EXPECT_FALSE(PreviewOpen());
}

TEST_F(PrintRunTest, SaveAsPdfRunsAsPrintIntoTheNamedFile) {
  Company({"AB", "ON"}, 6);  // 12 vehicles: no count question for a file
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  Everyone(w);
  const QString folder = Dir() + "/out";
  ASSERT_TRUE(QDir().mkpath(folder));
  dialogs.Clear();
  dialogs.AnswerText(folder + "/details");  // the suffix is added
  dialogs.Answer(vbOK);
  w->cmdSavePdf->click();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].kind, DialogKind::SaveFile);
  EXPECT_TRUE(dialogs.requests[0].filters.join(' ').contains("*.pdf"));
  const QString path = folder + "/details.pdf";
  EXPECT_EQ(dialogs.requests[1].text, "Report(s) saved in " + QDir::toNativeSeparators(path) + ".");
  EXPECT_EQ(calls.size(), 12);
  const std::vector<PdfPage> pages = ReadPdf(path);
  ASSERT_EQ(pages.size(), 12u);
  EXPECT_FALSE(pages[0].Find("AB").empty());
  EXPECT_FALSE(pages[11].Find("ON").empty());
  QProcess info;
  info.start("pdfinfo", {path});
  ASSERT_TRUE(info.waitForFinished());
  EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+12\\b")));
  EXPECT_TRUE(Idle(w));

  // The folder is remembered for the next file; a cancelled request runs nothing.
  calls.clear();
  dialogs.AnswerCancel();
  w->cmdSavePdf->click();
  EXPECT_EQ(dialogs.Last().initial, folder);
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PrintRunTest, TheCompanyReportsGoIntoOnePdfInTheirOrder) {
  Company({"ON", "QC"});
  InstallReports();  // the real writers
  PrintReports* w = Open(1);
  ASSERT_TRUE(w);
  for (QCheckBox* b : w->chkReports) b->setChecked(true);
  w->chkYear[0]->setChecked(true);
  const QString path = Dir() + "/company.pdf";
  dialogs.Clear();
  dialogs.AnswerText(path);
  dialogs.Answer(vbOK);
  w->cmdSavePdf->click();
  EXPECT_EQ(dialogs.Texts().last(), "Report(s) saved in " + QDir::toNativeSeparators(path) + ".");
  const std::vector<PdfPage> pages = ReadPdf(path);
  ASSERT_EQ(pages.size(), 5u);  // one page each: summary, list, pay period, G.S.T., Q.S.T.
  EXPECT_GT(pages[1].width, pages[1].height);  // the list is landscape
  EXPECT_FALSE(pages[3].Find("GST/HST").empty() && pages[3].Find("G.S.T.").empty() && pages[3].Find("GST").empty());
  EXPECT_FALSE(pages[4].Find("QST").empty() && pages[4].Find("Q.S.T.").empty());
  EXPECT_TRUE(pages[4].Find("ON").empty());  // the Q.S.T. report lists the Quebec employee alone
  EXPECT_TRUE(Idle(w));
}

TEST_F(PrintRunTest, PrinterSetupShowsThePrintDialogAndCancellingIsSilent) {
  Company({"ON"});
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  const QString before = w->txtCurrentPrinter->text();
  QString title;
  bool pageRange = true;
  SetPrintDialogRunner([&](QPrintDialog& d) {
    title = d.windowTitle();
    pageRange = d.testOption(QAbstractPrintDialog::PrintPageRange);
    return int(QDialog::Rejected);
  });
  dialogs.Clear();
  w->cmdPrinterSetup->click();
  SetPrintDialogRunner({});
  EXPECT_EQ(title, "Print");
  EXPECT_FALSE(pageRange);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(w->txtCurrentPrinter->text(), before);
}

TEST_F(PrintRunTest, TheReportsMenuAndTheEditWindowsPrintOpenTheirKinds) {
  Company({"ON"});
  ASSERT_TRUE(gMainScrn);
  const struct {
    QAction* item;
    int kind;
  } items[] = {{gMainScrn->mnuReportsCompany, 1}, {gMainScrn->mnuReportsEmployee, 2}, {gMainScrn->mnuReportsDataEntry, 3}};
  for (const auto& i : items) {
    EXPECT_TRUE(i.item->isEnabled());
    i.item->trigger();
    ASSERT_TRUE(PrintReportsWindow());
    EXPECT_EQ(PrintReportsWindow()->iReport, i.kind);
    PrintReportsWindow()->close();
  }
  for (int kind : {1, 2}) {
    Links().printStart(kind);
    ASSERT_TRUE(PrintReportsWindow());
    EXPECT_EQ(PrintReportsWindow()->iReport, kind);
    PrintReportsWindow()->close();
  }
}

}  // namespace
}  // namespace kbl::test
