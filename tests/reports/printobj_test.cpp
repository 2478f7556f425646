// The drawing primitives and the page flow, printed to PDF and read back with their positions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <unistd.h>

#include "reports/pdfread.h"
#include "reports/printobj.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::ArialWidth;
using test::PdfPage;
using test::PdfWord;
using test::ReadPdf;

// 0.01 inch is 0.72 point.
constexpr double kTol = 0.01;  // inches

// Each test draws on a fresh letter-size portrait job at 10 points, sent to report.pdf, and Finish
// reads that file back.
class PdfTest : public test::KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    path = DirFile(QStringLiteral("report.pdf"));
    ASSERT_TRUE(ChoosePdfTarget(path));
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    gPrintObj->FontSize = 10;
  }
  void TearDown() override {
    // Ends whatever job a test left open and clears the cancel mark, so the next test starts with
    // no job.
    PrintObj().EndDoc();
    gPrintObj = nullptr;
    SetCancelMark(QString());
    KblTest::TearDown();
  }
  std::vector<PdfPage> Finish() {
    // The job has to end first, because the file is complete only after that.
    PrinterEndDoc();
    return ReadPdf(path);
  }
  // Page positions of the printable area, as the primitives were given them.
  static double X(const PdfWord& w) { return w.xMin - kPdfMargin; }
  // Subtracting kPdfMargin turns page positions back into the printable-area positions the
  // primitives were given.
  static double Right(const PdfWord& w) { return w.xMax - kPdfMargin; }
  static double Top(const PdfWord& w) { return w.yMin - kPdfMargin; }
  static PdfWord One(const PdfPage& page, const QString& text) {
    auto found = page.Find(text);
    EXPECT_EQ(found.size(), 1u) << "word " << text.toStdString();
    // When the word is absent, the -99 coordinates make every later position check fail, and
    // nothing reads from an empty vector.
    return found.empty() ? PdfWord{text, -99, -99, -99, -99} : found.front();
  }
  QString path;
};

TEST_F(PdfTest, RightAlignedAmountsLineUpOnTheirLastDigit) {
  PrintTextR(4, 1, "1,234");
  PrintTextR(4, 1.5, "(1,234)");
  PrintTextR(4, 2, "(note)");  // ends with ")" but is no number
  PrintTextR(4, 2.5, QVariant(1234.5));
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  const PdfWord plain = One(pages[0], "1,234"), paren = One(pages[0], "(1,234)");
  EXPECT_NEAR(Right(plain), 4, kTol);
  EXPECT_NEAR(Top(plain), 1, kTol);
  // The last digit of the amount in parentheses ends at x; the ")" stands to the right.
  EXPECT_NEAR(Right(paren) - ArialWidth(")", 10), 4, kTol);
  // A ")" at 10 points is 333 / 1000 × 10 / 72 ≈ 0.046 inch wide, so the word's right edge must
  // pass 4 by more than 0.03.
  EXPECT_GT(Right(paren), 4 + 0.03);
  EXPECT_NEAR(Top(paren), 1.5, kTol);
  EXPECT_NEAR(Right(One(pages[0], "(note)")), 4, kTol);
  EXPECT_NEAR(Right(One(pages[0], "1234.5")), 4, kTol);
  // "Arial" is Liberation Sans, embedded.
  QProcess fonts;
  // pdffonts lists the fonts in the file by name; its output is searched as text.
  fonts.start("pdffonts", {path});
  ASSERT_TRUE(fonts.waitForFinished(30000));
  const QString list = QString::fromUtf8(fonts.readAllStandardOutput());
  EXPECT_TRUE(list.contains("LiberationSans")) << list.toStdString();
}

