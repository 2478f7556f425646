// Ending the program with unsaved edits: Exit and the close control ask the open windows' save prompts
// first, and a Cancel keeps the program open.
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>

#include "screenfixture.h"
#include "screens/company.h"
#include "shell/dialogs.h"
#include "shell/mainscrn.h"

namespace kbl::test {
namespace {

// Closes the main window as its close control does (a spontaneous close event).
void CloseByControl() {
  QCloseEvent e;
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::instance()->notify(gMainScrn, &e);
}

struct ExitCase {
  const char* name;
  bool byControl;
  int answer;
  bool ends;
  const char* storedCity;
};

// A main window whose close ended the program is spent: the next test gets a new one.
class EndingTest : public ScreenTest {
 protected:
  // Exit (or the close control) as the frame runs it. A close that goes ahead is completed by calling
  // the unloading directly, so that the test's end of the program is not thrown through Qt's frames.
  bool Close(bool byControl) {
    if (!gMainScrn->QueryUnload(byControl)) {
      // Refused: the real command must leave everything open too.
      byControl ? CloseByControl() : gMainScrn->mnuFileExit_Click();
      return false;
    }
    return EndsProgram([] { gMainScrn->MDIForm_Unload(); });
  }
  void TearDown() override {
    ScreenTest::TearDown();
    delete gMainScrn;
    gMainScrn = nullptr;
  }
};

class ExitTest : public EndingTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, ExitWithAnUnsavedCityAsksTheCompanyPrompt) {
  const ExitCase& k = GetParam();
  const long acme = Put("Company", "CompanyNumber", {{"Name1", "Acme"}, {"City", "Ottawa"}, {"Prov", "ON"}});
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  c->txt[5]->setFocus(Qt::OtherFocusReason);
  c->txt[5]->selectAll();
  QTest::keyClicks(c->txt[5], "Hull");

  dialogs.Answer(k.answer);
  if (!k.ends) dialogs.Answer(k.answer);
  EXPECT_EQ(Close(k.byControl), k.ends);
  ASSERT_GE(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests.front().text, "Do you want to save changes to Company record?");
  if (!k.ends) {
    // The real command asked again and was refused again.
    ASSERT_EQ(dialogs.requests.size(), 2u);
  } else {
    ASSERT_EQ(dialogs.requests.size(), 1u);
  }
  EXPECT_EQ(dialogs.Last().text, "Do you want to save changes to Company record?");
  EXPECT_EQ(Stored("Company", "CompanyNumber", acme, "City").toString(), k.storedCity);
  if (!k.ends) {
    // Still open, with the typed city waiting.
    EXPECT_TRUE(gMainScrn->isVisible());
    ASSERT_EQ(CompanyWindow(), c);
    EXPECT_EQ(c->txt[5]->text(), "Hull");
    EXPECT_TRUE(c->mech->IsChanged());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitTest,
                         ::testing::Values(ExitCase{"CancelKeepsItOpen", false, vbCancel, false, "Ottawa"},
                                           ExitCase{"YesSaves", false, vbYes, true, "Hull"},
                                           ExitCase{"NoDiscards", false, vbNo, true, "Ottawa"},
                                           ExitCase{"CloseControlCancel", true, vbCancel, false, "Ottawa"},
                                           ExitCase{"CloseControlYes", true, vbYes, true, "Hull"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndingTest, ExitRemovesANewCompanyThatNeverGotANameAndAsksFromTheBottomUp) {
  Put("Company", "CompanyNumber", {{"Name1", "Acme"}, {"Prov", "ON"}});
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  c->NewCompany();
  ASSERT_EQ(CountOf("Company"), 2);
  // The Employee level has unsaved changes too: its prompt comes first.
  EditMechanics* employee = ChangedStandIn(EditLevel::Employee);
  dialogs.Answer(vbNo);  // employee
  dialogs.Answer(vbNo);  // company: never named, so it goes
  EXPECT_TRUE(Close(false));
  EXPECT_EQ(dialogs.Texts(), QStringList({"Do you want to save changes to Employee record?",
                                          "Do you want to save changes to Company record?"}));
  EXPECT_EQ(CountOf("Company"), 1);
  delete employee->Window();
}

}  // namespace
}  // namespace kbl::test
