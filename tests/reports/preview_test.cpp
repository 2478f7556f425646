// The preview window and the page flow on it: every page waits in the running event loop until Next, Close,
// Escape, the Status box's Cancel or the window's closing; AskCancelPrint on the preview and when printing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "reports/preview.h"
#include "reports/printobj.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

class PreviewTest : public test::KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    ShowMainScrn();
    m = gMainScrn;
    InstallPreview();
    gPreview = true;
    ChoosePrintTarget();
  }
  void TearDown() override {
    SetPageWaitHook({});
    ClosePreview();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gPreview = false;
    gPrintObj = nullptr;
    StatusBox(false);
    SetPauseTag(QString());
    delete gMainScrn;
    gMainScrn = nullptr;
    KblTest::TearDown();
  }
  // A report as the writers draw one: set-up, then per page its drawing, the page end and the cancel test.
  int RunReport(int pages, int orientation = vbPRORPortrait) {
    SetupPrintObj(vbPRPSLetter, orientation);
    gPrintObj->FontSize = 12;
    int drawn = 0;
    for (int page = 1; page <= pages; ++page) {
      PrinterPageStart();
      PrintText(1, 1, QStringLiteral("Page %1").arg(page));
      PrintStandardLine(1, 2, 7, 2);
      ++drawn;
      PrinterNewPage();
      if (CancelMark() == QLatin1String("X")) break;
    }
    return drawn;
  }
  // Runs fn once the page's wait has begun (from the event loop, as a person's click would come).
  static void Later(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
  }

 public:
  QWidget* Button(QAction* a) { return m->tbPreview->widgetForAction(a); }
  MainScrn* m = nullptr;
};

TEST_F(PreviewTest, EveryPageWaitsForNext) {
  struct Wait {
    QString tag;
    size_t steps;
    int drawnAtClick = -1;
    size_t stepsAfterClick = 99;
  };
  std::vector<Wait> waits;
  int drawn = 0;
  SetPageWaitHook([&] {
    waits.push_back({PauseTag(), PreviewForm()->Steps().size()});
    const size_t i = waits.size() - 1;
    Later([&, i] {
      waits[i].drawnAtClick = drawn;
      QTest::mouseClick(Button(m->tbPreviewNext), Qt::LeftButton);
      waits[i].stepsAfterClick = PreviewForm()->Steps().size();
    });
  });
  SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
  for (int page = 1; page <= 3; ++page) {
    PrintText(1, 1, QStringLiteral("Page %1").arg(page));
    drawn = page;
    PrinterNewPage();
    EXPECT_EQ(PauseTag(), "");
    EXPECT_EQ(CancelMark(), "");
  }
  PrinterEndDoc();
  ASSERT_EQ(waits.size(), 3u);
  for (size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(waits[i].tag, "Paused");
    EXPECT_EQ(waits[i].steps, 1u);
    // The click came while that page waited, and cleared the page.
    EXPECT_EQ(waits[i].drawnAtClick, static_cast<int>(i) + 1);
    EXPECT_EQ(waits[i].stepsAfterClick, 0u);
  }
}

