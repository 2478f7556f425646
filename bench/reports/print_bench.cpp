// 500 pages of dense report text to a PDF file through the drawing primitives, against raw
// QPainter::drawText of the same strings at the same places on the same kind of device. The ratio of the two
// (pairs of repetitions) is printed with its minimum, median and maximum after the runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

#include "reports/printobj.h"
#include "shell/dialogs.h"
#include "shell/functions.h"

namespace kbl {
namespace {

// Each repetition draws 500 pages of 52 lines, every line a name and five amounts: 500 × 52 × 6 =
// 156,000 strings on each side.
constexpr int kPages = 500;
constexpr int kLines = 52;
constexpr double kTop = 0.5, kLineStep = 0.18;
const double kRightColumns[] = {3.4, 4.4, 5.4, 6.4, 7.7};

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// The strings of one line: a name, then five amounts, every fourth one in parentheses.
struct Line {
  QString name;
  QString amounts[5];
};
const std::vector<Line>& Lines() {
  // Built once, so both benchmarks draw the same strings; the first repetition that calls it also
  // pays for building them.
  static std::vector<Line> lines = [] {
    std::vector<Line> out;
    for (int i = 0; i < kLines; ++i) {
      Line l;
      l.name = QStringLiteral("Employee %1, Vehicle %2 Ltd.").arg(1000 + i).arg(i * 7 % 13);
      for (int c = 0; c < 5; ++c) {
        const QString n = GroupThousands(QString::number((i + 1) * 7919 * (c + 3) % 987654));
        l.amounts[c] = ((i + c) % 4 == 0) ? QLatin1Char('(') + n + QLatin1Char(')') : n;
      }
      out.push_back(l);
    }
    return out;
  }();
  return lines;
}

void BM_Primitives500Pages(benchmark::State& state) {
  // Any dialog the printing code raises is answered OK at once, so nothing waits on a user in the
  // timed loop.
  SetDialogBackend([](const DialogRequest&) { return DialogAnswer{vbOK, {}}; });
  for (auto _ : state) {
    if (!ChoosePdfTarget(Dir().filePath(QStringLiteral("primitives.pdf")))) state.SkipWithError("no PDF");
    SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
    gPrintObj->FontSize = 8;
    for (int page = 1; page <= kPages; ++page) {
      PrinterPageStart();
      double y = kTop;
      for (const Line& l : Lines()) {
        // Names start at x 0.5; PrintTextR sets each amount against its column's right edge, with
        // y in inches.
        PrintText(0.5, y, l.name);
        for (int c = 0; c < 5; ++c) PrintTextR(kRightColumns[c], y, l.amounts[c]);
        y += kLineStep;
      }
      PrinterNewPage();
    }
    PrinterEndDoc();
  }
}

void BM_RawDrawText500Pages(benchmark::State& state) {
  for (auto _ : state) {
    // The raw side also writes a whole file: QSaveFile fills a temporary file that replaces
    // raw.pdf only at commit().
    QSaveFile file(Dir().filePath(QStringLiteral("raw.pdf")));
    file.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&file);
    // The printing code's own resolution and margins, so both sides draw on the same kind of
    // device.
    pdf.setResolution(kPdfResolution);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                  QMarginsF(kPdfMargin, kPdfMargin, kPdfMargin, kPdfMargin), QPageLayout::Inch));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(font, &pdf);
    const double dpi = pdf.logicalDpiX();
    // The same places as the primitives give them (right-aligned amounts, the ")" outside the column).
    struct Placed {
      QPointF at;
      QString text;
    };
    // Positions are worked out once per repetition and reused on all 500 pages, as every page
    // holds the same lines.
    std::vector<Placed> placed;
    double y = kTop;
    for (const Line& l : Lines()) {
      // drawText takes the baseline while y is the line's top, so the ascent is added.
      const double base = y * dpi + fm.ascent();
      placed.push_back({QPointF(0.5 * dpi, base), l.name});
      for (int c = 0; c < 5; ++c) {
        double w = fm.horizontalAdvance(l.amounts[c]);
        // For "(1,234)" only the width of "(1,234" counts, so the "4" ends on the column edge and
        // ")" hangs past it.
        if (l.amounts[c].endsWith(QLatin1Char(')'))) w -= fm.horizontalAdvance(QStringLiteral(")"));
        placed.push_back({QPointF(kRightColumns[c] * dpi - w, base), l.amounts[c]});
      }
      y += kLineStep;
    }
    QPainter p(&pdf);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int page = 1; page <= kPages; ++page) {
      if (page > 1) pdf.newPage();
      for (const Placed& s : placed) p.drawText(s.at, s.text);
    }
    p.end();
    file.commit();
  }
}

// One iteration per repetition, seven each; main pairs repetition i of one with repetition i of
// the other.
BENCHMARK(BM_Primitives500Pages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_RawDrawText500Pages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

// Keeps each repetition's time, so the two can be paired after the runs.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> times, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        cpu[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  kbl::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (auto [label, table] : {std::pair{"real", &collector.times}, std::pair{"cpu", &collector.cpu}}) {
    // operator[] gives an empty vector for a benchmark that was filtered out; then no ratio is
    // printed.
    const auto& prim = (*table)["BM_Primitives500Pages"];
    const auto& raw = (*table)["BM_RawDrawText500Pages"];
    std::vector<double> ratios;
    // Ratio i is primitives repetition i over raw repetition i; with seven of each, seven ratios.
    for (size_t i = 0; i < std::min(prim.size(), raw.size()); ++i) ratios.push_back(prim[i] / raw[i]);
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    // The median is element size / 2: the fourth of seven sorted ratios.
    std::printf("primitives / raw drawText, 500 pages to PDF, %s time: min %.3f  median %.3f  max %.3f  (goal <= 1.5)\n",
                label, ratios.front(), ratios[ratios.size() / 2], ratios.back());
  }
  benchmark::Shutdown();
  return 0;
}
