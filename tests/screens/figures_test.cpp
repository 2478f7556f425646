// Figures typed, pasted and saved: a blank between digit groups, text that is not a number, pastes
// through the key filter, and the ranges checked by every save, not only on leaving a field.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "screenfixture.h"
#include "screens/company.h"
#include "screens/vehicle.h"
#include "shell/functions.h"
#include "shell/mainscrn.h"

namespace kbl::test {
namespace {

class FiguresTest : public ScreenTest {
 protected:
  // Acme (a dealership) with one salesperson who drives one car; the Vehicle window open on it.
  Vehicle* OneCar() {
    company_ = AddCompany("Acme", true, 20000);
    const long emp = Person(company_, "Ann Field", "ON");
    vehicle_ = Put("Vehicle", "VehicleNumber",
                   {{"CompanyNumber", static_cast<int>(company_)},
                    {"EmployeeNumber", static_cast<int>(emp)},
                    {"Description", "Sedan"},
                    {"DateAvailable", QDate(2000, 1, 1)},
                    {"DateReturned", QDate(100, 1, 1)},
                    {"CostType", "C"},
                    {"Cost", 30000},
                    {"DaysAvailableCur", 366},
                    {"DaysAvailablePlan", 365},
                    {"TotalKmCur", 20000}});
    ReadCompanies();
    gMainScrn->mnuVehicleEdit->trigger();
    Vehicle* v = VehicleWindow();
    if (v) Activate(v);
    return v;
  }
  QVariant StoredCar(const char* field) { return Stored("Vehicle", "VehicleNumber", vehicle_, field); }

  // Replaces a field's text by typing, and stays in it.
  static void TypeInto(QLineEdit* field, const QString& text) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  static void CtrlS(QWidget* w) { QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier); }

  long company_ = 0, vehicle_ = 0;
};

TEST_F(FiguresTest, AnAverageCostTypedWithABlankIsStoredAsTheNumber) {
  OneCar();
  const long emp = CLngX(rsEmployee->Value("EmployeeNumber"));
  gDatabase->Execute(QStringLiteral("UPDATE Employee SET Salesperson=True WHERE EmployeeNumber=%1").arg(emp));
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  TypeInto(c->txt[8], "30 000");
  QTest::keyClick(c->txt[8], Qt::Key_Tab);
  EXPECT_EQ(c->txt[8]->text(), "30,000");
  CtrlS(c->txt[9]);
  EXPECT_TRUE(dialogs.requests.empty()) << dialogs.Texts().join('|').toStdString();
  EXPECT_EQ(Stored("Company", "CompanyNumber", company_, "AveCostCurr").toDouble(), 30000);
  // The salesperson's car follows the new average cost, not 0.
  EXPECT_EQ(StoredCar("Cost").toDouble(), 30000);
}

// A figure field's text that still is not a number is refused with the field's message, on leaving and
// on saving from inside it; nothing is stored.
struct NotANumber {
  int field;
  const char* text;
  const char* message;
  const char* storedField;
  double stored;
};

class NotANumberTest : public FiguresTest, public ::testing::WithParamInterface<NotANumber> {};

TEST_P(NotANumberTest, IsRefusedOnLeavingAndOnSaving) {
  const NotANumber& k = GetParam();
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  QLineEdit* field = v->txt[k.field];

  dialogs.Answer(vbOK);
  TypeInto(field, k.text);
  CtrlS(field);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text, k.message);
  EXPECT_EQ(dialogs.Last().title, "Invalid Entry");
  EXPECT_EQ(dialogs.beeps, 4);
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_TRUE(v->mech->IsChanged());
  EXPECT_EQ(StoredCar(k.storedField).toDouble(), k.stored);

  dialogs.Clear();
  dialogs.Answer(vbOK);
  QTest::keyClick(field, Qt::Key_Tab);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text, k.message);
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_EQ(field->text(), k.text);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, NotANumberTest,
    ::testing::Values(NotANumber{7, "3 6", "Enter a number, for example 30 000 or 30,000.", "DaysAvailableCur", 366},
                      NotANumber{8, "5 00", "Kilometres must be from 0 to 999,999", "TotalKmCur", 20000},
                      NotANumber{4, "30 00 0", "Value must be in the range -999,999,999.99 to 999,999,999.99", "Cost",
                                 30000}));

