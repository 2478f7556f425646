/*
 * Prints the report selection window's reports without a user. ParseBatchArgs turns the command
 * line into BatchOptions. RunBatch opens the year's data, sets a hidden window's controls from
 * those options and runs it company by company, either into one PDF document or into CSV rows
 * built from grouped report lines. Every dialog request raised along the way goes to
 * AnswerUnattended, which keeps the first error report in the shared Unattended state. After each
 * window step, ThrowIfFailed turns that state into the Failed exception, and RunBatch's handlers
 * map each exception to an exit status.
 */
#include "app/batch.h"

#include "app/cmdline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/startup.h"
#include "calc/reportlines.h"
#include "calc/taxrules.h"
#include "reports/printobj.h"
#include "reports/printreports.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "store/schema.h"

namespace kbl {

namespace {

// One --report word: the report it selects, and whether ParseBatchArgs accepts --csv for it.
struct ReportName {
  const char* name;
  BatchReport report;
  bool csv;  // has figures to write as data
};
// Holds one entry for each of the nine BatchReport values, so the lookup by report in
// ParseBatchArgs always finds one.
const ReportName kReports[] = {
    {"summary", BatchReport::Summary, true},     {"list", BatchReport::List, false},
    {"payperiod", BatchReport::PayPeriod, true}, {"gst", BatchReport::GST, true},
    {"qst", BatchReport::QST, true},             {"detail", BatchReport::Detail, false},
    {"election", BatchReport::Election, false},  {"dataentry", BatchReport::DataEntry, false},
    {"blankform", BatchReport::BlankForm, false},
};

// The --sort words and the ReportChoices::Sort value each one stores in BatchOptions::sort.
const struct {
  const char* name;
  ReportChoices::Sort sort;
} kSorts[] = {{"name", ReportChoices::SortName},
              {"file", ReportChoices::SortFile},
              {"prov", ReportChoices::SortProv},
              {"dept", ReportChoices::SortDept},
              {"cost", ReportChoices::SortCost}};

// Every message carries the kblreport prefix and is flushed at once, so progress lines such as
// "company 2 of 5" show while the run goes on.
void Say(const QString& text) {
  const QByteArray line = (QStringLiteral("kblreport: ") + text + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

// The window kind passed to HiddenPrintReports, also used to check --employee: 1 for the summary
// reports, 2 for detail and election, 3 for the two data entry forms.
int16_t KindOf(BatchReport r) {
  switch (r) {
    case BatchReport::Detail:
    case BatchReport::Election: return 2;
    case BatchReport::DataEntry:
    case BatchReport::BlankForm: return 3;
    default: return 1;
  }
}

// A whole number of the command line; false when the text is none.
bool WholeNumber(const QString& text, long* out) {
  bool ok = false;
  const long n = text.toLong(&ok);
  // Zero is refused as well as negatives and non-numbers, because 0 in BatchOptions means every
  // company or every employee; --company takes "all" for that instead.
  if (!ok || n <= 0) return false;
  *out = n;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The run's messages. No one answers: notes are dropped, warnings go to standard error, and an error report
// ends the run (its text is kept for the exit message).

struct Unattended {
  // Set by AnswerUnattended or by RunBatch's DbError handler, and read by ThrowIfFailed and at the
  // end of RunBatch.
  QString failure;  // the first error reported, empty while none
};

// A function-local static shared by the dialog backend and RunBatch; RunBatch resets it at the
// start of each run.
Unattended& Run() {
  static Unattended u;
  return u;
}

DialogAnswer AnswerUnattended(const DialogRequest& r) {
  // Any request other than a message box, such as an input prompt, is cancelled.
  if (r.kind != DialogKind::Message) return {vbCancel, {}};
  // A message offering OK/Cancel or Abort/Retry/Ignore is taken as an error report; every other
  // message is a note or a warning.
  const bool errorReport = r.buttons == vbOKCancel || r.buttons == vbAbortRetryIgnore;
  if (errorReport) {
    // The error's text and number come first; the rest offers the user choices there are none of here.
    if (Run().failure.isEmpty()) Run().failure = r.text.section(QStringLiteral("\n\n"), 0, 0);
    // Cancel or Abort is what the calling code gets, so it stops instead of retrying.
    return {r.buttons == vbOKCancel ? vbCancel : vbAbort, {}};
  }
  // Only exclamation and critical messages are printed, each on one line; simplified() also
  // collapses runs of spaces.
  if (r.icon == vbExclamation || r.icon == vbCritical) Say(QString(r.text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified());
  // A message's default button is its answer; without one, yes/no questions get No, retry/cancel
  // gets Cancel and the rest get OK.
  if (r.defaultButton) return {r.defaultButton, {}};
  switch (r.buttons) {
    case vbYesNo:
    case vbYesNoCancel: return {vbNo, {}};
    case vbRetryCancel: return {vbCancel, {}};
    default: return {vbOK, {}};
  }
}

// ---------------------------------------------------------------------------------------------
// CSV: RFC 4180, UTF-8, "." as the decimal point, lines ending CR LF.

QString CsvField(const QString& text) {
  // A field is left as it is unless it holds a comma, a quote, CR or LF.
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  // Quotes are doubled inside the surrounding quotes: He said "hi" becomes "He said ""hi""".
  return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// An amount rounded as the report rounds it (halves to even), to a number of decimals, without grouping.
QString CsvAmount(Currency c, int decimals) {
  // The raw value carries four decimals (hence the 10000 below); rounding happens first, so
  // cutting the fraction with left() loses nothing. For example, -1.2345 to 2 decimals gives raw
  // -12300, "1" and ".23", then "-1.23".
  const int64_t raw = c.RoundTo(decimals).Raw();
  const bool negative = raw < 0;
  // Negating raw+1 and adding 1 back keeps the most negative int64 from overflowing.
  const uint64_t a = negative ? static_cast<uint64_t>(-(raw + 1)) + 1 : static_cast<uint64_t>(raw);
  QString s = QString::number(a / 10000);
  // With 0 decimals no point is written, so a rounded 1234.5000 at 0 decimals gives "1234".
  if (decimals > 0) s += QLatin1Char('.') + QString::number(a % 10000).rightJustified(4, QLatin1Char('0')).left(decimals);
  return negative ? QLatin1Char('-') + s : s;
}

// The eight shared columns, then the report's own; their count must match CsvFigures for the same
// report (2 for summary, 8 for pay period, 5 for GST and QST).
QStringList CsvHeader(BatchReport r) {
  QStringList h = {"Company Number", "Company Name", "Taxation Year", "Employee Number", "Employee Name",
                   "File Number", "Province", "Department"};
  switch (r) {
    case BatchReport::Summary: h << "Federal Benefit" << "Quebec Benefit"; break;
    case BatchReport::PayPeriod:
      h << "Pay Periods Per Year" << "Pay Periods To Date" << "Federal Total" << "Federal To Date"
        << "Federal Per Pay" << "Quebec Total" << "Quebec To Date" << "Quebec Per Pay";
      break;
    // Only GST and QST reach this case, because ParseBatchArgs refuses --csv for the other
    // reports.
    default:
      h << "Standby Charge" << "Operating Cost" << "Tax In Standby Charge" << "Tax In Operating Cost"
        << "Total Tax Included";
      break;
  }
  return h;
}

// The figures of one line, each as the report prints it (per-pay amounts to the cent); a Quebec figure of an
// employee outside Quebec is left empty, as on the page.
QStringList CsvFigures(BatchReport r, const GroupLine& g) {
  auto whole = [](Currency c) { return CsvAmount(c, 0); };
  // Blanks a figure when the line's employee is not a Quebec one.
  auto quebec = [&](const QString& s) { return g.quebec ? s : QString(); };
  switch (r) {
    case BatchReport::Summary: return {whole(g.fed), quebec(whole(g.que))};
    case BatchReport::PayPeriod:
      return {QString::number(g.payPeriods), QString::number(g.toDate), whole(g.fed), whole(g.included),
              CsvAmount(g.perPay, 2), quebec(whole(g.que)), quebec(whole(g.includedQ)), quebec(CsvAmount(g.perPayQ, 2))};
    default:
      return {whole(g.standby), whole(g.operating), whole(g.taxStandby), whole(g.taxOperating), whole(g.tax)};
  }
}

LineKind LineKindOf(BatchReport r) {
  switch (r) {
    case BatchReport::PayPeriod: return LineKind::PayPeriod;
    case BatchReport::GST: return LineKind::GST;
    case BatchReport::QST: return LineKind::QST;
    // Summary also stands for List and the forms, though only the CSV reports call this.
    default: return LineKind::Summary;
  }
}

// The current company's rows; the number written.
long WriteCsvRows(BatchReport r, const ReportChoices& c, QByteArray* out) {
  const bool curr = c.yearCurr;
  // The QST report selects only the "QC" employees; the others select with no province.
  RecordsetPtr rs = SelectRecords(c, r == BatchReport::QST ? QStringLiteral("QC") : QString());
  // A company with no matching records adds no rows and counts zero.
  if (!rs || rs->RecordCount() == 0) return 0;
  // The company columns come from rsCompany's current record, which RunBatch positions before each
  // call; the year column follows the window's year choice.
  const QStringList company = {QString::number(CurrentCompanyNumber()), CStrX(rsCompany->Value(QStringLiteral("Name1"))),
                               curr ? QString::number(kCurYear) : QString::number(kPlanYear)};
  GroupLines lines(LineKindOf(r), curr);
  long rows = 0;
  // The first callback feeds each record into the group line, marking where a group starts; each
  // call of the second takes the gathered line and writes it as one row.
  WalkGroups(
      rs, {}, [&](bool starts) { lines.Add(rs, starts); },
      [&] {
        const GroupLine g = lines.Take();
        QStringList row = company;
        row << QString::number(g.employee) << CStrX(g.name) << CStrX(g.file) << CStrX(g.prov) << CStrX(g.dept)
            << CsvFigures(r, g);
        // Quoting is applied to every field, the company and employee text included.
        for (QString& f : row) f = CsvField(f);
        out->append(row.join(QLatin1Char(',')).toUtf8());
        out->append("\r\n");
        ++rows;
      });
  return rows;
}

// ---------------------------------------------------------------------------------------------

// The window's controls set from the options, as a user would set them.
void SetChoices(PrintReports& w, const BatchOptions& o) {
  // The flag stays set across every change below and must be cleared at the end.
  w.bLoading = true;
  w.chkYear[0]->setChecked(!o.planning);
  w.chkYear[1]->setChecked(o.planning);
  (o.employee ? w.opt[0] : w.opt[1])->setChecked(true);
  (o.prov.isEmpty() ? w.opt[6] : w.opt[7])->setChecked(true);
  w.comProv->setEditText(o.prov);
  (o.dept.isEmpty() ? w.opt[8] : w.opt[9])->setChecked(true);
  w.txt[0]->setText(o.dept);
  // Indexed by BatchOptions::sort (1 by default) to pick the radio button of that sort.
  const int sortOption[] = {2, 2, 3, 4, 5, 13};  // by ReportChoices::Sort
  w.opt[sortOption[o.sort]]->setChecked(true);
  w.chkCombined->setChecked(o.combine);
  // Kind 2: both the federal and, for Quebec employees, the Quebec pages; kind 3 prints the federal form.
  w.opt[w.iReport == 2 ? 10 : 11]->setChecked(true);
  w.chkBlankForm->setChecked(o.report == BatchReport::Election || o.report == BatchReport::BlankForm);
  // All five summary boxes are cleared, then only the one for a summary report is ticked; detail
  // and form reports leave all five clear.
  for (int i = 0; i < 5; ++i) w.chkReports[i]->setChecked(false);
  const BatchReport summaries[5] = {BatchReport::Summary, BatchReport::List, BatchReport::PayPeriod, BatchReport::GST,
                                    BatchReport::QST};
  for (int i = 0; i < 5; ++i)
    if (o.report == summaries[i]) w.chkReports[i]->setChecked(true);
  w.bLoading = false;
}

// Ends the run at an error reported inside it.
struct Failed {};
// Ends the run: what was asked for is not in the file (said already).
struct NoMatch {};

// Called after each window step, so an error answered inside the window stops the whole run
// instead of going on to the next company.
void ThrowIfFailed() {
  if (!Run().failure.isEmpty()) throw Failed{};
}

}  // namespace

QString BatchUsage() {
  return QStringLiteral(
      "Usage: kblreport [--file PATH | --data DIR | --server CONNINFO] --report summary|list|payperiod|gst|qst|detail|election|dataentry|blankform\n"
      "                 [--company NUMBER|all] [--employee NUMBER] [--year 2000|2001] [--combine]\n"
      "                 [--sort name|file|prov|dept|cost] [--prov CODE] [--dept TEXT] (--pdf OUT.pdf | --csv OUT.csv)\n"
      "Prints Korbela's reports from the year's file without a window, while workstations keep it open.\n\n"
      "  --file PATH      the year's file (default: Kbl2000.mdb in the data folder, found as KBL00W finds it)\n"
      "  --data DIR       the data folder that holds Kbl2000.mdb\n"
      "  --server CONNINFO  the year's data on a PostgreSQL server (a libpq connection string); without\n"
      "                   --file, --data or --server, the setting Server of KBL00W is used when it is set\n"
      "  --report KIND    summary, list (employee and vehicle list), payperiod, gst, qst; detail (federal and,\n"
      "                   for Quebec employees, Quebec pages), election (detail with election forms),\n"
      "                   dataentry (data entry forms), blankform (a single blank data entry form)\n"
      "  --company N|all  one company by its number, or every company in name order (default)\n"
      "  --employee N     that employee of the company alone (detail, election, dataentry)\n"
      "  --year Y         2000, the current year (default), or 2001, the planning year\n"
      "  --combine        combine vehicles where possible\n"
      "  --sort KEY       name (default), file number, province, department or vehicle cost\n"
      "  --prov CODE      the employees of one province (default: all provinces)\n"
      "  --dept TEXT      the employees of one department (default: all departments)\n"
      "  --pdf OUT.pdf    write the pages as the Print button prints them\n"
      "  --csv OUT.csv    write the figures, one row per employee (summary, payperiod, gst, qst)\n"
      "  --help           show this text\n"
      "  --version        show the revision\n\n"
      "Exit status: 0 done, 2 bad usage, 3 no record matches, 4 the file cannot be opened, read or written.\n");
}

// Options are read left to right, and a repeated option keeps its last value. A parse error is
// returned even when --help was given, but once the whole line parses, --help or --version skips
// the checks after the loop.
QString ParseBatchArgs(const QStringList& args, BatchOptions* o) {
  *o = BatchOptions();
  bool haveReport = false;
  for (int i = 1; i < args.size(); ++i) {
    Argument arg = SplitArgument(args[i]);
    const QString& option = arg.name;
    auto flag = [&](bool* b) {
      // A flag given as --combine=yes is an error, not a value.
      if (arg.inlineValue) return QStringLiteral("%1 takes no value").arg(option);
      *b = true;
      return QString();
    };
    if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
      if (QString e = flag(&o->help); !e.isEmpty()) return e;
      continue;
    }
    if (option == QLatin1String("--version")) {
      if (QString e = flag(&o->version); !e.isEmpty()) return e;
      continue;
    }
    if (option == QLatin1String("--combine")) {
      if (QString e = flag(&o->combine); !e.isEmpty()) return e;
      continue;
    }
    static const QStringList withValue = {"--file", "--data", "--server", "--report", "--company", "--employee", "--year",
                                          "--sort", "--prov", "--dept", "--pdf", "--csv"};
    // The message names the whole argument, so --bogus=1 is reported as given.
    if (!withValue.contains(option)) return QStringLiteral("unknown option %1").arg(args[i]);
    QString error;
    const QString value = TakeValue(args, &i, &arg, &error);
    if (!error.isEmpty()) return error;
    if (option == QLatin1String("--file")) {
      o->file = value;
    } else if (option == QLatin1String("--data")) {
      o->data = value;
    } else if (option == QLatin1String("--server")) {
      o->server = value;
    } else if (option == QLatin1String("--report")) {
      const auto* found = std::find_if(std::begin(kReports), std::end(kReports),
                                       [&](const ReportName& r) { return value == QLatin1String(r.name); });
      if (found == std::end(kReports)) return QStringLiteral("unknown report %1").arg(value);
      o->report = found->report;
      haveReport = true;
    } else if (option == QLatin1String("--company")) {
      if (value == QLatin1String("all"))
        o->company = 0;
      else if (!WholeNumber(value, &o->company))
        return QStringLiteral("--company takes a company number or all, not %1").arg(value);
    } else if (option == QLatin1String("--employee")) {
      if (!WholeNumber(value, &o->employee)) return QStringLiteral("--employee takes an employee number, not %1").arg(value);
    } else if (option == QLatin1String("--year")) {
      // Only the current year and the planning year are accepted.
      if (value != QString::number(kCurYear) && value != QString::number(kPlanYear))
        return QStringLiteral("--year takes %1 or %2, not %3").arg(kCurYear).arg(kPlanYear).arg(value);
      o->planning = value == QString::number(kPlanYear);
    } else if (option == QLatin1String("--sort")) {
      const auto* found = std::find_if(std::begin(kSorts), std::end(kSorts),
                                       [&](const auto& s) { return value == QLatin1String(s.name); });
      if (found == std::end(kSorts)) return QStringLiteral("unknown sort %1").arg(value);
      o->sort = found->sort;
    } else if (option == QLatin1String("--prov")) {
      // Typed in capitals, as the window's box makes them; only a province code is taken.
      o->prov = value.toUpper();
      // The province list is loaded on first need; a code matches the first two characters of an
      // entry.
      if (gProvinces.isEmpty()) ProvSetup();
      if (!std::any_of(gProvinces.begin(), gProvinces.end(), [&](const QString& p) { return p.left(2) == o->prov; }))
        return QStringLiteral("unknown province code %1").arg(value);
    } else if (option == QLatin1String("--dept")) {
      // The length is checked before upper-casing; the stored text is in capitals.
      if (value.size() > 6) return QStringLiteral("--dept takes at most 6 characters, not %1").arg(value);
      o->dept = value.toUpper();
    } else if (option == QLatin1String("--pdf")) {
      o->pdf = value;
    } else if (option == QLatin1String("--csv")) {
      o->csv = value;
    }
  }
  if (o->help || o->version) return QString();
  if (!haveReport) return QStringLiteral("--report is needed");
  // Exactly one output is needed; neither or both is an error.
  if (o->pdf.isEmpty() == o->csv.isEmpty()) return QStringLiteral("give one of --pdf and --csv");
  // At most one data source may be named; none means the data folder or the server setting.
  if (int(!o->file.isEmpty()) + int(!o->data.isEmpty()) + int(!o->server.isEmpty()) > 1)
    return QStringLiteral("give one of --file, --data and --server");
  if (!o->csv.isEmpty()) {
    const auto* r = std::find_if(std::begin(kReports), std::end(kReports),
                                 [&](const ReportName& n) { return n.report == o->report; });
    if (!r->csv) return QStringLiteral("the %1 report has no CSV; use --pdf").arg(QLatin1String(r->name));
  }
  if (o->employee) {
    // Only kind 2 reports and dataentry take one employee; blankform shares kind 3 but has no
    // employee.
    const int16_t kind = KindOf(o->report);
    if (kind == 1 || o->report == BatchReport::BlankForm)
      return QStringLiteral("--employee goes with detail, election and dataentry");
    // The employee query in RunBatch uses this company number, so it must be a single company.
    if (o->company == 0) return QStringLiteral("--employee needs --company NUMBER");
    if (!o->prov.isEmpty() || !o->dept.isEmpty())
      return QStringLiteral("--employee does not go with --prov or --dept");
  }
  return QString();
}

int RunBatch(const BatchOptions& o) {
  // Message boxes are answered by AnswerUnattended, and a request to end the program throws
  // ProgramEnded instead, which the handlers below catch.
  SetDialogBackend(AnswerUnattended);
  SetEndProgramHook([](int code) { throw ProgramEnded{code}; });
  Run() = Unattended();

  // Where the file is: --file, else the data folder as KBL00W chooses it (only looking; nothing is created).
  // The server: --server, else the setting when no file or folder is named.
  const QString server = !o.server.isEmpty() ? o.server : o.file.isEmpty() && o.data.isEmpty() ? ServerConnInfo() : QString();
  QString path = o.file;
  if (path.isEmpty() && server.isEmpty()) {
    // ChooseDataFolder gets an argument list of its own holding just --data, if given.
    QStringList args = {QStringLiteral("kblreport")};
    if (!o.data.isEmpty()) args << QStringLiteral("--data") << o.data;
    SetDataFolder(ChooseDataFolder(args).folder);
    path = DbFileName();
  }
  // A server's place is not a path, so only file paths are made absolute.
  if (server.isEmpty()) path = QFileInfo(path).absoluteFilePath();
  const QString out = QFileInfo(o.pdf.isEmpty() ? o.csv : o.pdf).absoluteFilePath();
  // Only the output's folder is checked here; the file itself is written at the end.
  if (!QFileInfo(QFileInfo(out).absolutePath()).isDir()) {
    Say(QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(QFileInfo(out).absolutePath())));
    return kBatchFileError;
  }

  std::unique_ptr<PrintReports> window;
  int status = kBatchDone;
  try {
    SetupFileNames();
    SetupTableNames();
    SetupRates();
    // The report writers join the run as they do in the program.
    InstallReports();
    gDbFile = path;
    // Read-only and shared: workstations keep working in the file meanwhile.
    try {
      if (server.isEmpty()) {
        gDatabase = kbl::OpenDatabase(path, false, true);
      } else {
        gDatabase = OpenServerDatabase(server, YearSchemaName(kCurYear), false, true);
        path = gDatabase->Name();  // as messages name it
        gServerPlace = path;
      }
    } catch (const DbError& e) {
      // An open failure returns at once, before any window or document exists.
      Say(e.description + QStringLiteral(" (") + QString::number(e.number) + QLatin1Char(')'));
      return kBatchFileError;
    }
    gCompanySQL = QStringLiteral("SELECT * FROM Company ORDER BY Name1");
    rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenSnapshot);
    // The companies of the run, by their places in name order.
    std::vector<long> places;
    // The company snapshot is walked once to record the positions of the companies to run; with
    // --company at most the matching ones are kept.
    for (long i = 0, n = rsCompany->RecordCount(); i < n; ++i) {
      rsCompany->SetAbsolutePosition(i);
      if (o.company == 0 || CLngX(rsCompany->Value(QStringLiteral("CompanyNumber"))) == o.company) places.push_back(i);
    }
    if (places.empty()) {
      Say(o.company ? QStringLiteral("there is no company %1 in %2").arg(o.company).arg(QDir::toNativeSeparators(path))
                    : QStringLiteral("there is no company in %1").arg(QDir::toNativeSeparators(path)));
      // Closed here because this return skips the cleanup at the end.
      CloseDatabase();
      return kBatchNoMatch;
    }

    window.reset(HiddenPrintReports(KindOf(o.report)));
    SetChoices(*window, o);
    const bool toPdf = !o.pdf.isEmpty();
    QByteArray csv;
    if (toPdf) {
      // When the PDF target cannot be chosen, the run ends as a file error.
      if (!ChoosePdfTarget(out)) throw Failed{};
    } else {
      QStringList header = CsvHeader(o.report);
      for (QString& f : header) f = CsvField(f);
      // The header is the first CSV line, written even before any company.
      csv = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    long produced = 0;  // pages or rows
    const long n = static_cast<long>(places.size());
    for (long k = 0; k < n; ++k) {
      // Moving rsCompany is what makes the window and WriteCsvRows work on this company.
      rsCompany->SetAbsolutePosition(places[static_cast<size_t>(k)]);
      if (n > 1) Say(QStringLiteral("company %1 of %2").arg(k + 1).arg(n));
      // With --employee there is one company, so the query runs once.
      if (o.employee) {
        rsEmployee = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Employee WHERE CompanyNumber=%1 AND EmployeeNumber=%2")
                                                  .arg(o.company)
                                                  .arg(o.employee),
                                              dbOpenSnapshot);
        // An employee who is not there ends the run with status 3; the handler cancels the
        // document.
        if (rsEmployee->RecordCount() == 0) {
          Say(QStringLiteral("company %1 has no employee %2").arg(o.company).arg(o.employee));
          throw NoMatch{};
        }
        rsEmployee->MoveFirst();
      }
      window->ConfigureForm();
      ThrowIfFailed();
      if (toPdf) {
        // Pages are counted as the growth of the printer's ended-page count across this company's
        // run.
        const int before = gPrintObj->PagesEnded();
        gPrintObj->RestartType();
        window->RunCompany(true);
        ThrowIfFailed();
        produced += gPrintObj->PagesEnded() - before;
        // A single blank form is one page, whatever the number of companies.
        if (o.report == BatchReport::BlankForm && produced > 0) break;
      } else {
        produced += WriteCsvRows(o.report, window->Choices(), &csv);
        ThrowIfFailed();
      }
    }
    // Nothing produced for any company gives status 3, and a started PDF is discarded.
    if (produced == 0) {
      if (toPdf) gPrintObj->CancelDoc();
      Say(QStringLiteral("No employees with vehicles match the criteria you have selected."));
      status = kBatchNoMatch;
    } else if (toPdf) {
      QString why;
      // The PDF is complete only when EndDoc succeeds; otherwise its reason is printed and the
      // status is 4.
      if (!gPrintObj->EndDoc(&why)) {
        Say(why);
        status = kBatchFileError;
      }
    } else {
      // Moved into place only once complete.
      QSaveFile file(out);
      // If any step fails, QSaveFile drops its temporary file and leaves any existing output
      // unchanged.
      if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        Say(QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(out), file.errorString()));
        status = kBatchFileError;
      }
    }
  } catch (const NoMatch&) {
    status = kBatchNoMatch;
    if (gPrintObj) gPrintObj->CancelDoc();
  } catch (const Failed&) {
    status = kBatchFileError;
  } catch (const ProgramEnded&) {
    status = kBatchFileError;
  } catch (const DbError& e) {
    // A database error raised mid-run is kept as the failure, so it is printed once below.
    Run().failure = e.description + QStringLiteral(" (") + QString::number(e.number) + QLatin1Char(')');
    status = kBatchFileError;
  }
  // Every file error prints the first recorded failure, if any, and discards a PDF still open.
  if (status == kBatchFileError) {
    if (!Run().failure.isEmpty()) Say(Run().failure);
    if (gPrintObj) gPrintObj->CancelDoc();
  }
  // The window goes before the database is closed.
  window.reset();
  CloseDatabase();
  return status;
}

}  // namespace kbl
