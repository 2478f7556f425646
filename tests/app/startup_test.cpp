#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "app/startup.h"
#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/settings.h"
#include "store/schema.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

class StartupTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());  // a lock of our own
  }
  void TearDown() override {
    delete gMainScrn;
    gMainScrn = nullptr;
    KblTest::TearDown();
  }
  QTemporaryDir runtime_;
};

TEST_F(StartupTest, NoSettingsGiveTheDefaultRates) {
  Main();
  EXPECT_FLOAT_EQ(gKmRateThisYear, 0.15f);
  EXPECT_FLOAT_EQ(gKmRateThisYearSman, 0.12f);
  EXPECT_FLOAT_EQ(gKmRateNextYear, 0.15f);
  EXPECT_FLOAT_EQ(gKmRateNextYearSman, 0.12f);
  EXPECT_EQ(gProvinces.size(), 12);
  ASSERT_NE(gMainScrn, nullptr);
  EXPECT_EQ(gMainScrn->windowTitle(), "Korbela (2000)");
}

// A stored rate that is not a number keeps its default after a message naming it; the start-up goes
// on to the rates after it and opens the year's file.
TEST_F(StartupTest, StoredRatesAreReadAndANonNumberFallsBackToItsDefault) {
  SaveSetting(kAppTitle, "Factors", "KmRateThisYear", "0.17");
  SaveSetting(kAppTitle, "Factors", "KmRateNextYear", "abc");
  SaveSetting(kAppTitle, "Factors", "KmRateNextYearSman", "0.1");
  dialogs.Answer(vbOK);
  Main();
  EXPECT_FLOAT_EQ(gKmRateThisYear, 0.17f);
  EXPECT_FLOAT_EQ(gKmRateNextYear, 0.15f);
  EXPECT_FLOAT_EQ(gKmRateNextYearSman, 0.1f);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const DialogRequest& r = dialogs.Last();
  EXPECT_EQ(r.title, kAppTitle);
  EXPECT_EQ(r.buttons, vbOKOnly);
  EXPECT_EQ(r.icon, vbExclamation);
  EXPECT_EQ(r.text,
            "The stored setting \"KmRateNextYear\" (section \"Factors\") holds \"abc\", which is not a number.\n\n"
            "Its default, 0.15, is used instead.");
  EXPECT_TRUE(QFileInfo::exists(DirFile("Kbl2000.mdb")));
  ASSERT_TRUE(gDatabase);
  // The stored text is left for the user to put right.
  EXPECT_EQ(GetSetting(kAppTitle, "Factors", "KmRateNextYear"), "abc");
}

// The same for a stored window measure: the main window opens at its default place.
TEST_F(StartupTest, StoredPlacementThatIsNotANumberFallsBackToItsDefault) {
  SaveSetting(kAppTitle, "Settings", "MainWidth", "wide");
  dialogs.Answer(vbOK);
  Main();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_TRUE(dialogs.Last().text.startsWith("The stored setting \"MainWidth\" (section \"Settings\")"));
  ASSERT_NE(gMainScrn, nullptr);
  EXPECT_NEAR(GetPlacement(gMainScrn).width, 6300, TwipsPerPixelX(gMainScrn));
  ASSERT_TRUE(gDatabase);
}

}  // namespace
}  // namespace kbl
