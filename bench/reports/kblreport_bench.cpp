// kblreport --company all --report summary --pdf on year files of 200 and 2,000 companies (bench/make-year-file's
// generator), against two limits in the same run: raw QPainter drawing the same pages (the same strings and rules
// at the same places, recorded once from the report selection window's run on the preview) into a PDF file; and
// the same run in this process, the report selection window's run company by company into one PDF job, on the
// file already open (what the executable adds is its start and the file's opening). Wall clock on all sides (the
// executable is another process). After the runs: the time per company, the ratios, and the growth from 200 to
// 2,000 companies (1 is linear), each as min / median / max over the repetitions.
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKBL_BUILD_BENCH=ON -DKBL_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_kblreport && build-bench/bin/bench_kblreport
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRadioButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <functional>
#include <memory>

#include "calc/taxrules.h"
#include "ratio.h"
#include "rawpages.h"
#include "reports/preview.h"
#include "reports/printobj.h"
#include "reports/printreports.h"
#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/schema.h"
#include "yearfile.h"

namespace kbl {
namespace {

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// One folder per size with its year file and the rate file, written once.
QString Folder(int companies) {
  const QString folder = Dir().filePath(QString::number(companies));
  const QString file = folder + QStringLiteral("/Kbl2000.mdb");
  if (!QFile::exists(file)) {
    QDir().mkpath(folder);
    QFile::copy(QStringLiteral(KBL_DATA_DIR "/PROV2000.ini"), folder + QStringLiteral("/PROV2000.ini"));
    const bench::YearFileCounts n = bench::WriteYearFile(file, companies);
    std::fprintf(stderr, "%ld companies, %ld employees, %ld vehicles\n", n.companies, n.employees, n.vehicles);
  }
  return folder;
}

void RunKblreport(const QString& folder) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir().filePath(QStringLiteral("config")));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KBLREPORT_EXE), {QStringLiteral("--data"), folder, QStringLiteral("--company"), QStringLiteral("all"),
                                          QStringLiteral("--report"), QStringLiteral("summary"), QStringLiteral("--pdf"),
                                          folder + QStringLiteral("/all.pdf")});
  if (!p.waitForFinished(-1) || p.exitCode() != 0)
    std::fprintf(stderr, "kblreport failed: %s\n", p.readAllStandardError().constData());
}

// The pages of every company's summary as the report selection window's run draws them, recorded on the preview.
const Pages& Recorded(int companies) {
  static std::map<int, Pages> cache;
  Pages& pages = cache[companies];
  if (!pages.empty()) return pages;
  CloseDatabase();
  SetProgramDir(Folder(companies));
  SetupFileNames();
  OpenDatabase();
  std::unique_ptr<PrintReports> w(HiddenPrintReports(1));
  for (int k = 0; k < 5; ++k) w->chkReports[k]->setChecked(k == 0);
  w->chkYear[0]->setChecked(true);
  w->opt[2]->setChecked(true);
  w->opt[6]->setChecked(true);
  w->opt[8]->setChecked(true);
  gPreview = true;
  ChoosePrintTarget();
  SetPageWaitHook([&] {
    pages.push_back(PreviewForm()->Steps());
    tbPreview_ButtonClick(QStringLiteral("Next"));
  });
  for (long i = 0, n = rsCompany->RecordCount(); i < n; ++i) {
    rsCompany->SetAbsolutePosition(i);
    w->ConfigureForm();
    gPrintObj->RestartType();
    w->RunCompany(false);
  }
  SetPageWaitHook({});
  PrinterEndDoc();
  ClosePreview();
  gPreview = false;
  w.reset();
  CloseDatabase();
  return pages;
}

// The window's run for every company into one PDF job, in this process (the file is opened once, outside the time).
struct InProcess {
  std::unique_ptr<PrintReports> window;
  void Open(const QString& folder) {
    CloseDatabase();
    SetProgramDir(folder);
    SetupFileNames();
    OpenDatabase();
    window.reset(HiddenPrintReports(1));
    for (int k = 0; k < 5; ++k) window->chkReports[k]->setChecked(k == 0);
    window->chkYear[0]->setChecked(true);
    window->opt[2]->setChecked(true);
    window->opt[6]->setChecked(true);
    window->opt[8]->setChecked(true);
  }
  void Run(const QString& path) {
    ChoosePdfTarget(path);
    for (long i = 0, n = rsCompany->RecordCount(); i < n; ++i) {
      rsCompany->SetAbsolutePosition(i);
      window->ConfigureForm();
      gPrintObj->RestartType();
      window->RunCompany(true);
    }
    gPrintObj->EndDoc();
  }
};

