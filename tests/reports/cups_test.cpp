// Printing through the native printer path: a real print queue (cups-pdf) turns the job into a PDF file,
// which is read back. The scheduler finishes the job on its own time, so the test waits for the file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>

#include "reports/pdfread.h"
#include "reports/printobj.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

class CupsTest : public test::KblTest {
 protected:
  void TearDown() override {
    PrintObj().EndDoc();
    gPrintObj = nullptr;
    KblTest::TearDown();
  }
};

// The file cups-pdf writes for a job titled `title` in `folder`, once it is a whole PDF; null after a minute.
QString WaitForPdf(const QString& folder, const QString& title) {
  QDir().mkpath(folder);
  QFileSystemWatcher watcher({folder});
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    const QStringList found = QDir(folder).entryList({title + QStringLiteral("*.pdf")}, QDir::Files);
    for (const QString& name : found) {
      const QString path = QDir(folder).filePath(name);
      if (watcher.files().isEmpty()) watcher.addPath(path);
      // A file still being written has no trailer yet and does not read.
      if (!test::ReadPdf(path, true).empty()) return path;
    }
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, &QEventLoop::quit);
    // The scheduler's last step (the file's mode) may come before the file is whole: look again now and then.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return QString();
}

TEST_F(CupsTest, ATwoPageJobPortraitThenLandscapeThroughAPrintQueue) {
  const QString queue = qEnvironmentVariable("KBL_CUPS_QUEUE", QStringLiteral("KorbelaPDF"));
  if (QPrinterInfo::printerInfo(queue).isNull())
    GTEST_SKIP() << "No print queue \"" << queue.toStdString()
                 << "\" is reachable (no cupsd running, or the queue is not added); scripts/test starts cupsd and "
                    "adds it with scripts/cups-queue.";
  const QString folder = qEnvironmentVariable("KBL_CUPS_PDF_DIR", QDir::homePath() + QStringLiteral("/PDF"));
  const QString title = QStringLiteral("korbelatest%1x%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QDateTime::currentMSecsSinceEpoch());

  // The job: a portrait report of one page, then a landscape one.
  auto printJob = [] {
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    gPrintObj->FontSize = 12;
    PrinterPageStart();
    PrintText(1, 1, "Portrait");
    PrintTextR(7, 2, "(1,234)");
    PrintStandardLine(1, 3, 7, 3);
    PrinterNewPage();
    SetupPrintObj(vbPRPSLetter, vbPRORLandscape);
    gPrintObj->FontSize = 12;
    PrinterPageStart();
    PrintText(9, 1, "Landscape");
    PrinterNewPage();
    PrinterEndDoc();
  };
  // Once to a PDF file, as the page should look ...
  const QString expected = DirFile("expected.pdf");
  ASSERT_TRUE(ChoosePdfTarget(expected));
  printJob();
  // ... and once through the queue.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPrinterName(queue);
  ASSERT_TRUE(printer.isValid());
  ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
  printer.setDocName(title);
  PrintObj().UsePrinter(&printer);
  printJob();
  EXPECT_TRUE(dialogs.requests.empty());

  const QString pdf = WaitForPdf(folder, title);
  ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the queue in " << folder.toStdString();
  const auto pages = test::ReadPdf(pdf);
  // Both pages come out on letter sheets; the landscape page is turned on its sheet, as a printer does.
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& page : pages) {
    EXPECT_NEAR(page.width, 8.5, 0.01);
    EXPECT_NEAR(page.height, 11, 0.01);
  }
  // The queue's converter turns the fonts into drawn glyphs, so the first page is compared by its ink with
  // the PDF file's: each line's ink stands in the same place from the corner of the printable area (the
  // printer's, and the PDF's margin) within 0.01 inch.
  const int dpi = 300;
  const QImage got = test::RenderPdfPage(pdf, 1, dpi), want = test::RenderPdfPage(expected, 1, dpi);
  ASSERT_FALSE(got.isNull());
  ASSERT_FALSE(want.isNull());
  const QPointF corner = printer.pageLayout().paintRect(QPageLayout::Inch).topLeft();
  for (double line : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(line);
    const QRectF g = test::InkBox(got, dpi, corner.y() + line - 0.2, corner.y() + line + 0.5).translated(-corner);
    const QRectF w = test::InkBox(want, dpi, kPdfMargin + line - 0.2, kPdfMargin + line + 0.5)
                         .translated(-kPdfMargin, -kPdfMargin);
    ASSERT_FALSE(g.isEmpty());
    ASSERT_FALSE(w.isEmpty());
    EXPECT_NEAR(g.left(), w.left(), 0.01);
    EXPECT_NEAR(g.right(), w.right(), 0.01);
    EXPECT_NEAR(g.top(), w.top(), 0.01);
    EXPECT_NEAR(g.bottom(), w.bottom(), 0.01);
  }
  // Landscape: one word whose letters run along the sheet's long side, in one column.
  ASSERT_GE(pages[1].words.size(), 5u);
  for (const auto& w : pages[1].words) EXPECT_NEAR(w.xMin, pages[1].words[0].xMin, 0.01);
  const auto [top, bottom] = std::minmax_element(pages[1].words.begin(), pages[1].words.end(),
                                                 [](const auto& a, const auto& b) { return a.yMin < b.yMin; });
  EXPECT_GT(bottom->yMin - top->yMin, 0.5);
  if (qEnvironmentVariableIsEmpty("KBL_KEEP_CUPS_PDF")) QFile::remove(pdf);
}

// Runs lpadmin with the arguments; true when it succeeded.
bool LpAdmin(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("lpadmin"), args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST_F(CupsTest, APrinterThatGoesAwayBetweenPagesEndsTheRunAndSendsNothing) {
  const QString queue = QStringLiteral("KorbelaGone%1").arg(QCoreApplication::applicationPid());
  if (!LpAdmin({"-p", queue, "-E", "-v", "cups-pdf:/", "-m", "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"}) ||
      QPrinterInfo::printerInfo(queue).isNull())
    GTEST_SKIP() << "A print queue cannot be added here (no cupsd running, or no right to add queues); "
                    "scripts/test starts cupsd.";
  QPrinter printer(QPrinter::HighResolution);
  printer.setPrinterName(queue);
  printer.setDocName(queue);
  PrintObj().UsePrinter(&printer);
  gPrintObj = &PrintObj();
  SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
  PrintText(1, 1, "Page 1");
  PrinterNewPage();
  EXPECT_EQ(CancelMark(), "");
  ASSERT_TRUE(LpAdmin({"-x", queue}));
  PrintText(1, 1, "Page 2");
  dialogs.Answer(vbOK);
  PrinterNewPage();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Functions.PrinterNewPage");
  EXPECT_TRUE(dialogs.Last().text.contains(queue + "\" is no longer available")) << dialogs.Last().text.toStdString();
  // The run stops at the page end, and its end sends nothing.
  EXPECT_EQ(CancelMark(), "X");
  EXPECT_FALSE(PrintObj().JobOpen());
  PrinterEndDoc();
  EXPECT_EQ(dialogs.requests.size(), 1u);
  SetCancelMark(QString());
}

}  // namespace
}  // namespace kbl