TEST_F(PdfTest, MaximumWidthsTrimTheText) {
  const double digit = ArialWidth("0", 10);
  // Right-aligned: leading characters go, the last digits stay and still end at x.
  PrintTextR(6, 1, "1234567890", 4 * digit + 0.005);
  // Centred: the last character goes first, then the first, until the text fits.
  struct Case {
    int digits;
    QString kept;
  };
  // Trimming alternates from the end: 1234567 fits 7; for 5 it goes 123456, then 23456; for 4,
  // 2345; for 3, 345.
  const std::vector<Case> cases = {{7, "1234567"}, {5, "23456"}, {4, "2345"}, {3, "345"}};
  for (size_t i = 0; i < cases.size(); ++i) PrintTextC(3, 2 + 0.5 * i, "1234567", cases[i].digits * digit + 0.005);
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  const PdfWord tail = One(pages[0], "7890");
  EXPECT_NEAR(Right(tail), 6, kTol);
  for (size_t i = 0; i < cases.size(); ++i) {
    const PdfWord w = One(pages[0], cases[i].kept);
    // The word's midpoint has to sit on the centre x.
    EXPECT_NEAR((X(w) + Right(w)) / 2, 3, kTol) << cases[i].kept.toStdString();
    EXPECT_NEAR(Top(w), 2 + 0.5 * i, kTol);
  }
}

