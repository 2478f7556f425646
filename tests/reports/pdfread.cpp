/*
 * Runs the pdftotext and pdftoppm tools as child processes and turns what they print into inches.
 * ReadPdf parses the `-bbox` output line by line into pages of words. RenderPdfPage rasterises one
 * page to a one-byte-per-pixel grey image, which InkBox scans for dark pixels. ArialWidth is a
 * separate measure built from fixed glyph widths. Point values are divided by 72 and pixel values
 * by the dpi, so all four functions report inches from the top-left corner.
 */
#include "reports/pdfread.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kbl::test {

// A linear scan keeps the words in page order, returns every duplicate, and gives an empty vector
// when none match.
std::vector<PdfWord> PdfPage::Find(const QString& text) const {
  std::vector<PdfWord> out;
  for (const PdfWord& w : words)
    if (w.text == text) out.push_back(w);
  return out;
}

namespace {
QString Unescape(QString s) {
  s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
  // `&amp;` is replaced last so each entity is decoded only once; for example `&amp;lt;` becomes
  // `&lt;`, not `<`.
  s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return s;
}
}  // namespace

std::vector<PdfPage> ReadPdf(const QString& path, bool quiet) {
  QProcess p;
  // The output file name "-" sends the text to standard output, which is read below.
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
  // A timeout or a nonzero exit gives an empty vector; quiet suppresses the test failure when a
  // caller polls a file that is still being written.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    if (!quiet)
      ADD_FAILURE() << "pdftotext failed on " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
    return {};
  }
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  // Static, so the patterns are compiled once for all calls.
  static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">"));
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\">(.*)</word>"));
  std::vector<PdfPage> pages;
  // Each page or word element must sit on its own line to be recognised; a word seen before any
  // page line is dropped.
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    if (auto m = page.match(line); m.hasMatch()) {
      // Sizes are in points, so 612 by 792 becomes 8.5 by 11 inches.
      pages.push_back({m.captured(1).toDouble() / 72, m.captured(2).toDouble() / 72, {}});
    } else if (auto w = word.match(line); w.hasMatch() && !pages.empty()) {
      // Fields in PdfWord order: text, then xMin, yMin, xMax, yMax, each in inches.
      pages.back().words.push_back({Unescape(w.captured(5)), w.captured(1).toDouble() / 72,
                                    w.captured(2).toDouble() / 72, w.captured(3).toDouble() / 72,
                                    w.captured(4).toDouble() / 72});
    }
  }
  return pages;
}

QImage RenderPdfPage(const QString& path, int page, int dpi) {
  // The temporary folder and its PNG are removed when `dir` goes out of scope, after the image has
  // been loaded.
  QTemporaryDir dir;
  QProcess p;
  const QString prefix = dir.path() + QStringLiteral("/page");
  // With `-singlefile` and equal `-f` and `-l`, exactly one file named prefix.png is written, with
  // no page number added.
  p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                       QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                       QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                                       prefix});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  // Grayscale8 gives one byte per pixel, which InkBox and the tests' row scans read straight from
  // the scan lines.
  return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

QRectF InkBox(const QImage& img, int dpi, double fromY, double toY) {
  // The bounds start inverted; right stays -1 when no pixel is dark.
  int left = img.width(), right = -1, top = img.height(), bottom = -1;
  // Both rows are clamped to the image; fromY 0.8 and toY 1.5 at 300 dpi scan rows 240 to 449.
  const int y0 = qMax(0, int(fromY * dpi)), y1 = qMin(img.height(), int(toY * dpi));
  for (int y = y0; y < y1; ++y) {
    const uchar* line = img.constScanLine(y);
    for (int x = 0; x < img.width(); ++x)
      if (line[x] < 128) {
        left = qMin(left, x);
        // Right and bottom are kept one past the last dark pixel, so the box has exclusive edges.
        right = qMax(right, x + 1);
        top = qMin(top, y);
        bottom = qMax(bottom, y + 1);
      }
  }
  if (right < 0) return {};
  // Dark columns 300 to 599 at 300 dpi give a box from 1.0 to 2.0 inches.
  return QRectF(QPointF(double(left) / dpi, double(top) / dpi), QPointF(double(right) / dpi, double(bottom) / dpi));
}

double ArialWidth(const QString& s, double points) {
  // Advance widths in thousandths of an em (the Helvetica metrics Arial and Liberation Sans share).
  int units = 0;
  for (QChar c : s) {
    // A character outside Latin-1 turns into 0 and so reaches the failure branch.
    const char ch = c.toLatin1();
    if (ch >= '0' && ch <= '9') units += 556;
    else if (ch == ',' || ch == '.' || ch == ' ') units += 278;
    else if (ch == '(' || ch == ')' || ch == '-') units += 333;
    else if (ch == '_') units += 556;
    else if (ch == 'A' || ch == 'B' || ch == 'E' || ch == 'P' || ch == 'X' || ch == 'Y') units += 667;
    else if (ch == 'C' || ch == 'D') units += 722;
    else if (ch == 'L' || ch == 'a' || ch == 'e') units += 556;
    else if (ch == 'N') units += 722;
    else if (ch == 'm') units += 833;
    else ADD_FAILURE() << "no width known for '" << ch << "'";
  }
  // A "0" at 10 points: 556 / 1000 × 10 / 72 ≈ 0.0772 inch.
  return units / 1000.0 * points / 72.0;
}

}  // namespace kbl::test
