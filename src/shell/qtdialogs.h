#pragma once
// The dialog layer's window-system side: Qt message boxes, input dialog, beep, file and folder choices.
#include <memory>

class QDialog;
class QLineEdit;
class QString;
class QWidget;

namespace kbl {

struct DialogRequest;

// The window a box opens over: the active window, else the main window; null when neither is up.
QWidget* DialogOwner();
// The width a box needs for its caption to show whole.
int TitleRoom(const QString& title);
// Moves a dialog so that it is centred over its owner's window (over the screen when there is none).
void CentreOver(QWidget* dialog, QWidget* owner);
// The message box or one-line input dialog of a request, ready to run; it centres itself over its owner
// when shown and is wide enough for its caption.
std::unique_ptr<QDialog> MakeDialog(const DialogRequest& r, QWidget* owner);

// Makes the dialog layer show Qt's dialogs (the program's normal mode).
void InstallQtDialogs();
// Selects the whole text of a text box so that typing replaces it.
void SelectedText(QLineEdit* textBox);

}  // namespace kbl