TEST_F(PdfTest, DecimalAlignCentresThePointOnX) {
  struct Case {
    QVariant value;
    QString flags;
    QString printed;  // empty: nothing printed
  };
  // Expected results: C or c adds thousands commas; Z or z together with zero prints nothing;
  // negatives go in parentheses; null or non-numeric values print 0.00; and string numbers are
  // rounded to two places.
  const std::vector<Case> cases = {
      {1234.5, "C", "1,234.50"},     {1234.5, "", "1234.50"},   {0, "CZ", ""},
      {0, "zc", ""},                 {0, "C", "0.00"},          {-1234.5, "c", "(1,234.50)"},
      {QVariant(), "C", "0.00"},     {"abc", "", "0.00"},       {"2.345", "", "2.34"},
      {"2.355", "", "2.36"},         {"(12.5)", "C", "(12.50)"}, {-0.5, "", "(0.50)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) PrintDecAlign(4, 0.5 + 0.4 * i, cases[i].value, cases[i].flags);
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  size_t printed = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const double y = 0.5 + 0.4 * i;
    std::vector<PdfWord> onLine;
    for (const PdfWord& w : pages[0].words)
      if (std::fabs(Top(w) - y) < 0.05) onLine.push_back(w);
    if (cases[i].printed.isEmpty()) {
      EXPECT_TRUE(onLine.empty()) << "case " << i;
      continue;
    }
    ++printed;
    ASSERT_EQ(onLine.size(), 1u) << "case " << i;
    EXPECT_EQ(onLine[0].text, cases[i].printed) << "case " << i;
    const QString before = cases[i].printed.left(cases[i].printed.indexOf('.'));
    // The middle of the point, which is the left edge plus the text before it plus half the "."
    // width, must fall at x 4.
    EXPECT_NEAR(X(onLine[0]) + ArialWidth(before, 10) + ArialWidth(".", 10) / 2, 4, kTol) << "case " << i;
  }
  // The word count must equal the number of printed cases, so a suppressed value leaves no stray
  // word anywhere on the page.
  EXPECT_EQ(pages[0].words.size(), printed);
}

TEST_F(PdfTest, ExpandAndFillLines) {
  EXPECT_EQ(Expand(""), "");
  EXPECT_EQ(Expand(QVariant()), "");
  EXPECT_EQ(Expand("abc"), "a b c ");
  EXPECT_EQ(Expand("ab", 2, "-"), "a--b--");
  EXPECT_EQ(InPutLine(0), "");
  EXPECT_EQ(InPutLine(-1), "");
  // The first count of underscores that reaches the width.
  const QString line = InPutLine(1);
  // With "_" about 0.0772 inch wide at 10 points, 1 / 0.0772 ≈ 12.95, which rounds up to 13
  // underscores.
  const int n = static_cast<int>(std::ceil(1 / ArialWidth("_", 10)));
  EXPECT_EQ(line, QString(n, '_'));
  PrintText(1, 1, line);
  PrintExpand(1, 2, "ABC", 0.5);
  // The test expects the letters of "XY" at 0.25-inch steps on this line, not those of "ABC".
  PrintExpand(1, 3, "ABC", 0.25, true, "XY");
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  const PdfWord fill = One(pages[0], line);
  EXPECT_GE(Right(fill) - X(fill), 1 - kTol);
  // The fill is at least one inch wide and falls short of one inch plus one more underscore.
  EXPECT_LT(Right(fill) - X(fill), 1 + ArialWidth("_", 10));
  const std::vector<std::pair<QString, double>> letters = {{"A", 1}, {"B", 1.5}, {"C", 2}, {"X", 1}, {"Y", 1.25}};
  for (const auto& [letter, x] : letters) {
    const PdfWord w = One(pages[0], letter);
    EXPECT_NEAR(X(w), x, kTol) << letter.toStdString();
  }
  EXPECT_NEAR(Top(One(pages[0], "X")), 3, kTol);
}

// Dark runs of one pixel row: [start, end) pairs in pixels.
std::vector<std::pair<int, int>> DarkRuns(const QImage& img, int row) {
  std::vector<std::pair<int, int>> runs;
  const uchar* line = img.constScanLine(row);
  int start = -1;
  // The loop runs one past the width, so a run that reaches the right edge is still closed and
  // recorded.
  for (int x = 0; x <= img.width(); ++x) {
    const bool dark = x < img.width() && line[x] < 128;
    if (dark && start < 0) start = x;
    if (!dark && start >= 0) {
      runs.push_back({start, x});
      start = -1;
    }
  }
  return runs;
}

TEST_F(PdfTest, UnderLinesRunUnderARightAlignedField) {
  // The underline is expected one text height below the field's y.
  const double h = gPrintObj->TextHeight("A");
  PrintTextR(5, 3, "99,999");
  UnderLine(5, 3, "99,999");
  PrintTextR(5, 5, "99,999");
  UnderLineDbl(5, 5, "99,999");
  PrintStandardLine(1, 7, 7, 7);
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].Find("99,999").size(), 2u);
  for (const PdfWord& field : pages[0].Find("99,999")) EXPECT_NEAR(Right(field), 5, kTol);
  const int dpi = 300;
  const QImage img = test::RenderPdfPage(path, 1, dpi);
  ASSERT_FALSE(img.isNull());
  // The rows that hold a rule ending at x, from the field's start.
  auto rulesNear = [&](double y) {
    std::vector<double> rows;
    // Scans from 0.02 inch above to 0.06 inch below the expected rule, which is 6 rows above and
    // 18 rows below at 300 dpi.
    const int from = static_cast<int>((kPdfMargin + y - 0.02) * dpi), to = static_cast<int>((kPdfMargin + y + 0.06) * dpi);
    for (int r = from; r <= to; ++r)
      for (auto [s, e] : DarkRuns(img, r))
        if (e - s > dpi / 4) {
          EXPECT_NEAR(double(s) / dpi - kPdfMargin, 5 - ArialWidth("99,999", 10), kTol);
          EXPECT_NEAR(double(e) / dpi - kPdfMargin, 5, kTol);
          // A rule several pixels thick covers neighbouring rows, so a new rule is recorded only
          // when more than 2 pixels separate it from the last one recorded.
          if (rows.empty() || r - rows.back() * dpi > 2) rows.push_back(double(r) / dpi);
        }
    return rows;
  };
  auto single = rulesNear(3 + h);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_NEAR(single[0] - kPdfMargin, 3 + h, kTol);
  auto dbl = rulesNear(5 + h);
  ASSERT_EQ(dbl.size(), 2u);
  // The two rules of a double underline stand 0.03 inch apart.
  EXPECT_NEAR(dbl[1] - dbl[0], 0.03, kTol);
  // The standard line runs its whole length.
  const int row = static_cast<int>((kPdfMargin + 7) * dpi);
  bool found = false;
  for (int r = row - 2; r <= row + 2; ++r)
    for (auto [s, e] : DarkRuns(img, r))
      if (e - s > dpi) {
        found = true;
        EXPECT_NEAR(double(s) / dpi - kPdfMargin, 1, kTol);
        EXPECT_NEAR(double(e) / dpi - kPdfMargin, 7, kTol);
      }
  EXPECT_TRUE(found);
}

