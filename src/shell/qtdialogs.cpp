#include "shell/qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "shell/dialogs.h"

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

DialogAnswer ShowMessage(const DialogRequest& r) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(r.title);
  box.setText(r.text);
  switch (r.icon) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon);
  }
  const auto defs = ButtonsOf(r.buttons);
  QMessageBox::StandardButtons set;
  for (const auto& d : defs) set |= d.button;
  box.setStandardButtons(set);
  const ButtonDef* def = &defs.front();
  for (const auto& d : defs)
    if (d.code == r.defaultButton) def = &d;
  box.setDefaultButton(def->button);
  // Esc answers Cancel where there is one, else the only button.
  for (const auto& d : defs)
    if (d.code == vbCancel || defs.size() == 1) box.setEscapeButton(d.button);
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
      bool ok = false;
      QString t = QInputDialog::getText(QApplication::activeWindow(), r.title, r.text, QLineEdit::Normal, r.initial, &ok);
      return {ok ? vbOK : vbCancel, ok ? t : QString()};
    }
    case DialogKind::Beep:
      QApplication::beep();
      return {vbOK, {}};
    case DialogKind::OpenFile: {
      QString f = QFileDialog::getOpenFileName(QApplication::activeWindow(), r.title, r.initial, r.filters.join(";;"));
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
