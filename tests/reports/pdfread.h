#pragma once
// Reading printed output back: the words of each page with their boxes (pdftotext -bbox), and a page's
// picture (pdftoppm) for rules and boxes. Positions are in inches from the page's top-left corner.
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

namespace kbl::test {

struct PdfWord {
  QString text;
  double xMin, yMin, xMax, yMax;
};

struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
  // The words with this text, in reading order.
  std::vector<PdfWord> Find(const QString& text) const;
};

// Every page of the file; empty when the file cannot be read.
std::vector<PdfPage> ReadPdf(const QString& path, bool quiet = false);
// Page n (from 1) as a grey picture at dpi dots per inch; null when it cannot be made.
QImage RenderPdfPage(const QString& path, int page, int dpi);

// The box (inches) around the dark pixels of a page picture between two heights (inches); empty when none.
QRectF InkBox(const QImage& img, int dpi, double fromY, double toY);

// Width in inches of a text in Liberation Sans (Arial's metrics) at a size in points: an independent measure
// of what the program should have laid out. Only the characters the tests print are known.
double ArialWidth(const QString& s, double points);

}  // namespace kbl::test