TEST_F(PdfTest, PageEndsReportsAndOrientations) {
  // A portrait report of three pages, each ended like any other page, then a landscape one and a legal one.
  for (int page = 1; page <= 3; ++page) {
    PrinterPageStart();
    PrintText(1, 1, QStringLiteral("P%1").arg(page));
    PrinterNewPage();
  }
  SetupPrintObj(vbPRPSLetter, vbPRORLandscape);
  PrinterPageStart();
  PrintText(10, 7.5, "L1");
  PrinterNewPage();
  // The legal page is drawn without a PrinterPageStart, and it still has to come out as a page of
  // its own.
  SetupPrintObj(vbPRPSLegal, vbPRORPortrait);
  PrintText(1, 13, "D1");
  PrinterNewPage();
  auto pages = Finish();
  // No empty page after the last page end.
  ASSERT_EQ(pages.size(), 5u);
  const std::vector<std::tuple<double, double, QString, double, double>> expected = {
      {8.5, 11, "P1", 1, 1}, {8.5, 11, "P2", 1, 1}, {8.5, 11, "P3", 1, 1}, {11, 8.5, "L1", 10, 7.5},
      {8.5, 14, "D1", 1, 13}};
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& [w, h, text, x, y] = expected[i];
    EXPECT_NEAR(pages[i].width, w, kTol) << "page " << i + 1;
    EXPECT_NEAR(pages[i].height, h, kTol) << "page " << i + 1;
    ASSERT_EQ(pages[i].words.size(), 1u) << "page " << i + 1;
    EXPECT_EQ(pages[i].words[0].text, text);
    EXPECT_NEAR(X(pages[i].words[0]), x, kTol);
    EXPECT_NEAR(Top(pages[i].words[0]), y, kTol);
  }
}

TEST_F(PdfTest, FooterBoldAndDottedLeaders) {
  // A fixed clock makes the footer's date and time known in advance; it is reset before the job
  // ends.
  SetPrintClock([] { return QDateTime(QDate(2000, 3, 7), QTime(9, 5)); });
  gPrintObj->FontSize = 8;
  PrintStandardFooter(10, 0.5, 7.7, PageText(2));
  gPrintObj->FontSize = 10;
  PrintBold(1, 1, "Bold");
  // PrintBold has to leave the font's bold setting off after it prints.
  EXPECT_FALSE(gPrintObj->FontBold);
  PrintTextDL(1, 2, "Name ", 1.0);
  PrintTextDL(1, 3, "Plain", 0);
  SetPrintClock({});
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  QStringList texts;
  for (const PdfWord& w : pages[0].words) texts << w.text;
  // "Name" is 2667 units, about 0.370 inch, and "." is about 0.0386 inch, so (1 − 0.370) / 0.0386
  // ≈ 16.3 rounds up to 17 dots.
  const int dots = static_cast<int>(std::ceil((1.0 - ArialWidth("Name", 10)) / ArialWidth(".", 10)));
  EXPECT_EQ(texts.join(' '), "Bold Name" + QString(dots, '.') + " Plain Printed on 07-Mar-00 at 09:05 Page 2");
  EXPECT_NEAR(X(One(pages[0], "Printed")), 0.5, kTol);
  EXPECT_NEAR(Top(One(pages[0], "Printed")), 10, kTol);
  EXPECT_NEAR(Right(One(pages[0], "2")), 7.7, kTol);
  const PdfWord leader = One(pages[0], "Name" + QString(dots, '.'));
  EXPECT_GE(Right(leader) - X(leader), 1 - kTol);
  EXPECT_LT(Right(leader) - X(leader), 1 + ArialWidth(".", 10) + kTol);
}

TEST_F(PdfTest, NullValuesPrintNothing) {
  PrintText(1, 1, QVariant());
  PrintTextR(3, 1, QVariant());
  PrintTextC(3, 1, QVariant(), 1);
  PrintExpand(1, 1, QVariant(), 0.2);
  PrintText(1, 2, "kept");
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].words.size(), 1u);
  EXPECT_EQ(pages[0].words[0].text, "kept");
}

