// Tab order of the three edit windows, walked with the Tab key as a clerk does: the record's fields in
// their order, then one year's column at a time, top to bottom, left block before right.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "screenfixture.h"
#include "screens/company.h"
#include "screens/employee.h"
#include "screens/vehicle.h"
#include "shell/mainscrn.h"

namespace kbl::test {
namespace {

class TabOrderTest : public ScreenTest {
 protected:
  // The controls that have the focus, starting at `first`, after each of `count - 1` Tab presses.
  static QList<QWidget*> Walk(QWidget* first, qsizetype count) {
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget*> seen;
    for (qsizetype i = 0; i < count; ++i) {
      QWidget* w = QApplication::focusWidget();
      // The text part of an editable drop-down list stands for the list.
      if (w && qobject_cast<QComboBox*>(w->parentWidget())) w = w->parentWidget();
      seen << w;
      if (w) QTest::keyClick(w, Qt::Key_Tab);
    }
    return seen;
  }
  static QStringList Names(const QList<QWidget*>& widgets) {
    QStringList out;
    for (QWidget* w : widgets) out << (w ? w->objectName() : QStringLiteral("(none)"));
    return out;
  }
};

TEST_F(TabOrderTest, CompanyGoesDownTheFieldsAndTakesTheLowerBlockLeftBeforeRight) {
  AddCompany("Dealer Ltd", true, 27000);
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  const QList<QWidget*> expected = {c->txt[0], c->txt[1], c->txt[2],        c->txt[3],  c->txt[4],
                                    c->txt[5], c->comProv, c->txt[6],       c->txt[7],  c->chkDealership,
                                    c->txt[10], c->txt[11], c->txt[8],      c->txt[9],  c->txt[0]};
  EXPECT_EQ(Names(Walk(c->txt[0], expected.size())), Names(expected));
}

TEST_F(TabOrderTest, EmployeeStartsAtTheFileNumberAndTakesOneYearAtATime) {
  const long co = AddCompany("Acme", false, 0, "QC");
  const long emp = Person(co, "Nadia Roy", "QC");
  Put("Vehicle", "VehicleNumber",
      {{"CompanyNumber", static_cast<int>(co)}, {"EmployeeNumber", static_cast<int>(emp)}, {"Description", "Sedan"},
       {"DateAvailable", QDate(2000, 1, 1)}, {"CostType", "C"}, {"Cost", 30000}, {"DaysAvailableCur", 366}});
  ReadCompanies();
  gMainScrn->mnuEmployeeEdit->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  Activate(e);
  // Not a dealership: the salesperson box is disabled; one vehicle: no combined figures.
  ASSERT_FALSE(e->chkSalesperson->isEnabled());
  ASSERT_FALSE(e->chkMultipleVehicle->isEnabled());
  const QList<QWidget*> expected = {e->txt[0], e->txt[1], e->txt[3], e->comProv, e->chkUseOptionalCalc,
                                    e->txt[2], e->txt[4], e->txt[5], e->txt[6],  e->txt[9],
                                    e->txt[7], e->txt[8], e->lstVehicles};
  EXPECT_EQ(Names(Walk(e->txt[0], expected.size())), Names(expected));
}

TEST_F(TabOrderTest, VehicleTakesTheCurrentYearColumnBeforeThePlanningYear) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  // Operating-cost reimbursements in both years, so that both actual-cost fields take input.
  Put("Vehicle", "VehicleNumber",
      {{"CompanyNumber", static_cast<int>(co)}, {"EmployeeNumber", static_cast<int>(emp)}, {"Description", "Sedan"},
       {"DateAvailable", QDate(2000, 1, 1)}, {"CostType", "C"}, {"Cost", 30000}, {"DaysAvailableCur", 366},
       {"DaysAvailablePlan", 365}, {"OpCostReimbCur", 100}, {"OpCostReimbPlan", 100}});
  ReadCompanies();
  gMainScrn->mnuVehicleEdit->trigger();
  Vehicle* v = VehicleWindow();
  ASSERT_TRUE(v);
  Activate(v);
  // Not leased: the two payment options are disabled.
  ASSERT_FALSE(v->optCostType[0]->isEnabled());
  const QList<QWidget*> expected = {v->txt[0],  v->txt[1],  v->chkLeased, v->txt[4],  v->cmdCalcTax, v->txt[6],
                                    v->txt[5],  v->txt[2],  v->txt[3],    v->txt[7],  v->txt[8],     v->txt[9],
                                    v->txt[10], v->txt[11], v->txt[12],   v->txt[13], v->txt[14],    v->txt[15],
                                    v->txt[16], v->txt[17], v->txt[18]};
  EXPECT_EQ(Names(Walk(v->txt[0], expected.size())), Names(expected));
}

}  // namespace
}  // namespace kbl::test
