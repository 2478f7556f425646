// kblreport, the real executable run as a second process on a real year file of two companies: every report
// kind to PDF, page for page and word for word where the report selection window's Save as PDF puts them;
// the CSV figures against the PDF's; the exit statuses; and runs beside another process that has the file open.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include <sqlite3.h>

#include "../reports/pdfread.h"
#include "../screens/screenfixture.h"
#include "../store/storetest.h"
#include "reports/printobj.h"
#include "reports/printreports.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"

namespace kbl::test {
namespace {

// The date and time of a page footer: the moment of each run, not part of the comparison.
bool IsClockWord(const QString& w) {
  static const QRegularExpression clock("^(\\d\\d-[A-Z][a-z]{2}-\\d\\d|\\d\\d?:\\d\\d)$");
  return clock.match(w).hasMatch();
}

class KblReportTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    InstallReports();
    // Acme (an employee in Quebec with a name beyond ASCII) and a company whose name holds a comma and quotes.
    const long acme = AddCompany("Acme Cartage");
    Car(Person(acme, "Cole, Di", "ON", {{"FileNumber", "F-1"}, {"Department", "SALES"}, {"TBIncludedCur", 1200},
                                        {"PayPeriodsToDateCur", 7}}),
        acme, 31000, 9000);
    Car(Person(acme, "Dubé, Élise", "QC", {{"FileNumber", "F-2"}, {"TBIncludedCur", 500}, {"TBIncludedQCur", 450},
                                           {"PayPeriodsToDateCur", 11}}),
        acme, 27500, 4000);
    beta = AddCompany("Beta, \"Quoted\" Ltd", false, 0, "QC");
    lee = Person(beta, "Lee, Bo", "ON", {{"UseOptionalCalc", true}, {"PayPeriodsToDateCur", 3}});
    Car(lee, beta, 15000, 14000);
    Car(lee, beta, 15000, 14000);
    Car(Person(beta, "Roy, Ann", "QC", {{"Department", "ADMIN"}}), beta, 42000, 2500);
    ReadCompanies();
    cfg = Dir() + "/config";
    out = Dir() + "/out";
    QDir().mkpath(cfg);
    QDir().mkpath(out);
  }
  void TearDown() override {
    if (PrintReports* w = PrintReportsWindow()) w->close();
    ScreenTest::TearDown();
  }

  void Car(long employee, long company, double cost, int personalKm) {
    Put("Vehicle", "VehicleNumber",
        {{"CompanyNumber", int(company)}, {"EmployeeNumber", int(employee)}, {"Description", "Sedan"},
         {"DateAvailable", QDate(2000, 1, 1)}, {"CostType", "C"}, {"Cost", cost}, {"GST", cost * 0.07},
         {"DaysAvailableCur", 366}, {"TotalKmCur", 30000}, {"PersonalKmCur", personalKm},
         {"SBCReimbCur", 300}});
  }

  // kblreport with the year file of this test; its settings and data folders are the test's own.
  ProgramRun Run(const QStringList& args, bool withFile = true) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", cfg);
    env.insert("XDG_DATA_HOME", Dir() + "/data");
    env.remove("QT_QPA_PLATFORM");  // it sets the offscreen platform itself
    env.remove("DISPLAY");
    return RunProgram(KBLREPORT_EXE, withFile ? QStringList{"--file", DirFile("Kbl2000.mdb")} + args : args, env);
  }

  // The window's Save as PDF for each company in name order (or the one at `only`, with the employee of that
  // name current), with the controls set by `choose`. A company with nothing to print gives no file.
  std::vector<PdfPage> WindowPages(int kind, const std::function<void(PrintReports*)>& choose, long only = -1,
                                   const QString& employee = QString()) {
    std::vector<PdfPage> all;
    for (long place = 0; place < 2; ++place) {
      if (only >= 0 && place != only) continue;
      rsCompany->SetAbsolutePosition(place);
      OpenEmployeeRecordset();
      if (!employee.isEmpty()) rsEmployee->FindFirst("Name=" + SqlQuote(employee));
      Start(static_cast<int16_t>(kind));
      PrintReports* w = PrintReportsWindow();
      if (!w || !w->Form_Activate()) return {};
      w->chkYear[0]->setChecked(true);
      w->opt[2]->setChecked(true);
      w->opt[6]->setChecked(true);
      w->opt[8]->setChecked(true);
      w->chkCombined->setChecked(false);
      if (kind != 1) w->opt[1]->setChecked(true);
      choose(w);
      const QString path = QStringLiteral("%1/window%2.pdf").arg(Dir()).arg(place);
      QFile::remove(path);
      dialogs.Clear();
      dialogs.AnswerText(path);
      dialogs.Answer(vbOK);
      w->cmdSavePdf->click();
      w->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      for (PdfPage& p : ReadPdf(path, true)) all.push_back(std::move(p));
    }
    return all;
  }

  QString cfg, out;
  long beta = 0, lee = 0;
};

