// Window placement in twips, FixPosition, open windows by name, and the Status box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

// The fixture deletes any main window a test opened with ShowMainScrn and clears gMainScrn, so the
// next test starts without one.
class PlacementTest : public KblTest {
 protected:
  void TearDown() override {
    delete gMainScrn;
    gMainScrn = nullptr;
    KblTest::TearDown();
  }
  // Screen size in twips: the primary screen's pixels times twips per pixel.
  static double ScreenWidthTwips() {
    return QGuiApplication::primaryScreen()->geometry().width() * TwipsPerPixelX();
  }
  static double ScreenHeightTwips() {
    return QGuiApplication::primaryScreen()->geometry().height() * TwipsPerPixelY();
  }
  // One pixel, in twips: what a round trip through the screen may lose.
  static double Pixel() { return TwipsPerPixelX(); }
};

// Twips per pixel times the logical DPI is 1440, so placing at 1440 and 2880 twips lands at one
// and two inches in pixels.
TEST_F(PlacementTest, TwipsFollowTheScreensLogicalResolution) {
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  EXPECT_DOUBLE_EQ(TwipsPerPixelX() * dpi, 1440.0);
  QWidget w;
  SetPlacement(&w, {1440, 2880, 1440 * 3, 1440 * 2});
  EXPECT_EQ(w.pos(), QPoint(qRound(dpi), qRound(2 * dpi)));
  EXPECT_EQ(w.size(), QSize(qRound(3 * dpi), qRound(2 * dpi)));
}

TEST_F(PlacementTest, MainWindowWithoutSettingsOpensAtItsDefaults) {
  ShowMainScrn();
  const Placement p = GetPlacement(gMainScrn);
  // A tolerance of one pixel allows for the rounding to pixels on the way out and back.
  EXPECT_NEAR(p.left, 1000, Pixel());
  EXPECT_NEAR(p.top, 1000, Pixel());
  EXPECT_NEAR(p.width, 6300, Pixel());
  EXPECT_NEAR(p.height, 4000, Pixel());
}

TEST_F(PlacementTest, MainWindowRestoresItsStoredPlaceAndFixesOneOffTheScreen) {
  // ScreenWidthTwips() - 50 puts the left edge within 100 twips of the screen's right side, which
  // FixPosition moves to 0.
  const QString right = QString::number(ScreenWidthTwips() - 50);  // left edge past the screen less 100
  SaveSetting(kAppTitle, "Settings", "MainLeft", right);
  SaveSetting(kAppTitle, "Settings", "MainTop", "1500");
  SaveSetting(kAppTitle, "Settings", "MainWidth", "50");
  SaveSetting(kAppTitle, "Settings", "MainHeight", "50");
  ShowMainScrn();
  const Placement p = GetPlacement(gMainScrn);
  EXPECT_NEAR(p.left, 0, Pixel());
  EXPECT_NEAR(p.top, 1500, Pixel());
  // The stored 50×50 size is enlarged to the main window's minimums of 6300×4000; the stored top
  // of 1500 is kept.
  EXPECT_NEAR(p.width, 6300, Pixel());  // enlarged to the main window's minimums
  EXPECT_NEAR(p.height, 4000, Pixel());
}

// A stored measure that is not a number is named in a message and its default is used; the rest of the
// stored place still counts.
TEST_F(PlacementTest, StoredPlaceThatIsNotANumberFallsBackToItsDefault) {
  SaveSetting(kAppTitle, "Settings", "MainTop", "abc");
  SaveSetting(kAppTitle, "Settings", "MainLeft", "2000");
  // Answers the message about the unreadable MainTop.
  dialogs.Answer(vbOK);
  ShowMainScrn();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, kAppTitle);
  EXPECT_EQ(dialogs.Last().text,
            "The stored setting \"MainTop\" (section \"Settings\") holds \"abc\", which is not a number.\n\n"
            "Its default, 1000, is used instead.");
  EXPECT_TRUE(gMainScrn->isVisible());
  const Placement p = GetPlacement(gMainScrn);
  // Exact equality holds because the placement returns the twips it was placed with.
  EXPECT_EQ(p.top, 1000);
  EXPECT_EQ(p.left, 2000);
}

