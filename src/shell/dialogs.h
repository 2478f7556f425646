#pragma once
// Every message box, question, input dialog, beep and file or printer choice goes through here, so
// that tests can answer them from a script. The program's end goes through EndProgram for the same reason.
#include <QString>
#include <QStringList>
#include <functional>

namespace kbl {

// Button sets and icons, numbered as the message box constants they stand for.
enum MsgButtons { vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4,
                  vbRetryCancel = 5 };
enum MsgIcon { vbNoIcon = 0, vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64 };
// Answer codes, used as results throughout the program.
enum Answer { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

enum class DialogKind { Message, Input, Beep, OpenFile, SaveFile, Folder, Printer };

struct DialogRequest {
  DialogKind kind = DialogKind::Message;
  QString text;        // message or prompt
  QString title;       // as shown (the application title when none was given)
  int buttons = vbOKOnly;
  int icon = vbNoIcon;
  int defaultButton = 0;  // an answer code; 0 means the first button
  QString initial;        // input dialogs: the initial text; file dialogs: the starting folder
  QStringList filters;    // file dialogs
};

struct DialogAnswer {
  int code = vbOK;  // the answer code; vbCancel when an input or file dialog was cancelled
  QString text;     // the typed text or the chosen path
};

// What shows the dialogs: Qt's windows in the program, a script in tests.
using DialogBackend = std::function<DialogAnswer(const DialogRequest&)>;
void SetDialogBackend(DialogBackend backend);
DialogBackend GetDialogBackend();

int MsgBox(const QString& text, int buttons = vbOKOnly, int icon = vbNoIcon, const QString& title = QString(),
           int defaultButton = 0);
// The typed text; empty when cancelled.
QString InputBox(const QString& prompt, const QString& title = QString(), const QString& initial = QString());
void Beep();
// A generic request for the rarer dialogs (files, folders, printers).
DialogAnswer AskDialog(const DialogRequest& request);

// Ends the program at once: no window is unloaded and nothing is saved.
[[noreturn]] void EndProgram(int code = 0);
// Tests replace the end with a throw of ProgramEnded so the run can be inspected.
using EndHook = std::function<void(int)>;
void SetEndProgramHook(EndHook hook);
struct ProgramEnded {
  int code;
};

}  // namespace kbl