#ifdef KBL_ON_SERVER
// The year's records copied to a schema of the test server, field by field through the engine, with
// their numbers.
void CopyToServer(const DatabasePtr& file, const QString& info) {
  DatabasePtr server = CreateServerDatabase(info, "kbl2000");
  const DatabasePtr keep = gDatabase;
  gDatabase = server;
  TblSetupAll();
  gDatabase = keep;
  for (const QString& table : gTableNames) {
    RecordsetPtr from = file->OpenRecordset(table, dbOpenSnapshot);
    RecordsetPtr to = server->OpenRecordset(table, dbOpenDynaset);
    for (long i = 0; i < from->RecordCount(); ++i) {
      from->SetAbsolutePosition(i);
      to->AddNew();
      for (int f = 0; f < from->FieldCount(); ++f) to->SetValue(from->FieldName(f), from->FieldValue(f));
      to->Update();
    }
  }
  server->Close();
}

TEST_F(KblReportTest, TheReportsFromTheServerAreTheReportsFromTheFile) {
  TestServer server;
  if (!server.Start()) GTEST_SKIP() << TestServer::kNoServer;
  CopyToServer(gDatabase, server.info);
  const struct Case {
    const char* report;
    QStringList extra;
  } cases[] = {{"summary", {}}, {"summary", {"--sort", "prov", "--combine"}}, {"payperiod", {"--dept", "sales"}},
               {"detail", {}}, {"qst", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + (" " + c.extra.join(' ')).toStdString());
    const QString fromFile = out + "/file.pdf", fromServer = out + "/server.pdf";
    const ProgramRun f = Run(QStringList{"--report", c.report, "--pdf", fromFile} + c.extra);
    ASSERT_EQ(f.code, 0) << f.err.toStdString();
    const ProgramRun s = Run(QStringList{"--server", server.info, "--report", c.report, "--pdf", fromServer} + c.extra, false);
    ASSERT_EQ(s.code, 0) << s.err.toStdString();
    const std::vector<PdfPage> a = ReadPdf(fromFile), b = ReadPdf(fromServer);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (size_t p = 0; p < a.size(); ++p) {
      std::vector<PdfWord> x, y;
      for (const PdfWord& w : a[p].words)
        if (!IsClockWord(w.text)) x.push_back(w);
      for (const PdfWord& w : b[p].words)
        if (!IsClockWord(w.text)) y.push_back(w);
      ASSERT_EQ(x.size(), y.size()) << "page " << p + 1;
      for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].text, y[i].text);
        EXPECT_EQ(x[i].xMin, y[i].xMin);
        EXPECT_EQ(x[i].yMin, y[i].yMin);
      }
    }
  }
  // The CSV figures alike, cent for cent.
  const ProgramRun f = Run({"--report", "payperiod", "--csv", out + "/file.csv"});
  const ProgramRun s = Run({"--server", server.info, "--report", "payperiod", "--csv", out + "/server.csv"}, false);
  ASSERT_EQ(f.code, 0);
  ASSERT_EQ(s.code, 0) << s.err.toStdString();
  QFile a(out + "/file.csv"), b(out + "/server.csv");
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
  server.Stop();
}
#else
// The fields of one CSV line (RFC 4180).
QStringList CsvFields(const QString& line) {
  QStringList fields;
  QString f;
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') f += '"', ++i;
      else if (c == '"') quoted = false;
      else f += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields << f;
      f.clear();
    } else {
      f += c;
    }
  }
  fields << f;
  return fields;
}

