// Draws the Vehicle window with a leased vehicle of a Nova Scotia employee into a picture file, for a
// person to look at. Written to the folder in KBL_SCREENSHOT_DIR when that is set.
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "screenfixture.h"
#include "screens/vehicle.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"

namespace kbl::test {
namespace {

class VehicleScreenshotTest : public ScreenTest {};

TEST_F(VehicleScreenshotTest, VehicleWindow) {
  const long co = AddCompany("Northern Lights Auto Sales Ltd.", false, 0, "NS");
  AddEmployee(co, "Marie-Claire Doucette");
  ReadCompanies();
  // Her province of employment.
  rsEmployee->Edit();
  rsEmployee->SetValue("Prov", "NS");
  rsEmployee->Update();
  gMainScrn->mnuVehicleNew->trigger();
  Vehicle* v = VehicleWindow();
  ASSERT_TRUE(v);
  Activate(v);
  auto type = [](QLineEdit* field, const QString& text) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    if (text.isEmpty())
      QTest::keyClick(field, Qt::Key_Backspace);
    else
      QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
  };
  type(v->txt[0], "2000 Toyota Camry LE");
  type(v->txt[1], "4T1BG22K0YU123456");
  v->chkLeased->click();
  type(v->txt[4], "489");
  v->cmdCalcTax->click();
  type(v->txt[2], "15-mar-2000");
  type(v->txt[3], "");
  type(v->txt[7], "292");
  type(v->txt[8], "24500");
  type(v->txt[9], "6200");
  type(v->txt[10], "600");
  type(v->txt[11], "350");
  type(v->txt[12], "3100");
  type(v->txt[14], "30000");
  type(v->txt[15], "7500");
  v->mech->Save();
  EXPECT_TRUE(dialogs.requests.empty());
  v->txt[0]->setFocus(Qt::OtherFocusReason);
  // The window's contents fit its default size.
  const QSize least = v->minimumSizeHint();
  EXPECT_LE(least.width() * TwipsPerPixelX(v), 6500);
  EXPECT_LE(least.height() * TwipsPerPixelY(v), 6900);
  const QImage shot = v->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QByteArray dir = qgetenv("KBL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/vehicle.png"));
  }
}

// A salesperson of a dealership: the cost fields locked at the average cost.
TEST_F(VehicleScreenshotTest, SalespersonVehicleWindow) {
  const long co = AddCompany("Northern Lights Auto Sales Ltd.", true, 27450, "ON");
  AddEmployee(co, "Sam Seller", true);
  ReadCompanies();
  gMainScrn->mnuVehicleNew->trigger();
  Vehicle* v = VehicleWindow();
  ASSERT_TRUE(v);
  Activate(v);
  EXPECT_FALSE(v->txt[4]->isEnabled());
  const QImage shot = v->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QByteArray dir = qgetenv("KBL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/vehicle-salesperson.png"));
  }
}

}  // namespace
}  // namespace kbl::test
