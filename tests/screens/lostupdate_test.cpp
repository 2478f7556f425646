// Two workstations on one company: this one through the real Company window, the other a real process
// saving a change to the same record while the window is open.
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "screenfixture.h"
#include "screens/company.h"

namespace kbl::test {
namespace {

// The other workstation: changes a company's city in its own process and waits until it is saved.
QString OtherWorkstationSetsCity(const QString& dir, long company, const QString& city) {
  QProcess p;
  p.start(QStringLiteral(PROBE_EXE), {QStringLiteral("set-city"), dir, QString::number(company), city});
  if (!p.waitForFinished(30000)) return QStringLiteral("timed out");
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Replaces a field's text the way a user does: select all, type.
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

class LostUpdateTest : public ScreenTest {
 protected:
  Company* OpenAcme() {
    acme = Put("Company", "CompanyNumber",
               {{"Name1", "Acme"}, {"City", "Ottawa"}, {"Prov", "ON"}, {"PayPeriods", 26}});
    ReadCompanies();
    return OpenCompany();
  }
  QVariant StoredCompany(const char* field) { return Stored("Company", "CompanyNumber", acme, field); }
  long acme = 0;
};

TEST_F(LostUpdateTest, ACityChangedElsewhereSurvivesASaveOfThePayPeriodsHere) {
  Company* c = OpenAcme();
  ASSERT_TRUE(c);
  TypeInto(c->txt[7], "12");
  ASSERT_EQ(OtherWorkstationSetsCity(Dir(), acme, "Hull"), "done");

  QTest::keyClick(c->txt[7], Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(dialogs.requests.empty()) << dialogs.Texts().join('|').toStdString();
  EXPECT_EQ(StoredCompany("PayPeriods").toInt(), 12);
  EXPECT_EQ(StoredCompany("City").toString(), "Hull");
  // The window now shows the record as stored, the other workstation's city included.
  EXPECT_EQ(c->txt[5]->text(), "Hull");
  EXPECT_FALSE(c->mech->IsChanged());

  // A second save here changes nothing of theirs either.
  TypeInto(c->txt[7], "24");
  QTest::keyClick(c->txt[7], Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(StoredCompany("PayPeriods").toInt(), 24);
  EXPECT_EQ(StoredCompany("City").toString(), "Hull");
}

// The same field changed on both workstations: the user is told and chooses.
struct ConflictCase {
  int answer;
  const char* stored;  // City in the file afterwards
  const char* shown;   // City in the window afterwards
  bool changed;        // the window still holds unsaved changes
  int payPeriods;      // the other field changed here is saved unless the user cancelled
};

class LostUpdateConflictTest : public LostUpdateTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(LostUpdateConflictTest, TheSameFieldChangedOnBothAsksWhichToKeep) {
  const ConflictCase& k = GetParam();
  Company* c = OpenAcme();
  ASSERT_TRUE(c);
  TypeInto(c->txt[5], "Gatineau");
  TypeInto(c->txt[7], "12");
  ASSERT_EQ(OtherWorkstationSetsCity(Dir(), acme, "Kingston"), "done");

  dialogs.Answer(k.answer);
  QTest::keyClick(c->txt[7], Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(dialogs.requests.size(), 1u) << dialogs.Texts().join('|').toStdString();
  const DialogRequest& q = dialogs.Last();
  EXPECT_EQ(q.buttons, vbYesNoCancel);
  EXPECT_EQ(q.icon, vbExclamation);
  EXPECT_TRUE(q.text.contains("changed the city of this company")) << q.text.toStdString();
  EXPECT_TRUE(q.text.contains("Saved there:  Kingston")) << q.text.toStdString();
  EXPECT_TRUE(q.text.contains("Yours:  Gatineau")) << q.text.toStdString();

  EXPECT_EQ(StoredCompany("City").toString(), k.stored);
  EXPECT_EQ(StoredCompany("PayPeriods").toInt(), k.payPeriods);
  EXPECT_EQ(c->txt[5]->text(), k.shown);
  EXPECT_EQ(c->mech->IsChanged(), k.changed);
}

INSTANTIATE_TEST_SUITE_P(Answers, LostUpdateConflictTest,
                         ::testing::Values(ConflictCase{vbYes, "Gatineau", "Gatineau", false, 12},
                                           ConflictCase{vbNo, "Kingston", "Kingston", false, 12},
                                           ConflictCase{vbCancel, "Kingston", "Gatineau", true, 26}));

// The save prompt of a move goes the same way: a cancelled conflict is a cancelled prompt, no move.
TEST_F(LostUpdateTest, ACancelledConflictKeepsThePromptFromMovingOn) {
  Put("Company", "CompanyNumber", {{"Name1", "Zenith"}, {"Prov", "ON"}});
  Company* c = OpenAcme();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->txt[1]->text(), "Acme");
  TypeInto(c->txt[5], "Gatineau");
  ASSERT_EQ(OtherWorkstationSetsCity(Dir(), acme, "Kingston"), "done");

  dialogs.Answer(vbYes);     // save changes?
  dialogs.Answer(vbCancel);  // the conflict
  c->MoveNext();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].text, "Do you want to save changes to Company record?");
  EXPECT_EQ(c->txt[1]->text(), "Acme");
  EXPECT_EQ(c->txt[5]->text(), "Gatineau");
  EXPECT_EQ(StoredCompany("City").toString(), "Kingston");
}

}  // namespace
}  // namespace kbl::test
