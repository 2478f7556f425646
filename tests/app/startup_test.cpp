#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "app/startup.h"
#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/identity.h"
#include "shell/kblw.h"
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
    CloseDatabase();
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

// A start-up that could not open the year's file leaves the program running without a database: every
// record command says so instead of ending the program, and the repair stays reachable.
struct FailedStart {
  const char* name;
  void (*prepare)(const QString& dir);
  const char* reportedBy;  // the title of the start-up's error report
  const char* mentions = "";  // a part of its message
};

class FailedStartupTest : public StartupTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(FailedStartupTest, EveryRecordCommandMeetsTheMissingDatabaseWithAMessage) {
  struct FileAgain {
    ~FileAgain() { SetServer(QString()); }
  } fileAgain;
  GetParam().prepare(Dir());
  dialogs.Answer(vbOK);  // the start-up's error report: go on
  Main();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, GetParam().reportedBy);
  EXPECT_TRUE(dialogs.Last().text.contains(QString::fromUtf8(GetParam().mentions))) << dialogs.Last().text.toStdString();
  EXPECT_FALSE(dialogs.Last().text.contains("Secret"));
  ASSERT_FALSE(rsCompany && rsCompany->IsOpen());
  MainScrn* m = gMainScrn;
  ASSERT_NE(m, nullptr);

  auto tool = [m](const char* key) {
    for (QAction* a : m->tbMain->actions())
      if (a->objectName() == QLatin1String(key)) return a;
    return static_cast<QAction*>(nullptr);
  };
  const std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"Company > New", [m] { m->mnuCompanyNew->trigger(); }},
      {"Company > Edit", [m] { m->mnuCompanyEdit->trigger(); }},
      {"Company > Select", [m] { m->mnuCompanySelect->trigger(); }},
      {"Company > Delete", [m] { m->mnuCompanyDelete->trigger(); }},
      {"Employee > New", [m] { m->mnuEmployeeNew->trigger(); }},
      {"Employee > Edit", [m] { m->mnuEmployeeEdit->trigger(); }},
      {"Employee > Select", [m] { m->mnuEmployeeSelect->trigger(); }},
      {"Employee > Delete", [m] { m->mnuEmployeeDelete->trigger(); }},
      {"Vehicles > New", [m] { m->mnuVehicleNew->trigger(); }},
      {"Vehicles > Edit", [m] { m->mnuVehicleEdit->trigger(); }},
      {"Vehicles > Delete", [m] { m->mnuVehicleDelete->trigger(); }},
      {"Companies button", [&] { m->tbMain_ButtonClick(tool("Companies")); }},
      {"Employees button", [&] { m->tbMain_ButtonClick(tool("Employees")); }},
      {"Vehicles button", [&] { m->tbMain_ButtonClick(tool("Vehicles")); }},
      {"employee label", [m] { QTest::mouseClick(m->lblEmployee, Qt::LeftButton); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    dialogs.Clear();
    dialogs.Answer(vbOK);
    EXPECT_FALSE(test::EndsProgram(run));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.Last().text,
              "The 2000 Korbela database is not open, so there are no records to work with.  Correct the problem "
              "reported when Korbela started, or run Database Repair on the File menu, then start Korbela again.");
    EXPECT_EQ(dialogs.Last().buttons, vbOKOnly);
    EXPECT_EQ(FindLoaded("Company"), nullptr);
    EXPECT_EQ(FindLoaded("Employee"), nullptr);
    EXPECT_EQ(FindLoaded("Vehicle"), nullptr);
  }

  // File > Database Repair is reached as ever: its window opens.
  dialogs.Clear();
  ASSERT_TRUE(m->mnuFileRepair->isEnabled());
  m->mnuFileRepair->trigger();
  QWidget* repair = FindLoaded("Repair");
  EXPECT_NE(repair, nullptr);
  EXPECT_TRUE(dialogs.requests.empty()) << dialogs.Texts().join('|').toStdString();
  delete repair;

  // And the program still ends the ordinary way (the unloading called directly, so that the test's end
  // of the program is not thrown through Qt's frames).
  EXPECT_TRUE(m->QueryUnload(false));
  EXPECT_TRUE(test::EndsProgram([m] { m->MDIForm_Unload(); }));
}

void DamagedFile(const QString& dir) {
  QFile f(dir + QStringLiteral("/Kbl2000.mdb"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, '\x5a'));
}

// A server that cannot be reached: named in the message, its password never shown.
void ServerDown(const QString&) { SetServer("host=/nonexistent/kbl port=5432 dbname=korbela user=kbl password=Secret-5"); }

// Something else in the year file's place.
void FolderInItsPlace(const QString& dir) { ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Kbl2000.mdb"))); }

INSTANTIATE_TEST_SUITE_P(Starts, FailedStartupTest,
                         ::testing::Values(FailedStart{"DamagedFile", DamagedFile, "KblW.OpenDatabase"},
                                           FailedStart{"FolderInItsPlace", FolderInItsPlace, "KblW.OpenDatabase"},
                                           FailedStart{"ServerDown", ServerDown, "KblW.OpenDatabase",
                                                       "Cannot reach the server 'korbela on /nonexistent/kbl (port 5432)'"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kbl
