#include "shell/qtdialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "shell/dialogs.h"
#include "shell/placement.h"

namespace kbl {

namespace {

struct ButtonDef {
  QMessageBox::StandardButton button;
  int code;
};

QList<ButtonDef> ButtonsOf(int set) {
  switch (set) {
    case vbOKCancel: return {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
    case vbAbortRetryIgnore:
      return {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
    case vbYesNoCancel: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
    case vbYesNo: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
    case vbRetryCancel: return {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
    default: return {{QMessageBox::Ok, vbOK}};
  }
}

// A message box that opens centred over its owner once it has its final size.
class Box : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    CentreOver(this, parentWidget());
  }
};

class Input : public QInputDialog {
 public:
  using QInputDialog::QInputDialog;

 protected:
  void showEvent(QShowEvent* e) override {
    QInputDialog::showEvent(e);
    CentreOver(this, parentWidget());
  }
};

}  // namespace

QWidget* DialogOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // No window of the program is active (one just closed): the main window, as every other box.
  if (QWidget* main = FindLoaded(QStringLiteral("MainScrn")); main && main->isVisible()) return main->window();
  return nullptr;
}

int TitleRoom(const QString& title) {
  // The caption's text, the window icon before it and the window manager's three buttons after it.
  QFont caption = QApplication::font();
  caption.setBold(true);
  return QFontMetrics(caption).horizontalAdvance(title) + 150;
}

void CentreOver(QWidget* dialog, QWidget* owner) {
  // Its final size first: a pending layout request would still grow it after the move.
  if (QLayout* l = dialog->layout()) l->activate();
  QRect over;
  if (owner && owner->isVisible()) over = owner->window()->frameGeometry();
  else if (QScreen* s = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen()) over = s->availableGeometry();
  if (over.isEmpty()) return;
  QRect mine = dialog->frameGeometry();
  mine.moveCenter(over.center());
  // Kept on the owner's screen.
  if (QScreen* s = owner ? owner->screen() : dialog->screen()) {
    const QRect area = s->availableGeometry();
    if (mine.right() > area.right()) mine.moveRight(area.right());
    if (mine.bottom() > area.bottom()) mine.moveBottom(area.bottom());
    if (mine.left() < area.left()) mine.moveLeft(area.left());
    if (mine.top() < area.top()) mine.moveTop(area.top());
  }
  dialog->move(mine.topLeft());
}

std::unique_ptr<QDialog> MakeDialog(const DialogRequest& r, QWidget* owner) {
  if (r.kind == DialogKind::Input) {
    auto dialog = std::make_unique<Input>(owner);
    dialog->setWindowTitle(r.title);
    dialog->setLabelText(r.text);
    dialog->setTextValue(r.initial);
    dialog->setInputMode(QInputDialog::TextInput);
    // The dialog's layout (built on first asking for its size) fixes its size to what its controls need;
    // a row as wide as the caption widens it.
    dialog->sizeHint();
    if (QLayout* l = dialog->layout())
      l->addItem(new QSpacerItem(TitleRoom(r.title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    return dialog;
  }
  auto box = std::make_unique<Box>(owner);
  box->setWindowTitle(r.title);
  box->setText(r.text);
  switch (r.icon) {
    case vbCritical: box->setIcon(QMessageBox::Critical); break;
    case vbQuestion: box->setIcon(QMessageBox::Question); break;
    case vbExclamation: box->setIcon(QMessageBox::Warning); break;
    case vbInformation: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon);
  }
  const auto defs = ButtonsOf(r.buttons);
  QMessageBox::StandardButtons set;
  for (const auto& d : defs) set |= d.button;
  box->setStandardButtons(set);
  const ButtonDef* def = &defs.front();
  for (const auto& d : defs)
    if (d.code == r.defaultButton) def = &d;
  box->setDefaultButton(def->button);
  // Esc answers Cancel where there is one, else the only button.
  for (const auto& d : defs)
    if (d.code == vbCancel || defs.size() == 1) box->setEscapeButton(d.button);
  // A message box sizes itself to its text only; a row across its whole grid makes room for the caption.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(TitleRoom(r.title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  0, 1, grid->columnCount());
  return box;
}

namespace {

DialogAnswer ShowMessage(const DialogRequest& r) {
  std::unique_ptr<QDialog> made = MakeDialog(r, DialogOwner());
  auto& box = static_cast<QMessageBox&>(*made);
  const auto defs = ButtonsOf(r.buttons);
  int clicked = box.exec();
  for (const auto& d : defs)
    if (d.button == clicked) return {d.code, {}};
  return {defs.size() == 1 ? vbOK : vbCancel, {}};
}

DialogAnswer Show(const DialogRequest& r) {
  switch (r.kind) {
    case DialogKind::Message:
      return ShowMessage(r);
    case DialogKind::Input: {
      std::unique_ptr<QDialog> made = MakeDialog(r, DialogOwner());
      auto& input = static_cast<QInputDialog&>(*made);
      const bool ok = input.exec() == QDialog::Accepted;
      return {ok ? vbOK : vbCancel, ok ? input.textValue() : QString()};
    }
    case DialogKind::Beep:
      QApplication::beep();
      return {vbOK, {}};
    case DialogKind::OpenFile: {
      QString f = QFileDialog::getOpenFileName(QApplication::activeWindow(), r.title, r.initial, r.filters.join(";;"));
      return {f.isEmpty() ? vbCancel : vbOK, f};
    }
    case DialogKind::SaveFile: {
      QString f = QFileDialog::getSaveFileName(QApplication::activeWindow(), r.title, r.initial, r.filters.join(";;"));
      return {f.isEmpty() ? vbCancel : vbOK, f};
    }
    case DialogKind::Folder: {
      QString f = QFileDialog::getExistingDirectory(QApplication::activeWindow(), r.title, r.initial);
      return {f.isEmpty() ? vbCancel : vbOK, f};
    }
    case DialogKind::Printer:
      // The printer dialog needs a printer object; its owner shows it and only reports here.
      return {vbCancel, {}};
  }
  return {vbCancel, {}};
}

}  // namespace

void InstallQtDialogs() { SetDialogBackend(Show); }

void SelectedText(QLineEdit* textBox) {
  if (!textBox) return;
  textBox->setSelection(0, textBox->text().size());
}

}  // namespace kbl