// Placing a window and reading its place back gives the very twips it was placed with, whatever pixel
// they fall on; a window moved or resized since gives its new place in whole pixels.
TEST_F(PlacementTest, PlacementRoundTripsExactlyInTwips) {
  const Placement places[] = {{0, 0, 7000, 4800},     {0, 0, 6500, 6900},      {0, 0, 7300, 6600},
                              {1000, 1000, 6300, 4000}, {1234, 567, 7005, 6495}, {17, 29, 1001, 1003}};
  for (const Placement& at : places) {
    QWidget w;
    w.setObjectName("Vehicle");
    SetPlacement(&w, at);
    // With minimums below the window's size and the window on screen, FixPosition leaves it as
    // placed, so the saved values are the given twips.
    FixPosition(&w, 1000, 1000);
    SavePlacement(&w, "Vehicle");
    // Each measure is stored under the window's name plus Left, Top, Width or Height.
    for (auto [key, value] : {std::pair{"VehicleLeft", at.left}, std::pair{"VehicleTop", at.top},
                              std::pair{"VehicleWidth", at.width}, std::pair{"VehicleHeight", at.height}})
      EXPECT_EQ(GetSetting(kAppTitle, "Settings", key), QString::number(value)) << key;
    // Three opens and closes later it is still there.
    for (int i = 0; i < 3; ++i) {
      // Restoring, fixing and saving three times must not let the stored size drift by a pixel on
      // each cycle.
      QWidget again;
      RestorePlacement(&again, "Vehicle", {});
      FixPosition(&again, 1000, 1000);
      SavePlacement(&again, "Vehicle");
    }
    EXPECT_EQ(GetSetting(kAppTitle, "Settings", "VehicleWidth"), QString::number(at.width));
    EXPECT_EQ(GetSetting(kAppTitle, "Settings", "VehicleHeight"), QString::number(at.height));
  }
  QWidget moved;
  SetPlacement(&moved, {0, 0, 7000, 4800});
  // After a resize of two pixels, the width comes back as pixels times twips per pixel, while the
  // untouched height still reads as its exact 4800.
  moved.resize(moved.width() + 2, moved.height());
  EXPECT_DOUBLE_EQ(GetPlacement(&moved).width, moved.width() * TwipsPerPixelX());
  EXPECT_EQ(GetPlacement(&moved).height, 4800);
}

// FixPosition's three rules, each case from a starting place to the place it must end at.
TEST_F(PlacementTest, FixPositionRules) {
  const double sw = ScreenWidthTwips(), sh = ScreenHeightTwips();
  struct Case {
    const char* what;
    Placement start;
    // std::nullopt skips the enlargement to a minimum.
    std::optional<double> minHeight, minWidth;
    Placement end;
  };
  // Traces of the cases: a right edge at -3000 + 3000 = 0 moves the window to left 0, while one at
  // 150 stays; a bottom edge at -1950 + 2000 = 50 moves top to 0; left at sw - 90 or top at sh -
  // 60 resets that coordinate to 0. The last case is enlarged to width 1200 first, so its right
  // edge becomes 100 and it stays put.
  const Case cases[] = {
      {"on screen: unchanged", {1500, 1500, 3000, 2000}, 1000, 1000, {1500, 1500, 3000, 2000}},
      {"smaller than the minimums", {1500, 1500, 300, 200}, 1000, 1200, {1500, 1500, 1200, 1000}},
      {"no minimums given", {1500, 1500, 300, 200}, std::nullopt, std::nullopt, {1500, 1500, 300, 200}},
      {"right edge left of the screen", {-3000, 1500, 3000, 2000}, 1000, 1000, {0, 1500, 3000, 2000}},
      {"right edge just inside", {-2850, 1500, 3000, 2000}, 1000, 1000, {-2850, 1500, 3000, 2000}},
      {"left edge past the screen", {sw - 90, 1500, 3000, 2000}, 1000, 1000, {0, 1500, 3000, 2000}},
      {"bottom edge above the screen", {1500, -1950, 3000, 2000}, 1000, 1000, {1500, 0, 3000, 2000}},
      {"top edge below the screen", {1500, sh - 60, 3000, 2000}, 1000, 1000, {1500, 0, 3000, 2000}},
      {"enlarged first, then tested", {-1100, 1500, 200, 2000}, 1000, 1200, {-1100, 1500, 1200, 2000}},
  };
  for (const Case& c : cases) {
    QWidget w;
    SetPlacement(&w, c.start);
    // The minimum height comes before the minimum width: the second case ends 1200 wide and 1000
    // high.
    FixPosition(&w, c.minHeight, c.minWidth);
    const Placement p = GetPlacement(&w);
    EXPECT_NEAR(p.left, c.end.left, Pixel()) << c.what;
    EXPECT_NEAR(p.top, c.end.top, Pixel()) << c.what;
    EXPECT_NEAR(p.width, c.end.width, Pixel()) << c.what;
    EXPECT_NEAR(p.height, c.end.height, Pixel()) << c.what;
  }
}

