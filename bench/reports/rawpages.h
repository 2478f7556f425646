#pragma once
// The limit of the report benchmarks: the pages a report run drew (recorded on the preview), drawn again
// with plain QPainter calls into a PDF file, as a hand-written report would draw them.
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "reports/preview.h"
#include "reports/printobj.h"

namespace kbl {

using Pages = std::vector<std::vector<PreviewStep>>;

inline void DrawRawPages(const Pages& pages, const QString& path, bool landscape) {
  QSaveFile file(path);
  file.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&file);
  pdf.setResolution(kPdfResolution);
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                QMarginsF(kPdfMargin, kPdfMargin, kPdfMargin, kPdfMargin), QPageLayout::Inch));
  const double dpi = pdf.logicalDpiX();
  QPainter p(&pdf);
  // One font (and its measures) per size and weight, as any hand-written report would keep them.
  std::map<std::tuple<double, bool, bool>, std::pair<QFont, double>> fonts;
  bool first = true;
  for (const auto& page : pages) {
    if (!first) pdf.newPage();
    first = false;
    for (const PreviewStep& s : page) {
      if (s.type == PreviewStep::Text) {
        auto [it, added] = fonts.try_emplace({s.fontSize, s.bold, s.underline});
        if (added) {
          QFont f(QStringLiteral("Arial"));
          f.setPointSizeF(s.fontSize);
          f.setBold(s.bold);
          f.setUnderline(s.underline);
          f.setHintingPreference(QFont::PreferNoHinting);
          it->second = {f, QFontMetricsF(f, &pdf).ascent()};
        }
        p.setFont(it->second.first);
        p.setPen(Qt::black);
        p.drawText(QPointF(s.a.x() * dpi, s.a.y() * dpi + it->second.second), s.text);
      } else if (s.type == PreviewStep::Line) {
        p.setPen(QPen(Qt::black, s.penWidth));
        p.drawLine(QPointF(s.a.x() * dpi, s.a.y() * dpi), QPointF(s.b.x() * dpi, s.b.y() * dpi));
      }
    }
  }
  p.end();
  file.commit();
}

}  // namespace kbl