TEST_F(PreviewTest, CloseEscapeStatusCancelAndClosingTheWindowStopTheRun) {
  struct Case {
    const char* what;
    std::function<void(PreviewTest*)> act;
  };
  const std::vector<Case> cases = {
      {"Close", [](PreviewTest* t) { QTest::mouseClick(t->Button(t->m->tbPreviewClose), Qt::LeftButton); }},
      {"Escape", [](PreviewTest*) { QTest::keyClick(PreviewForm(), Qt::Key_Escape); }},
      {"Status Cancel", [](PreviewTest*) { QTest::mouseClick(StatusForm()->cmdCancel, Qt::LeftButton); }},
      {"window closed", [](PreviewTest*) { ClosePreview(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPrintObj->UsePreview(LoadPreview());
    StatusBox(true, QStringLiteral("Printing"), true);
    int waits = 0;
    SetPageWaitHook([&] {
      if (++waits == 2) Later([&] { c.act(this); });
      else Later([&] { QTest::mouseClick(Button(m->tbPreviewNext), Qt::LeftButton); });
    });
    EXPECT_EQ(RunReport(5), 2);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(PauseTag(), "");
    EXPECT_EQ(CancelMark(), "X");
    // On the preview the run stops without a question; the mark is emptied.
    EXPECT_TRUE(AskCancelPrint());
    EXPECT_EQ(CancelMark(), "");
    PrinterEndDoc();
    StatusBox(false);
  }
  EXPECT_TRUE(dialogs.requests.empty());
  // The last case closed the window: its place is saved, the count label is back, and a page end without
  // a window does not wait.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(IsLoaded(QStringLiteral("Preview")));
  EXPECT_FALSE(m->tbPreview->isVisible());
  EXPECT_TRUE(m->lblNumEmployees->isVisible());
  for (const char* key : {"PreviewLeft", "PreviewTop", "PreviewWidth", "PreviewHeight"})
    EXPECT_NE(GetSetting(kAppTitle, "Settings", key, "<absent>"), "<absent>") << key;
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "PreviewWidth").toDouble(), 12240, TwipsPerPixelX() + 0.5);
  int waits = 0;
  SetPageWaitHook([&] { ++waits; });
  PrinterNewPage();
  EXPECT_EQ(waits, 0);
}

TEST_F(PreviewTest, SetupPlacesTheWindowAtThePageSize) {
  struct Case {
    int paper, orientation;
    double width, height;  // inches
  };
  const std::vector<Case> cases = {{vbPRPSLetter, vbPRORPortrait, 8.5, 11},
                                   {vbPRPSLetter, vbPRORLandscape, 11, 8.5},
                                   {vbPRPSLegal, vbPRORPortrait, 8.5, 14},
                                   {vbPRPSLegal, vbPRORLandscape, 14, 8.5}};
  for (const Case& c : cases) {
    SetupPrintObj(c.paper, c.orientation);
    Preview* p = PreviewForm();
    ASSERT_NE(p, nullptr);
    QMdiSubWindow* frame = p->Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), "Preview Report");
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    const Placement place = GetPlacement(frame);
    EXPECT_NEAR(place.width, c.width * 1440, TwipsPerPixelX());
    EXPECT_NEAR(place.height, c.height * 1440, TwipsPerPixelY());
    EXPECT_EQ(p->ScaleWidth, c.width);
    EXPECT_EQ(p->ScaleHeight, c.height);
    // No minimise, maximise or close buttons; a fixed border.
    EXPECT_FALSE(frame->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                         Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
  }
  EXPECT_TRUE(m->tbPreview->isVisible());
  EXPECT_FALSE(m->lblNumEmployees->isVisible());
  EXPECT_TRUE(IsLoaded(QStringLiteral("Preview")));
  // The main window refuses its close control while the preview is open.
  EXPECT_FALSE(m->QueryUnload(true));
}

// Dark pixels of a picture inside a rectangle.
int DarkPixels(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = qMax(0, r.top()); y <= qMin(img.height() - 1, r.bottom()); ++y)
    for (int x = qMax(0, r.left()); x <= qMin(img.width() - 1, r.right()); ++x)
      if (qGray(img.pixel(x, y)) < 128) ++n;
  return n;
}

