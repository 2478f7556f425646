#include "support/testsupport.h"

#include <QFile>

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
  if (r.kind == DialogKind::Beep) {
    ++beeps;
    return {vbOK, {}};
  }
  requests.push_back(r);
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
  SetEndProgramHook([](int code) { throw ProgramEnded{code}; });
}

void KblTest::TearDown() {
  EXPECT_EQ(dialogs.Pending(), 0u) << "scripted answers left unused";
  SetDialogBackend({});
  SetEndProgramHook({});
}

}  // namespace kbl::test