// Errors go to the reporter under the primitive's own name, and the report goes on.
TEST(PrintErrors, WithoutATargetEachPrimitiveReportsUnderItsName) {
  test::ScriptedDialogs dialogs;
  // Each request is recorded and answered from the scripted answers.
  SetDialogBackend([&](const DialogRequest& r) { return dialogs.Respond(r); });
  // With no print object, every primitive below has no target and has to report it.
  gPrintObj = nullptr;
  const std::vector<std::pair<QString, std::function<void()>>> cases = {
      {"Functions.PrintText", [] { PrintText(1, 1, "x"); }},
      {"Functions.PrintTextR", [] { PrintTextR(1, 1, "x"); }},
      {"Functions.LineHt", [] { EXPECT_FALSE(LineHt(2).isValid()); }},
      {"Functions.UnderLine", [] { UnderLine(1, 1, "99,999"); }},
      {"Functions.PrinterNewPage", [] { PrinterNewPage(); }},
      {"PrintReports.SetupPrintObj", [] { SetupPrintObj(1, 1); }},
      {"PrintReports.InputLine", [] { EXPECT_EQ(InPutLine(1), ""); }},
  };
  for (const auto& [name, run] : cases) {
    dialogs.Answer(vbOK);
    run();
    ASSERT_FALSE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.Last().title, name);
    EXPECT_TRUE(dialogs.Last().text.contains("(91)")) << dialogs.Last().text.toStdString();
  }
  // Exactly one report per primitive, so no call reports twice.
  EXPECT_EQ(dialogs.requests.size(), cases.size());
  SetCancelMark(QString());
  SetDialogBackend({});
}

// A PDF that cannot be written: a clear message, and nothing under the file's name.
class PdfFileTest : public test::KblTest {
 protected:
  void TearDown() override {
    PrintObj().EndDoc();
    gPrintObj = nullptr;
    SetCancelMark(QString());
    KblTest::TearDown();
  }
};

TEST_F(PdfFileTest, AFolderThatIsMissingOrReadOnlyIsRefused) {
  QDir(Dir()).mkdir("locked");
  // Owner read and execute only, so no file can be created inside the folder.
  QFile::setPermissions(DirFile("locked"), QFile::ReadOwner | QFile::ExeOwner);
  // The administrator writes anywhere; a folder of the kernel's is read-only for everyone.
  const QString readOnly = ::geteuid() == 0 ? QStringLiteral("/proc/kbl-report.pdf") : DirFile("locked/report.pdf");
  const std::vector<std::pair<QString, QString>> cases = {
      {DirFile("missing/report.pdf"), "(76)"},
      {readOnly, "(75)"},
  };
  for (const auto& [file, number] : cases) {
    dialogs.Answer(vbOK);
    EXPECT_FALSE(ChoosePdfTarget(file));
    EXPECT_EQ(dialogs.Last().title, "PrintReports.ChoosePdfTarget");
    EXPECT_TRUE(dialogs.Last().text.contains(QFileInfo(file).absolutePath())) << dialogs.Last().text.toStdString();
    EXPECT_TRUE(dialogs.Last().text.contains(number)) << dialogs.Last().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
  }
  // Write permission is given back so the temporary folder can be removed; the folder must still
  // be empty.
  QFile::setPermissions(DirFile("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(QDir(DirFile("locked")).isEmpty());
}

TEST_F(PdfFileTest, AFolderThatGoesAwayDuringTheJobLeavesNoFile) {
  QDir(Dir()).mkdir("out");
  const QString file = DirFile("out/report.pdf");
  ASSERT_TRUE(ChoosePdfTarget(file));
  SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
  PrintText(1, 1, "page one");
  PrinterNewPage();
  // The folder goes away between the two page ends, and the error is expected only when the
  // document ends.
  ASSERT_TRUE(QDir(DirFile("out")).removeRecursively());
  PrintText(1, 1, "page two");
  PrinterNewPage();
  dialogs.Answer(vbOK);
  PrinterEndDoc();
  EXPECT_EQ(dialogs.Last().title, "Functions.PrinterEndDoc");
  // The message names the file with the platform's separators.
  EXPECT_TRUE(dialogs.Last().text.contains(QDir::toNativeSeparators(file))) << dialogs.Last().text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(PdfFileTest, AJobWithNoPageWritesNoFile) {
  const QString file = DirFile("empty.pdf");
  ASSERT_TRUE(ChoosePdfTarget(file));
  SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
  PrinterEndDoc();
  EXPECT_FALSE(QFileInfo::exists(file));
  // Neither the file nor any hidden or partial file starting with "empty" may be left in the
  // folder.
  EXPECT_TRUE(QDir(Dir()).entryList({"empty*"}, QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace kbl
