// The program installed as a package installs it (cmake --install into a DESTDIR) and started as a
// new user would: its year file goes to the user's data folder, its rate and help files come from
// share/korbela.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Installs the program once per suite into a temporary DESTDIR and records whether that worked.
// Each test then starts the installed binaries with a home and runtime folder of its own, so tests
// never see each other's files.
class InstalledTest : public ::testing::Test {
 protected:
  // Runs `cmake --install` a single time for all tests. If the two-minute wait times out, the
  // assertion returns from this function early, `installed_` stays false, and every test's `SetUp`
  // fails in its place.
  static void SetUpTestSuite() {
    dest_ = new QTemporaryDir;
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of the `/usr` prefix, so every file lands under `dest_/usr`, which
    // is what `Usr()` returns.
    env.insert("DESTDIR", dest_->path());
    install.setProcessEnvironment(env);
    install.start(KBL_CMAKE_COMMAND, {"--install", KBL_BUILD_DIR, "--prefix", "/usr"});
    ASSERT_TRUE(install.waitForFinished(120000));
    // `readAll` reads the current read channel, standard output by default. It is kept so that a
    // failed install can be shown beside each failing test.
    installLog_ = install.readAll();
    installed_ = install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
  }
  // Deleting the `QTemporaryDir` removes the whole install tree with it, because automatic removal
  // is on by default.
  static void TearDownTestSuite() {
    delete dest_;
    dest_ = nullptr;
  }
  // Stops each test at once when the install failed, printing the install's output rather than a
  // string of missing-file failures.
  void SetUp() override { ASSERT_TRUE(installed_) << installLog_.toStdString(); }
  QString Usr() const { return dest_->path() + "/usr"; }

  struct Run {
    int code;
    QString out, err;
  };
  // The installed program in a clean environment: a new home, its own data and runtime folders.
  Run Start(const QStringList& args, const QString& program = "KBL00W") {
    // The environment starts empty instead of from the system one, so only these variables reach
    // the program. The offscreen platform lets it start with no display.
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", home_.path());
    env.insert("XDG_DATA_HOME", home_.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home_.path());
    p.start(Usr() + "/bin/" + program, args);
    // Uses `EXPECT` rather than `ASSERT`, because gtest's `ASSERT_*` can only return from
    // functions that return void.
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

  // These three are shared by the whole suite and set once in `SetUpTestSuite`. `home_` and
  // `runtime_` are made afresh for each test and removed after it.
  static QTemporaryDir* dest_;
  static bool installed_;
  static QString installLog_;
  QTemporaryDir home_, runtime_;
};
QTemporaryDir* InstalledTest::dest_ = nullptr;
bool InstalledTest::installed_ = false;
QString InstalledTest::installLog_;

TEST_F(InstalledTest, PutsEveryFileInItsPlace) {
  for (const char* file : {"bin/KBL00W", "share/korbela/PROV2000.ini", "share/korbela/Kbl00W.HLP",
                           "share/applications/ca.korbela.Korbela.desktop",
                           "share/metainfo/ca.korbela.Korbela.metainfo.xml",
                           "share/icons/hicolor/scalable/apps/korbela.svg",
                           "share/icons/hicolor/256x256/apps/korbela.png", "share/man/man1/KBL00W.1",
                           "bin/kblreport", "share/man/man1/kblreport.1", "bin/kbladmin",
                           "share/man/man1/kbladmin.1"}) {
    // Names the file in any failure, since the same check runs for all twelve paths.
    SCOPED_TRACE(file);
    EXPECT_TRUE(QFileInfo(Usr() + "/" + file).isFile());
  }
  EXPECT_TRUE(QFileInfo(Usr() + "/bin/KBL00W").isExecutable());
  EXPECT_TRUE(QFileInfo(Usr() + "/bin/kblreport").isExecutable());
  EXPECT_TRUE(QFileInfo(Usr() + "/bin/kbladmin").isExecutable());
  // Nothing of the user's beside the program.
  EXPECT_FALSE(QFileInfo::exists(Usr() + "/bin/Kbl2000.mdb"));
}

// With a brand-new home, `--check` prints the four paths it settled on. It must create the year
// file under `XDG_DATA_HOME/Korbela`, and the bin folder must still hold only the three programs.
TEST_F(InstalledTest, AFreshHomeGetsItsYearFileInTheUserDataFolder) {
  const Run r = Start({"--check"});
  const QString data = home_.path() + "/data/Korbela";
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "Data folder: " + data + "\nYear file: " + data + "/Kbl2000.mdb\nRate file: " + Usr() +
                       "/share/korbela/PROV2000.ini\nHelp file: " + Usr() + "/share/korbela/Kbl00W.HLP\n");
  EXPECT_TRUE(QFileInfo(data + "/Kbl2000.mdb").isFile());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(QDir(Usr() + "/bin").entryList(QDir::Files), (QStringList{"KBL00W", "kbladmin", "kblreport"}));
}

TEST_F(InstalledTest, TheDataOptionIsHonouredAndAMissingFolderIsNamed) {
  QTemporaryDir shared;
  Run r = Start({"--data", shared.path(), "--check"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("Data folder: " + shared.path() + "\n")) << r.out.toStdString();
  EXPECT_TRUE(QFileInfo(shared.path() + "/Kbl2000.mdb").isFile());

  // A missing `--data` folder gives status 1 and the question on standard error. No default data
  // folder may be created in its place, as the check on the next lines confirms.
  r = Start({"--data", shared.path() + "/gone", "--check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("The data folder \"" + shared.path() + "/gone\" does not exist.")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Do you want to choose another folder?"));
  EXPECT_FALSE(QFileInfo::exists(home_.path() + "/data"));
}

TEST_F(InstalledTest, KblreportReadsTheDataFolderItIsGivenWithTheInstalledRates) {
  QTemporaryDir shared;
  // The first run only creates the empty year file. `kblreport` then reads it and stops with
  // status 3 and the "no company" message, writing no PDF.
  ASSERT_EQ(Start({"--data", shared.path(), "--check"}).code, 0);  // a new, empty year file there
  const QString pdf = shared.path() + "/r.pdf";
  const Run r = Start({"--data", shared.path(), "--report", "summary", "--pdf", pdf}, "kblreport");
  // The file is read (it has no company yet) and the rate file is found under share/korbela: no other message.
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "kblreport: there is no company in " + shared.path() + "/Kbl2000.mdb\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(QFileInfo::exists(pdf));
}

}  // namespace