// A printed amount ("1,234", "(56)") as a number.
double Printed(const QString& s) {
  QString t = s;
  t.remove(',');
  if (t.startsWith('(')) t = '-' + t.mid(1, t.size() - 2);
  return t.toDouble();
}

TEST_F(KblReportTest, EveryReportKindPrintsWhatTheWindowSavesAsPdf) {
  auto reports = [](int i) { return [i](PrintReports* w) { for (int k = 0; k < 5; ++k) w->chkReports[k]->setChecked(k == i); }; };
  auto detail = [](bool forms) {
    return [forms](PrintReports* w) {
      if (w->iReport == 2) w->opt[10]->setChecked(true);
      w->chkBlankForm->setChecked(forms);
    };
  };
  const struct Case {
    const char* report;
    int kind;
    std::function<void(PrintReports*)> choose;
    size_t pages;
    const char* word;  // a word the run prints
    QStringList extra = {};      // more options
    long only = -1;              // the window prints this company alone (its place in name order)
    const char* employee = "";  // ... with this employee current
  } cases[] = {
      {"summary", 1, reports(0), 2, "TOTALS:"},
      {"list", 1, reports(1), 2, "Sedan"},
      {"payperiod", 1, reports(2), 2, "Per"},
      {"gst", 1, reports(3), 2, "GST/HST"},
      {"qst", 1, reports(4), 2, "QST"},
      // Five vehicles: federal pages for each and Quebec pages for the two Quebec employees' cars.
      {"detail", 2, detail(false), 7, "Standby"},
      // Lee's two cars are on the optional method: an election form after each of their pages.
      {"election", 2, detail(true), 9, "Standby"},
      {"dataentry", 3, detail(false), 5, "Sedan"},
      {"blankform", 3, detail(true), 1, "Employer:"},
      // Choices: the Quebec employees by file number; one employee; a department; vehicles combined.
      {"summary", 1, [&](PrintReports* w) { reports(0)(w); w->opt[3]->setChecked(true); w->opt[7]->setChecked(true);
                                            w->comProv->setEditText("QC"); }, 2, "Dubé,",
       {"--sort", "file", "--prov", "qc"}},
      {"detail", 2, [&](PrintReports* w) { detail(false)(w); w->opt[0]->setChecked(true); }, 2, "Lee,",
       {"--company", QString::number(beta), "--employee", QString::number(lee)}, 1, "Lee, Bo"},
      {"payperiod", 1, [&](PrintReports* w) { reports(2)(w); w->opt[9]->setChecked(true); w->txt[0]->setText("SALES"); },
       1, "Cole,", {"--dept", "sales"}},
      {"list", 1, [&](PrintReports* w) { reports(1)(w); w->chkCombined->setChecked(true); }, 2, "COMBINED",
       {"--combine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + (" " + c.extra.join(' ')).toStdString());
    const QString pdf = out + "/" + c.report + ".pdf";
    const ProgramRun r = Run(QStringList{"--report", c.report, "--pdf", pdf} + c.extra);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const std::vector<PdfPage> ours = ReadPdf(pdf);
    ASSERT_EQ(ours.size(), c.pages);
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const PdfPage& p) { return !p.Find(c.word).empty(); }));

    std::vector<PdfPage> window = WindowPages(c.kind, c.choose, c.only, c.employee);
    // A single blank form is one page for the whole run.
    if (std::string(c.report) == "blankform") window.resize(1);
    ASSERT_EQ(window.size(), ours.size());
    for (size_t p = 0; p < ours.size(); ++p) {
      SCOPED_TRACE(p + 1);
      auto words = [](const PdfPage& page) {
        std::vector<PdfWord> w;
        for (const PdfWord& x : page.words)
          if (!IsClockWord(x.text)) w.push_back(x);
        return w;
      };
      const std::vector<PdfWord> a = words(ours[p]), b = words(window[p]);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].text, b[i].text);
        EXPECT_NEAR(a[i].xMin, b[i].xMin, 0.005);
        EXPECT_NEAR(a[i].yMin, b[i].yMin, 0.005);
      }
    }
  }
}