// A window whose controls need more room than its stored size gets that room when it is placed, not when it
// is shown: a window grown after the window manager framed it is moved by its inner corner, which puts its
// caption above the screen.
TEST_F(PlacementTest, AWindowTooSmallForItsControlsIsGrownWhenPlacedNotWhenShown) {
  QWidget w;
  auto* column = new QVBoxLayout(&w);
  auto* tall = new QLabel(QStringLiteral("controls"), &w);
  tall->setMinimumSize(300, 500);
  column->addWidget(tall);
  SetPlacement(&w, {0, 0, 3000, 3000});
  // SetPlacement itself must grow the window to its layout's minimum of 300×500 pixels; show()
  // must then change neither size nor position.
  const QSize placed = w.size();
  EXPECT_GE(placed.height(), 500);
  EXPECT_GE(placed.width(), 300);
  w.show();
  EXPECT_EQ(w.size(), placed);
  EXPECT_EQ(w.pos(), QPoint(0, 0));
}

TEST_F(PlacementTest, SaveAndRestoreRoundTripInTwipsUnlessMinimised) {
  QWidget w;
  w.setObjectName("Company");
  SetPlacement(&w, {720, 1440, 7200, 4800});
  SavePlacement(&w, "Company");
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyLeft").toDouble(), 720, Pixel());
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyHeight").toDouble(), 4800, Pixel());
  QWidget again;
  // Stored settings win over the supplied default place, so the restored geometry matches the
  // saved window's.
  RestorePlacement(&again, "Company", {0, 0, 7000, 4800});
  EXPECT_EQ(again.geometry(), w.geometry());

  w.show();
  SetPlacement(&w, {100, 100, 2000, 2000});
  // Saving while minimised leaves the stored place untouched: Left stays 720, not 100.
  w.showMinimized();
  SavePlacement(&w, "Company");
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyLeft").toDouble(), 720, Pixel());
}

TEST_F(PlacementTest, OpenWindowsAreFoundByNameWhetherShownOrHidden) {
  auto* w = new QWidget;
  w->setObjectName("Employee");
  w->setAttribute(Qt::WA_DeleteOnClose);
  // Windows are found by object name regardless of case, and a hidden window still counts.
  EXPECT_TRUE(IsLoaded("employee"));  // open, hidden, any case
  w->show();
  EXPECT_TRUE(IsLoaded("EMPLOYEE"));
  w->hide();
  EXPECT_TRUE(IsLoaded("Employee"));
  EXPECT_FALSE(IsLoaded("Vehicle"));
  w->close();
  // Closing a WA_DeleteOnClose window stops it counting at once, before the deferred delete runs.
  EXPECT_FALSE(IsLoaded("Employee"));  // closed, even before it is deleted
  // Runs the deletion queued by close, after which w must not be touched.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(IsLoaded("Employee"));
}

