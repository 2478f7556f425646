/*
 * Checks start-up through Main: reading the yearly kilometre rates from stored settings, loading
 * the province list, and building the main window kept in gMainScrn. The first test runs the same
 * single-copy process check as the probe test. StartupTest gives each test its own runtime folder,
 * so the single-copy lock taken by Main never meets another run's. It also deletes the window
 * after each test.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

TEST(SingleCopy, SecondProcessIsRefusedAndTheFirstRunsOn) {
  QTemporaryDir runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  QProcess first, second;
  first.setProcessEnvironment(env);
  second.setProcessEnvironment(env);
  first.start(PROBE_EXE);
  ASSERT_TRUE(first.waitForReadyRead(10000));
  EXPECT_EQ(first.readLine().trimmed(), "running");
  second.start(PROBE_EXE);
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.readAllStandardOutput().trimmed(), "Korbela|Korbela is already running|48");
  EXPECT_EQ(first.state(), QProcess::Running);
  first.write("\n");
  first.closeWriteChannel();
  ASSERT_TRUE(first.waitForFinished(10000));
  // Once the first copy is gone a new one starts.
  QProcess third;
  third.setProcessEnvironment(env);
  third.start(PROBE_EXE);
  ASSERT_TRUE(third.waitForReadyRead(10000));
  EXPECT_EQ(third.readLine().trimmed(), "running");
  third.closeWriteChannel();
  third.waitForFinished(10000);
}

class StartupTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    // Set before any test body calls Main, so the lock Main takes lands in this fixture's empty
    // folder.
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());  // a lock of our own
  }
  void TearDown() override {
    // Main leaves its window in the global; it is freed here so the next test starts with none.
    delete gMainScrn;
    gMainScrn = nullptr;
    KblTest::TearDown();
  }
  QTemporaryDir runtime_;
};

// With nothing stored, both years fall back to 0.15 for the ordinary rate and 0.12 for the Sman
// rate.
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

// A stored number is used as is; a stored value that is not a number raises an error that is
// reported under the title KblW.Main, and the one queued OK lets Main return.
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
