/*
 * Routes every dialog through one replaceable backend function held in a function-local static, so
 * a test script can install its own answers with SetDialogBackend; MsgBox, InputBox and Beep only
 * build a DialogRequest for it. Without a backend, messages go to standard error and a default
 * answer is taken. EndProgram calls an optional hook first, so tests can throw ProgramEnded before
 * the process exits.
 */
#include "shell/dialogs.h"

#include <cstdio>
#include <cstdlib>

#include "shell/identity.h"

namespace kbl {

namespace {
DialogBackend& Backend() {
  static DialogBackend b;
  return b;
}
EndHook& Hook() {
  static EndHook h;
  return h;
}
}  // namespace

void SetDialogBackend(DialogBackend backend) { Backend() = std::move(backend); }
DialogBackend GetDialogBackend() { return Backend(); }

DialogAnswer AskDialog(const DialogRequest& request) {
  DialogRequest r = request;
  if (r.kind == DialogKind::Message && r.title.isEmpty()) r.title = kAppTitle;
  if (r.kind == DialogKind::Input && r.title.isEmpty()) r.title = kAppTitle;
  if (!Backend()) {
    // No window system yet: say it on the console and take the default.
    if (r.kind == DialogKind::Message) std::fprintf(stderr, "%s: %s\n", qPrintable(r.title), qPrintable(r.text));
    DialogAnswer a;
    // With no backend the answer is the given default button; otherwise a message gets the first
    // button of its set (Abort, Yes, Retry or OK), and any other kind gets Cancel, so an InputBox
    // then returns empty text.
    a.code = r.defaultButton ? r.defaultButton : (r.kind == DialogKind::Message ? vbOK : vbCancel);
    if (r.kind == DialogKind::Message && r.defaultButton == 0) {
      switch (r.buttons) {
        case vbAbortRetryIgnore: a.code = vbAbort; break;
        case vbYesNo: case vbYesNoCancel: a.code = vbYes; break;
        case vbRetryCancel: a.code = vbRetry; break;
        default: a.code = vbOK;
      }
    }
    return a;
  }
  return Backend()(r);
}

int MsgBox(const QString& text, int buttons, int icon, const QString& title, int defaultButton) {
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.text = text;
  r.buttons = buttons;
  r.icon = icon;
  r.title = title;
  r.defaultButton = defaultButton;
  return AskDialog(r).code;
}

QString InputBox(const QString& prompt, const QString& title, const QString& initial) {
  DialogRequest r;
  r.kind = DialogKind::Input;
  r.text = prompt;
  r.title = title;
  r.initial = initial;
  DialogAnswer a = AskDialog(r);
  return a.code == vbCancel ? QString() : a.text;
}

void Beep() {
  DialogRequest r;
  r.kind = DialogKind::Beep;
  // With no backend a beep does nothing at all, not even a console line.
  if (Backend()) Backend()(r);
}

void SetEndProgramHook(EndHook hook) { Hook() = std::move(hook); }

void EndProgram(int code) {
  if (Hook()) Hook()(code);
  std::fflush(nullptr);
  // _Exit skips destructors and atexit handlers, hence the flush of every C stream just before it.
  std::_Exit(code);
}

}  // namespace kbl