TEST_F(KblReportTest, CompaniesPrintInNameOrderEachReportOnItsOwnPagesWithProgressOnStandardError) {
  const QString pdf = out + "/summary.pdf";
  const ProgramRun r = Run({"--report", "summary", "--company", "all", "--pdf", pdf});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.err, "kblreport: company 1 of 2\nkblreport: company 2 of 2\n");
  const std::vector<PdfPage> pages = ReadPdf(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].Find("Acme").empty());
  EXPECT_FALSE(pages[1].Find("\"Quoted\"").empty());
  // The federal column ends at 6.7 inches and the Quebec one at 7.7, inside the quarter-inch margin.
  for (const char* name : {"Cole,", "Dubé,"}) {
    const std::vector<PdfWord> w = pages[0].Find(name);
    ASSERT_EQ(w.size(), 1u) << name;
    std::vector<double> ends;
    for (const PdfWord& x : pages[0].words)
      if (std::abs(x.yMin - w[0].yMin) < 0.01 && x.text.contains(QRegularExpression("^[\\d,]+$"))) ends.push_back(x.xMax);
    ASSERT_FALSE(ends.empty());
    EXPECT_NEAR(ends[0], 6.95, 0.03);
    if (QString(name) == "Dubé,") {
      ASSERT_EQ(ends.size(), 2u);
      EXPECT_NEAR(ends[1], 7.95, 0.03);
    }
  }

  // One company: no progress lines.
  const ProgramRun one = Run({"--report", "summary", "--company", QString::number(beta), "--pdf", pdf});
  EXPECT_EQ(one.code, 0);
  EXPECT_TRUE(one.err.isEmpty()) << one.err.toStdString();
  EXPECT_EQ(ReadPdf(pdf).size(), 1u);
}

TEST_F(KblReportTest, CsvFiguresAreThePdfsFigures) {
  const struct Case {
    const char* report;
    // Columns of the CSV and the right edges (inches on the page) where the PDF prints them.
    std::vector<std::pair<const char*, double>> columns;
  } cases[] = {
      {"summary", {{"Federal Benefit", 6.95}, {"Quebec Benefit", 7.95}}},
      {"payperiod",
       {{"Federal Total", 4.45}, {"Federal To Date", 5.05}, {"Federal Per Pay", 5.65}, {"Quebec Total", 6.25},
        {"Quebec To Date", 6.85}, {"Quebec Per Pay", 7.45}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const QString csv = out + "/" + c.report + ".csv", pdf = out + "/" + c.report + ".pdf";
    ASSERT_EQ(Run({"--report", c.report, "--csv", csv}).code, 0);
    ASSERT_EQ(Run({"--report", c.report, "--pdf", pdf}).code, 0);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);  // the header and four employees
    const QStringList header = CsvFields(lines[0]);
    EXPECT_EQ(header.mid(0, 8), (QStringList{"Company Number", "Company Name", "Taxation Year", "Employee Number",
                                             "Employee Name", "File Number", "Province", "Department"}));
    const std::vector<PdfPage> pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 2u);
    int compared = 0;
    for (int i = 1; i < lines.size(); ++i) {
      const QStringList row = CsvFields(lines[i]);
      ASSERT_EQ(row.size(), header.size());
      SCOPED_TRACE(row[4].toStdString());
      const PdfPage& page = pages[row[1] == "Acme Cartage" ? 0 : 1];
      const std::vector<PdfWord> name = page.Find(row[4].section(' ', 0, 0));
      ASSERT_EQ(name.size(), 1u);
      for (const auto& [column, right] : c.columns) {
        const QString value = row[header.indexOf(column)];
        const PdfWord* printed = nullptr;
        for (const PdfWord& w : page.words)
          if (std::abs(w.yMin - name[0].yMin) < 0.01 && std::abs(w.xMax - right) < 0.03) printed = &w;
        if (value.isEmpty()) {
          EXPECT_FALSE(printed) << column;  // a Quebec figure of an employee outside Quebec
          continue;
        }
        ASSERT_TRUE(printed) << column;
        // Per-pay amounts are to the cent in the file and to the dollar on the page (halves to even).
        if (QString(column).endsWith("Per Pay")) {
          EXPECT_TRUE(value.contains(QRegularExpression("^-?\\d+\\.\\d\\d$")));
        }
        EXPECT_EQ(Currency::FromDouble(value.toDouble()).RoundTo(0).ToDouble(), Printed(printed->text)) << column;
        ++compared;
      }
    }
    EXPECT_GE(compared, 6);
  }
}

