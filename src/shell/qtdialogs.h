#pragma once
// The dialog layer's window-system side: Qt message boxes, input dialog, beep, file and folder choices.
class QLineEdit;

namespace kbl {

// Makes the dialog layer show Qt's dialogs (the program's normal mode).
void InstallQtDialogs();
// Selects the whole text of a text box so that typing replaces it.
void SelectedText(QLineEdit* textBox);

}  // namespace kbl