TEST_F(PreviewTest, ThePageIsDrawnToScaleAndRedrawnFromMemory) {
  SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
  gPrintObj->FontSize = 12;
  PrintText(1, 1, "Taxable Benefits Summary");
  PrintStandardLine(1, 2, 7, 2);
  PrintStandardBox(5, 5, 6, 6, 2);
  // Rows of a report below the rule (not measured here; they make the page read like one).
  gPrintObj->FontSize = 10;
  const char* rows[][2] = {{"Adams, Carol", "4,512"}, {"Baker, Dan", "(1,234)"}, {"Chen, Li", "12,870"}};
  for (int i = 0; i < 3; ++i) {
    PrintText(1, 2.4 + 0.25 * i, rows[i][0]);
    PrintTextDL(2.6, 2.4 + 0.25 * i, "Standby charge", 2);
    PrintTextR(6.5, 2.4 + 0.25 * i, rows[i][1]);
  }
  UnderLine(6.5, 2.4 + 0.25 * 2, "99,999");
  PrintBold(1, 3.3, "Total");
  PrintTextR(6.5, 3.3, "16,148");
  UnderLineDbl(6.5, 3.3, "99,999");
  PrintDottedLine(1, 4, 7, 4);
  PrintShadedBox(1, 4.2, 7, 4.6);
  PrintBullet(1.2, 4.3);
  PrintText(1.4, 4.3, "Shaded note with a bullet");
  Preview* p = PreviewForm();
  const QImage img = p->grab().toImage();
  const double sx = p->width() / 8.5, sy = p->height() / 11.0;
  auto inches = [&](double x1, double y1, double x2, double y2) {
    return QRect(QPoint(int(x1 * sx), int(y1 * sy)), QPoint(int(x2 * sx), int(y2 * sy)));
  };
  // Text right of and below (1, 1), a rule at y 2 from 1 to 7, a filled box from 5 to 6.
  EXPECT_GT(DarkPixels(img, inches(1, 1, 3, 1.25)), 50);
  EXPECT_EQ(DarkPixels(img, inches(0, 0, 0.95, 1.8)), 0);
  EXPECT_GE(DarkPixels(img, inches(1, 1.97, 7, 2.03)), int(6 * sx));
  EXPECT_EQ(DarkPixels(img, inches(7.05, 1.9, 8, 2.1)), 0);
  EXPECT_GT(DarkPixels(img, inches(5.05, 5.05, 5.95, 5.95)), int(0.8 * sx * 0.8 * sy));
  // Covered and shown again: the same page.
  p->Frame()->hide();
  p->Frame()->show();
  EXPECT_EQ(p->grab().toImage(), img);
  // A picture for the record, when asked for (under xvfb-run, with the window system's frame).
  const QString shot = qEnvironmentVariable("KBL_PREVIEW_SHOT");
  if (!shot.isEmpty()) {
    m->resize(900, 700);
    m->show();
    QApplication::processEvents();
    EXPECT_TRUE(m->grab().save(shot));
  }
}

TEST_F(PreviewTest, AskCancelPrintWhenPrinting) {
  // Printing: the question is asked; No goes on and empties the mark, Yes stops.
  ASSERT_TRUE(ChoosePdfTarget(DirFile("job.pdf")));
  EXPECT_FALSE(AskCancelPrint());  // no mark, no question
  EXPECT_TRUE(dialogs.requests.empty());
  const std::vector<std::pair<int, bool>> answers = {{vbNo, false}, {vbYes, true}};
  for (auto [answer, stops] : answers) {
    SetCancelMark(QStringLiteral("X"));
    dialogs.Answer(answer);
    EXPECT_EQ(AskCancelPrint(), stops);
    EXPECT_EQ(CancelMark(), "");
    EXPECT_EQ(dialogs.Last().text, "Click to cancel printing");
    EXPECT_EQ(dialogs.Last().title, "Cancel printing?");
    EXPECT_EQ(dialogs.Last().buttons, vbYesNo);
  }
  PrinterEndDoc();
}

}  // namespace
}  // namespace kbl

namespace kbl {
namespace {

// Closing the main window while a page waits ends the program there: the window's place is saved, and the
// report does not go on drawing into a window that is gone.
TEST(PreviewProgram, ExitWhileAPageWaitsEndsTheProgramCleanly) {
  QTemporaryDir programDir, settingsDir;
  QProcess probe;
  probe.start(QStringLiteral(PREVIEW_PROBE_EXE), {programDir.path(), settingsDir.path()});
  ASSERT_TRUE(probe.waitForFinished(60000));
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), "waiting");
  SetSettingsFolder(settingsDir.path());
  EXPECT_NE(GetSetting(kAppTitle, "Settings", "MainLeft", "<absent>"), "<absent>");
  EXPECT_NE(GetSetting(kAppTitle, "Settings", "PreviewLeft", "<absent>"), "<absent>");
}

}  // namespace
}  // namespace kbl