TEST_F(PlacementTest, SetFocusToShowsAndRestoresTheWindow) {
  // With no window of that name, SetFocusTo returns false.
  EXPECT_FALSE(SetFocusTo("Vehicle"));
  QWidget w;
  w.setObjectName("Vehicle");
  w.setAttribute(Qt::WA_DeleteOnClose);
  w.showMinimized();
  ASSERT_TRUE(w.isMinimized());
  EXPECT_TRUE(SetFocusTo("vehicle"));
  EXPECT_FALSE(w.isMinimized());
  EXPECT_TRUE(w.isVisible());
  w.hide();
  EXPECT_TRUE(SetFocusTo("Vehicle"));
  EXPECT_TRUE(w.isVisible());
  // Clears WA_DeleteOnClose so nothing deletes this stack object besides its own scope exit.
  w.setAttribute(Qt::WA_DeleteOnClose, false);
}

class StatusTest : public KblTest {
 protected:
  // Hides the status box so none stays shown into the next test.
  void TearDown() override {
    StatusBox(false);
    KblTest::TearDown();
  }
};

TEST_F(StatusTest, ShowsCentredWithItsPartsAndHidesClearingTheCancelMark) {
  // Arguments, as the checks below show: message text, whether Cancel shows, caption, and whether
  // the gauge shows.
  StatusBox(true, "Checking table Vehicle...", true, "Database Repair", true);
  Status* box = StatusForm();
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowTitle(), "Database Repair");
  EXPECT_EQ(box->lblMessage->text(), "Checking table Vehicle...");
  EXPECT_EQ(box->lblMessage->font().family(), "Arial");
  EXPECT_DOUBLE_EQ(box->lblMessage->font().pointSizeF(), 9.75);
  EXPECT_TRUE(box->cmdCancel->isVisible());
  EXPECT_EQ(box->cmdCancel->text(), "&Cancel");
  EXPECT_TRUE(box->gauge->isVisible());
  EXPECT_EQ(box->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(box->cmdCancel->cursor().shape(), Qt::ArrowCursor);
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  // The box's centre must lie within four pixels of the primary screen's centre.
  EXPECT_LE((box->geometry().center() - centre).manhattanLength(), 4);

  // The cancel mark is empty until Cancel is clicked, "X" afterwards, and cleared again when the
  // box is hidden.
  EXPECT_EQ(StatusCancelMark(), "");
  QTest::mouseClick(box->cmdCancel, Qt::LeftButton);
  EXPECT_EQ(StatusCancelMark(), "X");
  StatusBox(false);
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(StatusCancelMark(), "");

  // Without the optional parts: no caption, no Cancel, no gauge.
  StatusBox(true, "Printing...");
  // The same box object is reused, so box still points at it; parts not asked for are hidden
  // again.
  EXPECT_EQ(box->windowTitle(), "");
  EXPECT_FALSE(box->cmdCancel->isVisible());
  EXPECT_FALSE(box->gauge->isVisible());
}

TEST_F(StatusTest, TheCloseControlAndEscDoNothing) {
  StatusBox(true, "Working", true);
  Status* box = StatusForm();
  // The close request is refused, and Escape neither hides the box nor sets the cancel mark.
  EXPECT_FALSE(box->close());
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(StatusCancelMark(), "");
}

TEST_F(StatusTest, GaugeTakesPercentagesAndDrawsInDarkBlue) {
  StatusBox(true, "Working", false, "", true);
  Status* box = StatusForm();
  const std::vector<std::pair<QVariant, int>> values = {
      {QVariant(40), 40}, {QVariant("75"), 75}, {QVariant(), 0}, {QVariant("abc"), 0}, {QVariant(100), 100}};
  for (const auto& [value, percent] : values) {
    StatusGauge(value);
    EXPECT_EQ(box->gauge->Value(), percent) << value.toString().toStdString();
  }
  // At 50 percent, a pixel a quarter of the way across must be dark blue (0, 0, 128) and one three
  // quarters across white.
  StatusGauge(50);
  const QImage img = box->gauge->grab().toImage();
  const int y = img.height() / 2;
  EXPECT_EQ(QColor(img.pixel(img.width() / 4, y)), QColor(0, 0, 128));
  EXPECT_EQ(QColor(img.pixel(img.width() * 3 / 4, y)), QColor(Qt::white));
}

}  // namespace
}  // namespace kbl
