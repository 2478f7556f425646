// The data folder: its order of choice, a folder that cannot be used, and File, Data Folder switching
// the program to another folder's year file and back.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/startup.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "store/engine.h"
#include "store/schema.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::EndsProgram;
using test::KblTest;

// Points the user data location and the runtime folder at temporary folders, so choosing a data
// folder never touches the real home. HOME and XDG_DATA_HOME are saved for TearDown.
class DataFolderTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    oldXdg_ = qgetenv("XDG_DATA_HOME");
    // HOME is saved even though it is not set here, because a test changes it.
    oldHome_ = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", Xdg().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
  }
  void TearDown() override {
    // The main window is deleted before the database is closed, and the environment is restored
    // before the base TearDown runs.
    delete gMainScrn;
    gMainScrn = nullptr;
    CloseDatabase();
    qputenv("XDG_DATA_HOME", oldXdg_);
    qputenv("HOME", oldHome_);
    KblTest::TearDown();
  }
  // A folder below the temporary one that does not exist yet, so tests can check whether anything
  // created it.
  QString Xdg() const { return xdg_.path() + "/data"; }
  QString Other() const { return other_.path(); }
  void Touch(const QString& file) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QString Setting() { return GetSetting(kAppTitle, "Settings", "DataFolder"); }

  QTemporaryDir xdg_, other_, runtime_;
  QByteArray oldXdg_, oldHome_;
};

TEST_F(DataFolderTest, IsChosenInItsOrder) {
  struct Case {
    const char* name;
    QStringList args;        // after the program's name
    QString setting;         // the DataFolder setting; empty for none
    bool yearFileInProgram;  // Kbl2000.mdb already in the program folder
    DataFolderSource source;
    QString folder;
  };
  const QString opt = Other() + "/opt", set = Other() + "/set";
  // The cases run in order of precedence. First comes --data, also in the = form, with its
  // trailing slash dropped. Then the setting, then the program folder but only when it holds
  // Kbl2000.mdb, and otherwise the user's data folder with Korbela appended.
  const std::vector<Case> cases = {
      {"option first", {"--data", opt}, set, true, DataFolderSource::Option, opt},
      {"option with =", {"--data=" + opt + "/"}, set, true, DataFolderSource::Option, opt},
      {"setting before the program folder", {}, set, true, DataFolderSource::Setting, set},
      {"program folder holding the year file", {}, "", true, DataFolderSource::ProgramFolder, Dir()},
      {"else the user's data folder", {}, "", false, DataFolderSource::UserData, Xdg() + "/Korbela"},
      {"other options are not a folder", {"--check"}, "", false, DataFolderSource::UserData, Xdg() + "/Korbela"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no year file in the program folder, so a file left by the previous
    // case cannot decide it.
    QFile::remove(DirFile("Kbl2000.mdb"));
    if (c.yearFileInProgram) Touch(DirFile("Kbl2000.mdb"));
    if (c.setting.isEmpty())
      DeleteSetting(kAppTitle, "Settings", "DataFolder");
    else
      SaveSetting(kAppTitle, "Settings", "DataFolder", c.setting);
    // The first argument stands for the program's name and is not read as an option.
    const DataFolderChoice got = ChooseDataFolder(QStringList{"KBL00W"} + c.args);
    EXPECT_EQ(static_cast<int>(got.source), static_cast<int>(c.source));
    EXPECT_EQ(got.folder, c.folder);
  }
  // Looking creates nothing.
  EXPECT_FALSE(QFileInfo::exists(Xdg()));
  EXPECT_FALSE(QFileInfo::exists(opt));
}

TEST_F(DataFolderTest, UserDataFolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(UserDataFolder(), Xdg() + "/Korbela");
  qputenv("HOME", Other().toLocal8Bit());
  // Both an empty and a relative XDG_DATA_HOME are ignored, and the folder falls back to
  // HOME/.local/share.
  for (const char* value : {"", "relative/data"}) {
    SCOPED_TRACE(value);
    qputenv("XDG_DATA_HOME", value);
    EXPECT_EQ(UserDataFolder(), Other() + "/.local/share/Korbela");
  }
}

TEST_F(DataFolderTest, StartUpCreatesTheUserDataFolderAndKeepsTheYearFileThere) {
  SetProgramDir(Dir());
  // Main is expected to choose and create the user's data folder and create the year file there,
  // with none in the program folder.
  SetDataFolder(QString());  // as a real start: nothing chosen yet
  ASSERT_FALSE(DataFolderChosen());
  Main();
  EXPECT_EQ(DataFolder(), Xdg() + "/Korbela");
  EXPECT_EQ(gDbFile, Xdg() + "/Korbela/Kbl2000.mdb");
  EXPECT_TRUE(QFileInfo::exists(gDbFile));
  EXPECT_FALSE(QFileInfo::exists(DirFile("Kbl2000.mdb")));
  // No dialog may appear at all; on failure, the texts that were shown are printed.
  EXPECT_TRUE(dialogs.requests.empty()) << dialogs.Texts().join(" | ").toStdString();
}

// A folder named but not usable is said by name with the choice of another; No ends the program and
// no year file appears anywhere else.
TEST_F(DataFolderTest, AnUnusableFolderIsNamedAndNeverReplacedSilently) {
  const QString file = Other() + "/a-file";
  Touch(file);
  struct Case {
    const char* name;
    QString folder;
    QString problem;
  };
  const std::vector<Case> cases = {
      {"missing", Other() + "/gone", "The data folder \"" + Other() + "/gone\" does not exist."},
      {"a file", file, "The data folder \"" + file + "\" is a file, not a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.Clear();
    // No to choosing another folder ends the program, which EndsProgram detects.
    dialogs.Answer(vbNo);
    EXPECT_TRUE(EndsProgram([&] { SetupDataFolder({"KBL00W", "--data", c.folder}); }));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.Last().text, c.problem +
                                       "\n\nKorbela keeps the 2000 database there. Do you want to choose another "
                                       "folder?\n\nNo ends the program.");
    EXPECT_EQ(dialogs.Last().buttons, vbYesNo);
    EXPECT_EQ(dialogs.Last().icon, vbExclamation);
    EXPECT_EQ(dialogs.Last().title, "Data Folder");
    // Ending the program never falls back to creating the user's data folder.
    EXPECT_FALSE(QFileInfo::exists(Xdg()));
  }
  // Yes: the folder dialog starts at the named folder; a second bad choice is named too; a good one is
  // used and remembered.
  dialogs.Clear();
  // Answers are used in order: Yes, a folder that is also missing, Yes again, then a usable
  // folder. That makes four dialogs: two questions and two folder choosers.
  dialogs.Answer(vbYes);
  dialogs.AnswerText(Other() + "/also-gone");
  dialogs.Answer(vbYes);
  dialogs.AnswerText(Other());
  SetupDataFolder({"KBL00W", "--data", Other() + "/gone"});
  ASSERT_EQ(dialogs.requests.size(), 4u);
  EXPECT_EQ(dialogs.requests[1].kind, DialogKind::Folder);
  EXPECT_EQ(dialogs.requests[1].initial, Other() + "/gone");
  // The repeated question after a choice from the folder dialog drops the line about the 2000
  // database.
  EXPECT_EQ(dialogs.requests[2].text,
            "The data folder \"" + Other() + "/also-gone\" does not exist.\n\nDo you want to choose another folder?");
  EXPECT_EQ(DataFolder(), Other());
  EXPECT_EQ(Setting(), Other());
  // Zero pending shows that every queued answer was used.
  EXPECT_EQ(dialogs.Pending(), 0u);
}

class DataFolderMenuTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // Main starts with the default data folder; one company is written, and the database is
    // reopened so that rsCompany counts it.
    Main();
    ASSERT_TRUE(gDatabase);
    gDatabase->Execute("INSERT INTO Company (Name1) VALUES ('Here Ltd')");
    CloseDatabase();
    OpenDatabase();
  }
  // Runs File, Data Folder answering Yes and then choosing folder.
  void Choose(const QString& folder) {
    dialogs.Answer(vbYes);
    dialogs.AnswerText(folder);
    gMainScrn->mnuFileDataFolder->trigger();
  }
  // -1 tells a missing company recordset apart from an empty table.
  long Companies() { return rsCompany ? rsCompany->RecordCount() : -1; }
};