TEST_F(FiguresTest, KilometresTypedWithABlankAreStoredAsTheNumber) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  TypeInto(v->txt[8], "25 000");
  TypeInto(v->txt[9], "5 000");
  CtrlS(v->txt[9]);
  EXPECT_TRUE(dialogs.requests.empty()) << dialogs.Texts().join('|').toStdString();
  EXPECT_EQ(StoredCar("TotalKmCur").toInt(), 25000);
  EXPECT_EQ(StoredCar("PersonalKmCur").toInt(), 5000);
}

// A paste goes through the key filter as typing does: by keyboard, by the context menu's Paste, dropped.
TEST_F(FiguresTest, APasteTheKeyFilterRefusesLeavesTheFieldAsItWas) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  QLineEdit* km = v->txt[8];
  km->setFocus(Qt::OtherFocusReason);
  km->selectAll();
  const QString before = km->text();

  QApplication::clipboard()->setText("x-");
  QTest::keyClick(km, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(km->text(), before);
  EXPECT_GE(dialogs.beeps, 4);  // the error sound of a refused key
  km->selectAll();
  km->paste();  // the context menu's Paste
  EXPECT_EQ(km->text(), before);
  EXPECT_FALSE(v->mech->IsChanged());

  // A number pastes in and is read as the number.
  QApplication::clipboard()->setText("12 500");
  km->selectAll();
  QTest::keyClick(km, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(km->text(), "12 500");
  QTest::keyClick(km, Qt::Key_Tab);
  EXPECT_EQ(km->text(), "12,500");
  CtrlS(v->txt[9]);
  EXPECT_EQ(StoredCar("TotalKmCur").toInt(), 12500);
}

// Ctrl+S straight after typing a figure out of range: the range message, the focus in the field, nothing saved.
struct OutOfRange {
  int field;
  const char* text;
  const char* message;
  const char* storedField;
  double stored;
};

class SaveRangeTest : public FiguresTest, public ::testing::WithParamInterface<OutOfRange> {};

TEST_P(SaveRangeTest, CtrlSAndTheToolbarSaveRefuseIt) {
  const OutOfRange& k = GetParam();
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  QLineEdit* field = v->txt[k.field];
  for (bool toolbar : {false, true}) {
    SCOPED_TRACE(toolbar ? "toolbar Save" : "Ctrl+S");
    dialogs.Clear();
    dialogs.Answer(vbOK);
    TypeInto(field, k.text);
    if (toolbar)
      v->mech->Action(EditCommand::Save)->trigger();
    else
      CtrlS(field);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.Last().text, k.message);
    EXPECT_EQ(dialogs.Last().title, "Invalid Entry");
    EXPECT_EQ(dialogs.Last().icon, vbExclamation);
    EXPECT_EQ(dialogs.beeps, 4);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(StoredCar(k.storedField).toDouble(), k.stored);
    EXPECT_TRUE(v->mech->IsChanged());
  }
  // The save prompt's Yes counts as Cancel the same way.
  dialogs.Clear();
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  v->close();
  EXPECT_EQ(dialogs.Texts(), QStringList({"Do you want to save changes to Vehicle record?", k.message}));
  EXPECT_EQ(VehicleWindow(), v);
  EXPECT_EQ(StoredCar(k.storedField).toDouble(), k.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SaveRangeTest,
    ::testing::Values(OutOfRange{8, "9999999", "Kilometres must be from 0 to 999,999", "TotalKmCur", 20000},
                      OutOfRange{15, "1 000 000", "Kilometres must be from 0 to 999,999", "PersonalKmPlan", 0},
                      OutOfRange{4, "9999999999", "Value must be in the range -999,999,999.99 to 999,999,999.99",
                                 "Cost", 30000}));

}  // namespace
}  // namespace kbl::test