TEST_F(KblReportTest, CsvQuotesAsRfc4180InUtf8) {
  const QString csv = out + "/gst.csv";
  ASSERT_EQ(Run({"--report", "gst", "--csv", csv}).code, 0);
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));  // no byte order mark
  EXPECT_TRUE(bytes.contains(QStringLiteral(",\"Dubé, Élise\",F-2,QC,,").toUtf8()));
  EXPECT_TRUE(bytes.contains(QStringLiteral("%1,\"Beta, \"\"Quoted\"\" Ltd\",2000,").arg(beta).toUtf8()));
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  const QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(CsvFields(lines[0]).mid(8), (QStringList{"Standby Charge", "Operating Cost", "Tax In Standby Charge",
                                                     "Tax In Operating Cost", "Total Tax Included"}));
  for (const QString& l : lines.mid(1)) {
    const QStringList row = CsvFields(l);
    ASSERT_EQ(row.size(), 13);
    // The tax included adds up, each a whole number with "." as no thousands separator.
    for (int i = 8; i < 13; ++i) EXPECT_TRUE(row[i].contains(QRegularExpression("^-?\\d+$"))) << row[i].toStdString();
    EXPECT_EQ(row[10].toLong() + row[11].toLong(), row[12].toLong());
  }
  EXPECT_EQ(CsvFields(lines[1])[1], "Acme Cartage");
  EXPECT_EQ(CsvFields(lines[3])[1], "Beta, \"Quoted\" Ltd");
}

