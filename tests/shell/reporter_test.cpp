/*
 * Tests the error reporter and the settings helpers against a scripted dialog stub: each test
 * queues answers with dialogs.Answer, the code under test takes one per dialog it shows, and
 * dialogs.Last and dialogs.requests give back what was shown. ShowError builds its text from the
 * current error, which ErrSet sets and ErrClear empties, and picks its layout from the ErrorMsg
 * switch stored by SaveSetting. It then either returns the answer or ends the program, which
 * EndsProgram detects. RunStep wraps one step in that dialog loop, and GetIniSetting reads one key
 * from a sectioned text file, warning once about a file it cannot read. The last test checks the
 * fixed identity texts and the paths built from the test's program folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <QFile>

#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::EndsProgram;
using test::KblTest;

// Fixture that adds to KblTest one helper for switching the reporter's layout between normal and
// test mode.
class ReporterTest : public KblTest {
 protected:
  // Stores v as ErrorMsg in the VOSTest section of the program's settings file; only a lone y in
  // either case turns test mode on, as the loop over "", "N" and "yes" shows.
  void TestMode(const QString& v) { SaveSetting(gIniFile, "VOSTest", "ErrorMsg", v); }
};

// Normal mode: the title is the procedure name, and the text is the message, the number in
// parentheses, a blank line, the detail, a blank line and the closing prompt. An OK answer makes
// ShowError return 0.
TEST_F(ReporterTest, NormalModeShowsOkCancelWithTheEngineNumber) {
  ErrSet(3163, "The field is too small to accept the amount of data you attempted to add.");
  dialogs.Answer(vbOK);
  EXPECT_EQ(ShowError("Import.cmdImport_Click", "Record 12"), 0);
  const auto& r = dialogs.Last();
  EXPECT_EQ(r.title, "Import.cmdImport_Click");
  EXPECT_EQ(r.buttons, vbOKCancel);
  EXPECT_EQ(r.icon, vbExclamation);
  EXPECT_EQ(r.text,
            "The field is too small to accept the amount of data you attempted to add. (3163)\n\nRecord 12\n\n"
            "Select OK to continue, Cancel to exit Korbela (2000).");
}

// With no current error, neither message nor number is written, so the text starts with the two
// line breaks that would follow them; a Cancel answer ends the program instead of returning.
TEST_F(ReporterTest, NumberZeroStartsWithTwoEmptyLinesAndCancelEnds) {
  ErrClear();
  dialogs.Answer(vbCancel);
  EXPECT_TRUE(EndsProgram([] { ShowError("KblW.Main"); }));
  EXPECT_EQ(dialogs.Last().text, "\n\nSelect OK to continue, Cancel to exit Korbela (2000).");
}

TEST_F(ReporterTest, TestSwitchSelectsAbortRetryIgnoreOnlyForY) {
  for (const char* v : {"", "N", "yes"}) {
    TestMode(v);
    dialogs.Answer(vbOK);
    ShowError("X.Y");
    EXPECT_EQ(dialogs.Last().buttons, vbOKCancel) << v;
  }
  ErrSet(3265, "Item not found in this collection.");
  TestMode("y");
  dialogs.Answer(vbRetry);
  // In test mode the button pressed is handed back to the caller, here Retry, so the caller
  // decides whether to resume.
  EXPECT_EQ(ShowError("X.Y", "more"), vbRetry);
  EXPECT_EQ(dialogs.Last().buttons, vbAbortRetryIgnore);
  EXPECT_EQ(dialogs.Last().icon, vbNoIcon);
  EXPECT_EQ(dialogs.Last().text,
            "Item not found in this collection. (3265)\n\nmore\n\n"
            "Abort - Continue or End\nRetry - Resume\nIgnore - Resume next\n");
  dialogs.Answer(vbIgnore);
  EXPECT_EQ(ShowError("X.Y"), vbIgnore);
  // Unlike normal mode, test mode still writes " (0)" when the error is cleared, as the check of
  // the first dialog below shows.
  ErrClear();
  // Abort opens a second dialog; Yes there makes ShowError return 0 so the caller's own handler
  // goes on.
  dialogs.Answer(vbAbort);
  dialogs.Answer(vbYes);
  EXPECT_EQ(ShowError("X.Y"), 0);
  // The dialog before the last is the error text itself; with an empty message it begins with the
  // number part.
  EXPECT_EQ(dialogs.requests[dialogs.requests.size() - 2].text.left(5), " (0)\n");
  EXPECT_EQ(dialogs.Last().text, "Yes = Continue in local error handler\nNo = End");
  // Abort followed by No ends the program.
  dialogs.Answer(vbAbort);
  dialogs.Answer(vbNo);
  EXPECT_TRUE(EndsProgram([] { ShowError("X.Y"); }));
}

// RunStep calls the step and, on a thrown DbError, shows the reporter: Retry calls the step again,
// Ignore gives Skipped, and Abort followed by Yes gives Leave.
TEST_F(ReporterTest, RunStepRepeatsSkipsOrLeavesOnTheAnswer) {
  TestMode("Y");
  int calls = 0;
  // Throws on the first two calls only, so two queued Retry answers let the third call succeed:
  // calls ends at 3 and the result is Done.
  auto failTwice = [&] {
    if (++calls < 3) throw DbError(3022, "duplicate");
  };
  dialogs.Answer(vbRetry);
  dialogs.Answer(vbRetry);
  EXPECT_EQ(RunStep("Repair.Scan", failTwice), StepResult::Done);
  EXPECT_EQ(calls, 3);
  dialogs.Answer(vbIgnore);
  EXPECT_EQ(RunStep("Repair.Scan", [] { throw DbError(1, "x"); }), StepResult::Skipped);
  dialogs.Answer(vbAbort);
  dialogs.Answer(vbYes);
  EXPECT_EQ(RunStep("Repair.Scan", [] { throw DbError(1, "x"); }), StepResult::Leave);
  // Errors the procedure expects never reach the reporter.
  size_t shown = dialogs.requests.size();
  // Claims error 3265 as Skipped and returns nullopt for any other error, which then goes on to
  // the reporter.
  auto skip3265 = [](const DbError& e) -> std::optional<StepResult> {
    if (e.number == 3265) return StepResult::Skipped;
    return std::nullopt;
  };
  EXPECT_EQ(RunStep("KblW.TblSetup", [] { throw DbError(3265, "no item"); }, skip3265), StepResult::Skipped);
  // The handled error opened no dialog, so the request count is the one taken before the call.
  EXPECT_EQ(dialogs.requests.size(), shown);
}

// Fixture whose Write helper puts the given text in t.ini in the test's folder and returns its
// path; each call overwrites that same file.
class IniTest : public KblTest {
 protected:
  QString Write(const char* text) {
    QString path = DirFile("t.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
  }
};

TEST_F(IniTest, GetIniSettingMatchesAsTheReaderDefines) {
  // ProvON holds the key spellings under test; ProvQC holds a value that contains "=", a tab-led
  // key, and a line with brackets that is not a header before its last key.
  QString p = Write(
      "; rates\n[ProvON]\nGSTRate=7\n  pstrate=8 \nHSTProv =Y\n[ProvQC]\nGSTRate=7\nTaxOnTax=Y=N\n"
      "\tTab=1\n  x [not] a header\nLast=end");
  // Section and key names are compared without letter case.
  EXPECT_EQ(GetIniSetting(p, "provon", "GSTRATE"), "7");
  EXPECT_EQ(GetIniSetting(p, "ProvON", "PSTRate"), "8 ");  // value untrimmed
  EXPECT_EQ(GetIniSetting(p, "ProvON", "HSTProv"), "");    // blank before "=" never matches
  EXPECT_EQ(GetIniSetting(p, "ProvON", "TaxOnTax"), "");   // the next header ends the section
  EXPECT_EQ(GetIniSetting(p, "ProvQC", "TaxOnTax"), "Y=N");
  EXPECT_EQ(GetIniSetting(p, "ProvQC", "Tab"), "");        // only blanks lead a key, not a tab
  EXPECT_EQ(GetIniSetting(p, "ProvQC", "Last"), "");       // "[" and "]" anywhere end the section
  EXPECT_EQ(GetIniSetting(p, "ProvNU", "GSTRate"), "");
  // None of these reads opened a dialog, since the file exists.
  EXPECT_TRUE(dialogs.requests.empty());
  // A header on the last line with no key after it gives empty, and a key on the last line without
  // a closing newline is still read.
  QString last = Write("[A]\nk=1\n[B]");
  EXPECT_EQ(GetIniSetting(last, "B", "k"), "");
  QString lastKey = Write("[A]\nk=last");
  EXPECT_EQ(GetIniSetting(lastKey, "A", "k"), "last");
}

// A file that cannot be read is said once in the run, in a warning that names it and its folder.
TEST_F(IniTest, MissingFileIsReportedOnceAndGivesEmpty) {
  // Only one OK is queued: the second read of the same missing file must open no dialog, which the
  // count of 1 confirms.
  dialogs.Answer(vbOK);
  EXPECT_EQ(GetIniSetting(DirFile("none.ini"), "A", "k"), "");
  EXPECT_EQ(GetIniSetting(DirFile("none.ini"), "B", "j"), "");
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, kAppTitle);
  EXPECT_EQ(dialogs.Last().icon, vbExclamation);
  // The folder in the warning is the absolute path written with the platform's native separators.
  EXPECT_TRUE(dialogs.Last().text.startsWith("The file \"none.ini\" was not found in the folder \"" +
                                             QDir::toNativeSeparators(QFileInfo(Dir()).absoluteFilePath()) + "\"."))
      << dialogs.Last().text.toStdString();
}

// Reads the rate file kept in the test folder: NB, NS and NF give GSTRate 15 and HSTProv Y, and
// the other nine provinces give 7 and N.
TEST_F(IniTest, ShippedRateFileHoldsEveryProvince) {
  const QString f = DirFile("PROV2000.ini");
  for (const char* p : {"AB", "BC", "MB", "NB", "NF", "NS", "NT", "ON", "PE", "QC", "SK", "YT"}) {
    QString s = QStringLiteral("Prov") + p;
    bool hst = QString(p) == "NB" || QString(p) == "NS" || QString(p) == "NF";
    EXPECT_EQ(GetIniSetting(f, s, "GSTRate"), hst ? "15" : "7") << p;
    EXPECT_EQ(GetIniSetting(f, s, "HSTProv"), hst ? "Y" : "N") << p;
  }
  // Spot checks of the province-specific PST rate and tax-on-tax flag.
  EXPECT_EQ(GetIniSetting(f, "ProvQC", "PSTRate"), "7.5");
  EXPECT_EQ(GetIniSetting(f, "ProvQC", "TaxOnTax"), "Y");
  EXPECT_EQ(GetIniSetting(f, "ProvPE", "TaxOnTax"), "Y");
  EXPECT_EQ(GetIniSetting(f, "ProvON", "PSTRate"), "8");
}

// AppRevision is a fixed text, AppExeDate stays empty until a file named KBL00W exists in the
// program folder, and the settings and database paths are built from Dir().
TEST_F(ReporterTest, IdentityTexts) {
  EXPECT_EQ(AppRevision(), "2000.1.10");
  EXPECT_EQ(AppExeDate(), "");  // no executable in the test's program folder
  QFile exe(DirFile("KBL00W"));
  ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
  exe.close();
  EXPECT_EQ(AppExeDate().size(), 9);  // dd-Mmm-yy
  // The settings file name carries exactly this letter case.
  EXPECT_TRUE(gIniFile.endsWith("/Kbl00W.ini"));
  EXPECT_EQ(gIniFile, Dir() + "/Kbl00W.ini");
  EXPECT_EQ(DbFileName(), Dir() + "/Kbl2000.mdb");
  EXPECT_EQ(gTableNames, QStringList({"Company", "Employee", "Vehicle"}));
}

}  // namespace
}  // namespace kbl
