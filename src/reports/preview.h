#pragma once
// The report preview: an inner window of the main window that shows one page, drawn to scale from a list of
// recorded drawing steps (so it is redrawn sharp whenever it is uncovered), and the preview toolbar's commands.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

class QMdiSubWindow;

namespace kbl {

// One drawing step of a preview page, in inches.
struct PreviewStep {
  enum Type { Text, Line, Rect, Ellipse } type = Text;
  QPointF a, b;          // text: top-left corner; line and rectangle: the two corners; ellipse: centre and radii
  QString text;
  QString fontName;
  double fontSize = 10;  // points
  bool bold = false, underline = false;
  int penWidth = 1;      // screen pixels
  int penStyle = 0;      // 0 solid, 2 dotted, 5 invisible
  bool filled = false;
  QColor fill;
};

class Preview : public QWidget {
  Q_OBJECT
 public:
  explicit Preview(QWidget* parent = nullptr);
  ~Preview() override;

  // The drawing scale: the client area spans this many inches across and down.
  double ScaleWidth = 8.5, ScaleHeight = 11;

  void Clear();
  void AddStep(const PreviewStep& step);
  const std::vector<PreviewStep>& Steps() const { return steps_; }
  // The inner-window frame that holds the page.
  QMdiSubWindow* Frame() const;
  // The main window's state when the preview opened.
  Qt::WindowStates mainStateAtOpen;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void Form_Unload();
  std::vector<PreviewStep> steps_;
  bool unloaded_ = false;
};

// The open preview window, or null.
Preview* PreviewForm();
// Opens the preview in the main window (or in a frame of its own when there is none) if it is not open.
Preview* LoadPreview();
// Prepares the preview for a new report: cleared, normal state, at the client area's corner, sized to the page
// at 1440 twips per inch with the scale in inches; then shown.
void SetupPreview(Preview* p, int paperSize, int orientation);
// Closes the preview if it is open.
void ClosePreview();

// The preview toolbar's buttons, by key ("Next", "Close"). Errors are ignored.
void tbPreview_ButtonClick(const QString& key);
// Connects the main window's preview toolbar to its commands (once per main window).
void InstallPreview();

}  // namespace kbl