TEST_F(KblReportTest, ExitStatusesAndNoFileLeftBehind) {
  QFile text(Dir() + "/notes.mdb");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a database at all\n");
  text.close();
  // A file of another structure, read part way before the failure: the pay periods are gone from it.
  ASSERT_TRUE(QFile::copy(DirFile("Kbl2000.mdb"), Dir() + "/other.mdb"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(Dir() + "/other.mdb").constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE Employee DROP COLUMN PayPeriods", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const QString pdf = out + "/r.pdf";
  const struct Case {
    const char* name;
    QStringList args;
    bool withFile;
    int code;
    const char* err;  // part of the message on standard error
  } cases[] = {
      {"done", {"--report", "list", "--pdf", pdf}, true, 0, ""},
      {"unknown option", {"--report", "list", "--colour", "--pdf", pdf}, true, 2, "unknown option --colour"},
      {"missing value", {"--pdf", pdf, "--report"}, true, 2, "--report needs a value"},
      {"no output", {"--report", "list"}, true, 2, "give one of --pdf and --csv"},
      {"a file and a server", {"--report", "list", "--server", "host=/nowhere", "--pdf", pdf}, true, 2,
       "give one of --file, --data and --server"},
      {"server not there", {"--server", "host=/nonexistent/kbl dbname=k password=Secret-9", "--report", "list", "--pdf", pdf},
       false, 4, "Cannot reach the server 'k on /nonexistent/kbl"},
      {"CSV of a report without figures", {"--report", "detail", "--csv", out + "/d.csv"}, true, 2, "has no CSV"},
      {"employee of every company", {"--report", "detail", "--employee", "1", "--pdf", pdf}, true, 2,
       "--employee needs --company"},
      {"unknown province", {"--report", "summary", "--prov", "XX", "--pdf", pdf}, true, 2, "unknown province code XX"},
      {"bad year", {"--report", "summary", "--year", "1999", "--pdf", pdf}, true, 2, "--year takes 2000 or 2001"},
      {"no such company", {"--report", "summary", "--company", "999", "--pdf", pdf}, true, 3, "no company 999"},
      {"nobody matches", {"--report", "summary", "--prov", "NB", "--pdf", pdf}, true, 3, "No employees with vehicles"},
      {"no such employee", {"--report", "detail", "--company", "1", "--employee", "999", "--pdf", pdf}, true, 3,
       "no employee 999"},
      {"planning year without vehicles", {"--report", "gst", "--year", "2001", "--csv", out + "/g.csv"}, true, 3,
       "No employees with vehicles"},
      {"missing file", {"--file", Dir() + "/none.mdb", "--report", "list", "--pdf", pdf}, false, 4, "(3024)"},
      {"not a database", {"--file", Dir() + "/notes.mdb", "--report", "list", "--pdf", pdf}, false, 4, "(3049)"},
      {"a field missing part way", {"--file", Dir() + "/other.mdb", "--report", "payperiod", "--pdf", pdf}, false, 4,
       "Item not found in this collection. (3265)"},
      {"output folder missing", {"--report", "list", "--pdf", Dir() + "/nowhere/r.pdf"}, true, 4, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(pdf);
    const ProgramRun r = Run(c.args, c.withFile);
    EXPECT_EQ(r.code, c.code) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(r.err.contains("Secret-9"));  // a password is never shown
    // Only a finished run leaves a file, and no temporary one stays behind.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), c.code == 0 ? QStringList{"r.pdf"} : QStringList{});
    if (c.code == 2) {
      EXPECT_TRUE(r.err.contains("kblreport --help"));
    }
  }

  const ProgramRun help = Run({"--help"}, false);
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: kblreport [--file PATH | --data DIR | --server CONNINFO] --report summary|list|payperiod"));
  EXPECT_TRUE(help.err.isEmpty());
  const ProgramRun version = Run({"--version"}, false);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.trimmed(), "kblreport (Korbela) " + AppRevision());
}

TEST_F(KblReportTest, TheDataFolderIsFoundAsTheProgramFindsIt) {
  // --data names the folder; without it, the DataFolder setting that KBL00W keeps.
  const QString csv = out + "/s.csv";
  const ProgramRun data = Run({"--data", Dir(), "--report", "summary", "--csv", csv}, false);
  ASSERT_EQ(data.code, 0) << data.err.toStdString();
  EXPECT_TRUE(QFile::exists(csv));

  const QString emptyFolder = Dir() + "/elsewhere";
  QDir().mkpath(emptyFolder);
  const QString mine = SettingsFolder();
  SetSettingsFolder(cfg + "/Korbela");
  SaveSetting(kAppTitle, "Settings", "DataFolder", emptyFolder);
  SetSettingsFolder(mine);
  const ProgramRun elsewhere = Run({"--report", "summary", "--csv", csv}, false);
  EXPECT_EQ(elsewhere.code, 4);
  EXPECT_TRUE(elsewhere.err.contains(QDir::toNativeSeparators(emptyFolder) + "/Kbl2000.mdb")) << elsewhere.err.toStdString();
  ASSERT_TRUE(QFile::copy(DirFile("Kbl2000.mdb"), emptyFolder + "/Kbl2000.mdb"));
  EXPECT_EQ(Run({"--report", "summary", "--csv", csv}, false).code, 0);
}

TEST_F(KblReportTest, RunsWhileAnotherProcessHasTheFileOpenButNotWhileItHoldsItAlone) {
  QProcess other;
  other.start(STORE_PROBE_EXE, {"hold", Dir()});
  ASSERT_TRUE(other.waitForReadyRead(30000));
  ASSERT_EQ(QString::fromUtf8(other.readLine()).trimmed(), "ready");
  const QString pdf = out + "/open.pdf";
  const ProgramRun r = Run({"--report", "payperiod", "--pdf", pdf});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(ReadPdf(pdf).size(), 2u);
  other.closeWriteChannel();
  ASSERT_TRUE(other.waitForFinished(30000));

  // A workstation that holds the file exclusively (a repair, say) keeps the run out, with the engine's message.
  CloseDatabase();
  QProcess alone;
  alone.start(STORE_PROBE_EXE, {"hold-exclusive", Dir()});
  ASSERT_TRUE(alone.waitForReadyRead(30000));
  ASSERT_EQ(QString::fromUtf8(alone.readLine()).trimmed(), "ready");
  QFile::remove(pdf);
  const ProgramRun shut = Run({"--report", "payperiod", "--pdf", pdf});
  EXPECT_EQ(shut.code, 4);
  EXPECT_TRUE(shut.err.contains("(3045)")) << shut.err.toStdString();
  EXPECT_FALSE(QFile::exists(pdf));
  alone.closeWriteChannel();
  ASSERT_TRUE(alone.waitForFinished(30000));
}

#endif

}  // namespace
}  // namespace kbl::test