// Each repetition's seconds, kblreport and raw QPainter, by number of companies.
std::map<int, std::vector<double>>& Ours() {
  static std::map<int, std::vector<double>> t;
  return t;
}
std::map<int, std::vector<double>>& Raw() {
  static std::map<int, std::vector<double>> t;
  return t;
}
std::map<int, std::vector<double>>& Here() {
  static std::map<int, std::vector<double>> t;
  return t;
}

void BM_KblreportSummaryAllCompanies(benchmark::State& state) {
  const int companies = static_cast<int>(state.range(0));
  const QString folder = Folder(companies);
  const Pages& pages = Recorded(companies);
  InProcess here;
  here.Open(folder);
  bench::Ratio ratio(2.0, bench::Ratio::Wall);
  for (auto _ : state) {
    // The three in turns, the order rotating from one repetition to the next.
    double t[3] = {0, 0, 0};
    const std::function<void()> work[3] = {[&] { RunKblreport(folder); },
                                           [&] { DrawRawPages(pages, folder + QStringLiteral("/raw.pdf"), false); },
                                           [&] { here.Run(folder + QStringLiteral("/here.pdf")); }};
    const size_t first = ratio.Count() % 3;
    for (size_t k = 0; k < 3; ++k) {
      const size_t i = (first + k) % 3;
      t[i] = ratio.Time(work[i]);
    }
    ratio.Add(t[0], t[1]);
    Ours()[companies].push_back(t[0]);
    Raw()[companies].push_back(t[1]);
    Here()[companies].push_back(t[2]);
  }
  ratio.Report(state, companies);
  here.window.reset();
  CloseDatabase();
  state.counters["pages"] = static_cast<double>(pages.size());
}
BENCHMARK(BM_KblreportSummaryAllCompanies)->Arg(200)->Arg(2000)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);

void PrintSpread(const std::string& what, std::vector<double> v, const char* goal) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("%-62s min %7.3f  median %7.3f  max %7.3f  %s\n", what.c_str(), v.front(), v[v.size() / 2], v.back(), goal);
}

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kbl::SetSettingsFolder(kbl::Dir().filePath(QStringLiteral("settings")));
  kbl::SetDialogBackend([](const kbl::DialogRequest&) { return kbl::DialogAnswer{kbl::vbOK, {}}; });
  kbl::SetupTableNames();
  kbl::ProvSetup();
  kbl::SetConstants();
  kbl::InstallReports();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto perCompany = [](const std::map<int, std::vector<double>>& t, int n) {
    std::vector<double> v;
    if (t.count(n))
      for (double s : t.at(n)) v.push_back(s / n * 1000);
    return v;
  };
  auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) r.push_back(a[i] / b[i]);
    return r;
  };
  for (int n : {200, 2000}) {
    const std::string of = ", " + std::to_string(n) + " companies";
    const std::vector<double> ours = perCompany(kbl::Ours(), n), raw = perCompany(kbl::Raw(), n),
                              here = perCompany(kbl::Here(), n);
    kbl::PrintSpread("kblreport, ms per company" + of, ours, "");
    kbl::PrintSpread("raw QPainter, same pages, ms per company" + of, raw, "");
    kbl::PrintSpread("window's run in-process, ms per company" + of, here, "");
    kbl::PrintSpread("kblreport / raw QPainter" + of, ratios(ours, raw), "(goal <= 2)");
    kbl::PrintSpread("kblreport / window's run in-process" + of, ratios(ours, here), "(goal <= 1.1)");
  }
  const std::vector<double> a = perCompany(kbl::Ours(), 200), b = perCompany(kbl::Ours(), 2000);
  std::vector<double> growth;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) growth.push_back(b[i] / a[i]);
  kbl::PrintSpread("kblreport per company, 2,000 companies / 200 companies", growth, "(1 is linear)");
  benchmark::Shutdown();
  kbl::CloseDatabase();
  return 0;
}
