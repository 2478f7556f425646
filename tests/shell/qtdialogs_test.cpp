// The Qt side of the dialog layer: message boxes and the one-line input dialog are wide enough for
// their caption and text, and open centred over the active window (the main window when none is).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/qtdialogs.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

class QtDialogsTest : public KblTest {
 protected:
  void TearDown() override {
    delete gMainScrn;
    gMainScrn = nullptr;
    KblTest::TearDown();
  }
  // The width a caption needs in a bold font, with at least 100 pixels for the window's icon and buttons.
  static int CaptionWidth(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + 100;
  }
  static DialogRequest Request(DialogKind kind, const QString& text, const QString& title, int buttons = vbOKOnly) {
    DialogRequest r;
    r.kind = kind;
    r.text = text;
    r.title = title;
    r.buttons = buttons;
    return r;
  }
};

const QString kRateTitle = QStringLiteral("Enter per km rate for operating cost benefit calculation");

TEST_F(QtDialogsTest, BoxesAreWideEnoughForTheirCaptionAndTextAndCentredOverTheirOwner) {
  DialogRequest input = Request(DialogKind::Input, "2000 standard per km rate ", kRateTitle);
  input.initial = "0.15";
  const DialogRequest cases[] = {
      input,
      Request(DialogKind::Input, "2000 per km rate for employees involved in selling or leasing automobiles",
              kRateTitle),
      Request(DialogKind::Message, "Rate must be numeric", kAppTitle),
      Request(DialogKind::Message, "Rate must be between 0.00 and 0.99", kAppTitle),
      Request(DialogKind::Message, "Employee NOT changed to salesperson.", kAppTitle),
      Request(DialogKind::Message, "Do you want to save changes to Employee record?", kAppTitle, vbYesNoCancel),
  };
  // Two owners in different places: a box opens over the one it belongs to, never over the other. Both
  // leave room on the screen for the widest box to stand centred over them.
  QWidget left, right;
  left.setGeometry(100, 40, 500, 400);
  right.setGeometry(260, 120, 520, 440);
  for (QWidget* owner : {&left, &right}) {
    owner->show();
    for (const DialogRequest& r : cases) {
      SCOPED_TRACE(r.text.toStdString());
      std::unique_ptr<QDialog> d = MakeDialog(r, owner);
      d->show();
      QCoreApplication::processEvents();
      EXPECT_GE(d->width(), CaptionWidth(r.title));
      // The text shows on one line or wraps within the box; never past its edge.
      for (QLabel* l : d->findChildren<QLabel*>()) {
        if (l->text() != r.text) continue;
        EXPECT_LE(l->geometry().right(), d->rect().right());
        if (!l->wordWrap()) EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(r.text));
      }
      const QPoint off = d->frameGeometry().center() - owner->frameGeometry().center();
      EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
      d->hide();
    }
  }
}

TEST_F(QtDialogsTest, TheOwnerIsTheActiveWindowElseTheMainWindow) {
  ShowMainScrn();
  QApplication::setActiveWindow(nullptr);
  EXPECT_EQ(DialogOwner(), gMainScrn);
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  EXPECT_EQ(DialogOwner(), &other);
}

// The per-km rate box as the user sees it, for a person to look at; written to KBL_SCREENSHOT_DIR when set.
// Under a window manager (the xcb platform) the picture is taken from the screen, caption included.
TEST_F(QtDialogsTest, PerKmRateBoxPicture) {
  QWidget owner;
  owner.setGeometry(40, 40, 640, 420);
  owner.show();
  DialogRequest r = Request(DialogKind::Input, "2000 per km rate for employees involved in selling or leasing automobiles",
                            kRateTitle);
  r.initial = "0.12";
  std::unique_ptr<QDialog> d = MakeDialog(r, &owner);
  d->show();
  QCoreApplication::processEvents();
  auto* input = qobject_cast<QInputDialog*>(d.get());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->textValue(), "0.12");
  EXPECT_EQ(input->labelText(), r.text);
  EXPECT_EQ(input->windowTitle(), kRateTitle);
  const QByteArray dir = qgetenv("KBL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  // The offscreen platform has no window manager: the caption bar it would draw is painted above the box,
  // its text at full length in the bold caption font, so the picture shows whether the title fits.
  const QImage box = d->grab().toImage();
  ASSERT_FALSE(box.isNull());
  const int bar = 26;
  QImage shot(box.width(), box.height() + bar, QImage::Format_ARGB32);
  shot.fill(Qt::white);
  QPainter p(&shot);
  p.fillRect(0, 0, shot.width(), bar, QColor(0x2b, 0x57, 0x9a));
  QFont bold = QApplication::font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(Qt::white);
  p.drawText(QRect(8, 0, shot.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft, kRateTitle);
  for (int k = 0; k < 3; ++k) p.drawRect(shot.width() - 22 - k * 22, 6, 14, 14);  // the three buttons
  p.drawImage(0, bar, box);
  p.end();
  EXPECT_GE(shot.width(), QFontMetrics(bold).horizontalAdvance(kRateTitle) + 8 + 3 * 22);
  EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/kmrate.png"));
}

}  // namespace
}  // namespace kbl
