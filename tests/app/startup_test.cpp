#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/startup.h"
#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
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

TEST_F(StartupTest, StoredRatesAreReadAndANonNumberIsReported) {
  SaveSetting(kAppTitle, "Factors", "KmRateThisYear", "0.17");
  SaveSetting(kAppTitle, "Factors", "KmRateNextYear", "abc");
  dialogs.Answer(vbOK);
  Main();
  EXPECT_FLOAT_EQ(gKmRateThisYear, 0.17f);
  EXPECT_FLOAT_EQ(gKmRateNextYear, 0.15f);  // the bad value stops the remaining steps
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "KblW.Main");
}

}  // namespace
}  // namespace kbl
