#pragma once
// Test fixture: a private program folder and settings folder, and a scripted dialog responder that
// records every dialog and answers from a queue.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <vector>

#include "shell/dialogs.h"

namespace kbl::test {

class ScriptedDialogs {
 public:
  // Queues the answer to the next dialog (a message box code; for input and file dialogs the text).
  void Answer(int code, const QString& text = QString());
  void AnswerText(const QString& text) { Answer(vbOK, text); }
  void AnswerCancel() { Answer(vbCancel); }

  std::vector<DialogRequest> requests;  // every dialog shown, beeps excluded
  int beeps = 0;
  size_t Pending() const { return queue_.size(); }
  // The texts of the dialogs shown, in order.
  QStringList Texts() const;
  const DialogRequest& Last() const { return requests.back(); }
  void Clear() { requests.clear(); beeps = 0; queue_.clear(); }

  DialogAnswer Respond(const DialogRequest& r);

 private:
  std::deque<DialogAnswer> queue_;
};

// Base fixture for every test that touches settings, files or dialogs.
class KblTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The private program folder (PROV2000.ini is copied in).
  QString Dir() const { return dir_.path(); }
  QString DirFile(const QString& name) const { return dir_.path() + '/' + name; }

  ScriptedDialogs dialogs;

 private:
  QTemporaryDir dir_;
  QTemporaryDir settings_;
};

// A program run to its end: its exit status (-1 when it crashed or outlasted the wait) and its output.
struct ProgramRun {
  int code = -1;
  QString out, err;
};
ProgramRun RunProgram(const QString& exe, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// Runs fn and reports whether it ended the program (through EndProgram).
template <class F>
bool EndsProgram(F&& fn) {
  try {
    fn();
  } catch (const ProgramEnded&) {
    return true;
  }
  return false;
}

}  // namespace kbl::test
