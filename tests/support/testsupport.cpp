/*
 * Implements the shared test fixture, the scripted dialog responder and a helper that runs a
 * program as a child process. SetUp points the program at fresh temporary program and settings
 * folders, copies PROV2000.ini in, and routes dialogs to the responder and program ends to a
 * thrown ProgramEnded. TearDown checks that every queued answer was used, then unhooks both.
 */
#include "support/testsupport.h"

#include <QFile>
#include <QProcess>

#include "shell/kblw.h"
#include "shell/settings.h"

namespace kbl::test {

void ScriptedDialogs::Answer(int code, const QString& text) { queue_.push_back({code, text}); }

QStringList ScriptedDialogs::Texts() const {
  QStringList out;
  for (const auto& r : requests) out << r.text;
  return out;
}

DialogAnswer ScriptedDialogs::Respond(const DialogRequest& r) {
  // Beeps are only counted: they are not recorded and use up no queued answer.
  if (r.kind == DialogKind::Beep) {
    ++beeps;
    return {vbOK, {}};
  }
  requests.push_back(r);
  // With nothing queued the test is marked failed but goes on: a message box gets its default
  // button (or OK), any other dialog gets Cancel.
  if (queue_.empty()) {
    ADD_FAILURE() << "Unexpected dialog: title \"" << r.title.toStdString() << "\" text \"" << r.text.toStdString()
                  << "\"";
    return {r.kind == DialogKind::Message ? (r.defaultButton ? r.defaultButton : vbOK) : vbCancel, {}};
  }
  DialogAnswer a = queue_.front();
  queue_.pop_front();
  return a;
}

void KblTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  ASSERT_TRUE(settings_.isValid());
  SetProgramDir(dir_.path());
  SetSettingsFolder(settings_.path());
  QFile::copy(QStringLiteral(KBL_DATA_DIR "/PROV2000.ini"), DirFile(QStringLiteral("PROV2000.ini")));
  SetupFileNames();
  SetupTableNames();
  ForgetUnreadableFiles();
  SetDialogBackend([this](const DialogRequest& r) { return dialogs.Respond(r); });
  // The throw unwinds out of the code under test, where EndsProgram catches it.
  SetEndProgramHook([](int code) { throw ProgramEnded{code}; });
}

void KblTest::TearDown() {
  EXPECT_EQ(dialogs.Pending(), 0u) << "scripted answers left unused";
  SetDialogBackend({});
  SetEndProgramHook({});
}

ProgramRun RunProgram(const QString& exe, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(exe, args);
  ProgramRun r;
  // After two minutes without finishing, the default result is returned: code -1 and empty output.
  if (!p.waitForFinished(120000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

}  // namespace kbl::test