TEST_F(DataFolderMenuTest, SwitchesToAnotherFoldersYearFileAndBack) {
  ASSERT_TRUE(gMainScrn->mnuFileDataFolder->isEnabled());
  ASSERT_EQ(Companies(), 1);
  Choose(Other());
  ASSERT_GE(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].text,
            "The 2000 database is kept in the folder\n\n" + Dir() +
                "\n\nSeveral workstations share their data by choosing the same shared folder. Do you want to "
                "choose another folder?");
  // The question defaults to No, so pressing Enter keeps the current folder.
  EXPECT_EQ(dialogs.requests[0].defaultButton, vbNo);
  EXPECT_EQ(dialogs.requests[1].kind, DialogKind::Folder);
  EXPECT_EQ(dialogs.requests[1].initial, Dir());
  EXPECT_EQ(dialogs.requests.size(), 2u) << dialogs.Texts().join(" | ").toStdString();
  EXPECT_EQ(DataFolder(), Other());
  EXPECT_EQ(gDbFile, Other() + "/Kbl2000.mdb");
  EXPECT_TRUE(QFileInfo::exists(Other() + "/Kbl2000.mdb"));
  // The other folder gets a fresh year file with no companies; switching back to Dir() finds the
  // earlier company again.
  EXPECT_EQ(Companies(), 0);
  EXPECT_EQ(Setting(), Other());

  dialogs.Clear();
  Choose(Dir());
  EXPECT_EQ(gDbFile, DirFile("Kbl2000.mdb"));
  ASSERT_EQ(Companies(), 1);
  EXPECT_EQ(rsCompany->Fields("Name1").Value().toString(), "Here Ltd");
  EXPECT_EQ(Setting(), Dir());
}

TEST_F(DataFolderMenuTest, NoCancelOrAnUnusableFolderKeepsTheYearFile) {
  // Three attempts that each keep the year file: No, a cancelled folder dialog, and a missing
  // folder followed by No. The setting stays empty throughout.
  dialogs.Answer(vbNo);
  gMainScrn->mnuFileDataFolder->trigger();
  dialogs.Answer(vbYes);
  dialogs.AnswerCancel();
  gMainScrn->mnuFileDataFolder->trigger();
  dialogs.Answer(vbYes);
  dialogs.AnswerText(Other() + "/gone");
  dialogs.Answer(vbNo);  // to choosing another after the missing folder
  gMainScrn->mnuFileDataFolder->trigger();
  EXPECT_EQ(dialogs.Pending(), 0u);
  EXPECT_EQ(dialogs.Last().text,
            "The data folder \"" + Other() + "/gone\" does not exist.\n\nDo you want to choose another folder?");
  EXPECT_EQ(gDbFile, DirFile("Kbl2000.mdb"));
  EXPECT_EQ(Companies(), 1);
  EXPECT_EQ(Setting(), "");
}

}  // namespace
}  // namespace kbl
