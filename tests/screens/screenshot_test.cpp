// Draws the Company window with a filled-in dealership into a picture file, for a person to look at.
// Written to the path in KBL_SCREENSHOT_DIR when that is set; the test checks the picture is not blank.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>

#include "screenfixture.h"
#include "screens/company.h"
#include "shell/placement.h"

namespace kbl::test {
namespace {

class ScreenshotTest : public ScreenTest {};

TEST_F(ScreenshotTest, CompanyWindow) {
  const long co = AddCompany("Northern Lights Auto Sales Ltd.", true, 27450, "NS");
  AddEmployee(co, "Ann Seller", true);
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  c->txt[0]->setText("NL-0042");
  c->txt[2]->setText("o/a Northern Lights Leasing");
  c->txt[3]->setText("1250 Barrington Street");
  c->txt[4]->setText("Suite 400");
  c->txt[5]->setText("Halifax");
  c->txt[6]->setText("B3J 1Y6");
  c->txt[9]->setText("28,900");
  c->txt[10]->setText("14");
  c->txt[11]->setText("0");
  c->mech->Save();
  c->txt[1]->setFocus(Qt::OtherFocusReason);
  // The window's contents fit its default size.
  const QSize least = c->minimumSizeHint();
  EXPECT_LE(least.width() * TwipsPerPixelX(c), 7000);
  EXPECT_LE(least.height() * TwipsPerPixelY(c), 4800);
  const QImage shot = c->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // Not one flat colour: the fields and their text are drawn.
  const QRgb first = shot.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < shot.height() && !varied; y += 3)
    for (int x = 0; x < shot.width() && !varied; x += 3) varied = shot.pixel(x, y) != first;
  EXPECT_TRUE(varied);
  const QByteArray dir = qgetenv("KBL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/company.png"));
  }
}

}  // namespace
}  // namespace kbl::test
