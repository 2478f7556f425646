/*
 * A help viewer window that reads one HTML file. The file's h2 and h3 headings that carry an
 * anchor become the Contents list, with h3 topics indented, and the links of its keywords list
 * become the sorted Search list. Choosing an entry shows the file at that anchor in the browser
 * pane. OpenViewer reuses a viewer that is already open, reloading it only when the file differs,
 * and places a new one on screen; HelpContents and HelpSearch then open the matching tab.
 */
#include "shell/helpview.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/errors.h"
#include "shell/placement.h"

namespace kbl {

namespace {

QString PlainText(const QString& html) {
  QTextDocument d;
  d.setHtml(html);
  // Strips markup and collapses runs of whitespace, so heading and link captions compare as plain
  // typed text.
  return d.toPlainText().simplified();
}

}  // namespace

HelpView::HelpView(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpView"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Korbela Help"));

  auto* split = new QSplitter(this);
  tabs = new QTabWidget(split);

  lstContents = new QListWidget;
  tabs->addTab(lstContents, QStringLiteral("&Contents"));

  auto* search = new QWidget;
  auto* sl = new QVBoxLayout(search);
  auto* prompt = new QLabel(QStringLiteral("&Type a word, or select one from the list:"), search);
  txtKeyword = new QLineEdit(search);
  prompt->setBuddy(txtKeyword);
  lstKeywords = new QListWidget(search);
  cmdDisplay = new QPushButton(QStringLiteral("&Display"), search);
  sl->addWidget(prompt);
  sl->addWidget(txtKeyword);
  sl->addWidget(lstKeywords);
  sl->addWidget(cmdDisplay);
  tabs->addTab(search, QStringLiteral("&Search"));

  browser = new QTextBrowser(split);
  browser->setOpenExternalLinks(false);
  split->setStretchFactor(1, 1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
  resize(920, 620);
  split->setSizes({300, 620});

  connect(lstContents, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    GoTo(item->data(Qt::UserRole).toString());
  });
  // A single click and an activation (Enter or a double click) both show the topic.
  connect(lstContents, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    GoTo(item->data(Qt::UserRole).toString());
  });
  connect(txtKeyword, &QLineEdit::textChanged, this, [this] { FilterKeywords(); });
  connect(txtKeyword, &QLineEdit::returnPressed, this, [this] { DisplayKeyword(); });
  connect(lstKeywords, &QListWidget::itemActivated, this, [this] { DisplayKeyword(); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { DisplayKeyword(); });
}

void HelpView::LoadFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) throw DbError(53, QStringLiteral("Cannot open the help file ") + file);
  const QString html = QString::fromUtf8(f.readAll());
  // Topics are the file's headings that carry an anchor; keywords are the links of its index list.
  QList<Entry> topics, keywords;
  static const QRegularExpression heading(
      QStringLiteral("<h([23])[^>]*>\\s*<a\\s+name=\"([^\"]+)\"[^>]*>(.*?)</a>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  for (auto it = heading.globalMatch(html); it.hasNext();) {
    auto m = it.next();
    // Capture 1 is the heading level, 2 the anchor and 3 the caption; level 1 marks an h3 topic,
    // which is indented in the list.
    topics.append({PlainText(m.captured(3)), m.captured(2), m.captured(1) == QStringLiteral("3") ? 1 : 0});
  }
  const int index = html.indexOf(QStringLiteral("<ul class=\"keywords\">"), 0, Qt::CaseInsensitive);
  if (index >= 0) {
    const int end = html.indexOf(QStringLiteral("</ul>"), index, Qt::CaseInsensitive);
    // Without a closing </ul> the list runs to the end of the file.
    const QString list = html.mid(index, end < 0 ? -1 : end - index);
    static const QRegularExpression link(QStringLiteral("<a\\s+href=\"#([^\"]+)\"[^>]*>(.*?)</a>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    for (auto it = link.globalMatch(list); it.hasNext();) {
      auto m = it.next();
      keywords.append({PlainText(m.captured(2)), m.captured(1), 0});
    }
  }
  // Nothing is kept until both lists are built, so a file that cannot be opened or holds no topics
  // throws and leaves the viewer's current file and lists as they were.
  if (topics.isEmpty()) throw DbError(32002, QStringLiteral("The help file ") + file + QStringLiteral(" holds no topics"));
  // A stable sort keeps keywords whose texts match, compared without case, in file order.
  std::stable_sort(keywords.begin(), keywords.end(), [](const Entry& a, const Entry& b) {
    return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
  });

  file_ = file;
  topics_ = topics;
  keywords_ = keywords;
  browser->setSource(QUrl::fromLocalFile(file), QTextDocument::HtmlResource);
  lstContents->clear();
  for (const Entry& t : topics_) {
    auto* item = new QListWidgetItem((t.level ? QStringLiteral("    ") : QString()) + t.text, lstContents);
    item->setData(Qt::UserRole, t.anchor);
  }
  FilterKeywords();
}

void HelpView::ShowContents() {
  tabs->setCurrentIndex(0);
  if (!topics_.isEmpty()) GoTo(topics_.front().anchor);  // the file opens with its contents page
  lstContents->setFocus();
}

void HelpView::ShowSearch(const QString& keyword) {
  tabs->setCurrentIndex(1);
  txtKeyword->setText(keyword);
  FilterKeywords();
  txtKeyword->setFocus();
}

void HelpView::FilterKeywords() {
  // Keywords that begin with the typed text come first, then those that contain it elsewhere.
  const QString typed = txtKeyword->text().trimmed();
  lstKeywords->clear();
  QList<const Entry*> begins, contains;
  for (const Entry& k : keywords_) {
    // An empty entry keeps every keyword in sorted order; typing "car" puts "Car allowance" before
    // "Company car" and drops keywords without it.
    if (typed.isEmpty() || k.text.startsWith(typed, Qt::CaseInsensitive))
      begins.append(&k);
    else if (k.text.contains(typed, Qt::CaseInsensitive))
      contains.append(&k);
  }
  for (const Entry* k : begins + contains) {
    auto* item = new QListWidgetItem(k->text, lstKeywords);
    item->setData(Qt::UserRole, k->anchor);
  }
  // The first match is selected so that Enter or Display shows it without the user choosing.
  if (lstKeywords->count() > 0) lstKeywords->setCurrentRow(0);
}

void HelpView::DisplayKeyword() {
  QListWidgetItem* item = lstKeywords->currentItem();
  if (!item && lstKeywords->count() > 0) item = lstKeywords->item(0);
  if (item) GoTo(item->data(Qt::UserRole).toString());
}

void HelpView::GoTo(const QString& anchor) {
  QUrl url = QUrl::fromLocalFile(file_);
  url.setFragment(anchor);
  browser->setSource(url, QTextDocument::HtmlResource);
  browser->scrollToAnchor(anchor);
}

namespace {
// Room kept for the window manager's caption and borders, which a window does not know before it is framed.
constexpr int kFrameAllowance = 40;

// The viewer opens within the available area of the screen it opens on (inside the task bars), centred;
// a screen smaller than its usual size makes it smaller.
void PlaceWithinScreen(HelpView* view) {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  // The active window's screen wins over the one under the cursor, and the primary screen is the
  // last resort; with no screen at all the size is left as it is.
  if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size(qMin(view->width(), area.width() - kFrameAllowance / 2),
                   qMin(view->height(), area.height() - kFrameAllowance));
  view->resize(size);
  // Half the allowance comes off the width and all of it off the height, which is also kept free
  // below the window when centring: a 920 by 620 viewer on a 1280 by 720 area keeps its size and
  // sits 180 from the left and 30 from the top.
  view->move(area.left() + (area.width() - size.width()) / 2,
             area.top() + (area.height() - size.height() - kFrameAllowance) / 2);
}

HelpView* OpenViewer(const QString& file) {
  auto* view = qobject_cast<HelpView*>(FindLoaded(QStringLiteral("HelpView")));
  const bool fresh = !view;
  if (fresh) view = new HelpView();
  try {
    // An open viewer is reloaded only when asked for another file; a viewer built here is deleted
    // if loading fails, and the error goes on to the caller.
    if (fresh || view->File() != file) view->LoadFile(file);
  } catch (...) {
    if (fresh) delete view;
    throw;
  }
  // Only a new viewer is placed, so one the user has moved stays where it is.
  if (fresh) PlaceWithinScreen(view);
  SetFocusTo(QStringLiteral("HelpView"));
  view->show();
  return view;
}
}  // namespace

HelpView* HelpContents(const QString& file) {
  HelpView* view = OpenViewer(file);
  view->ShowContents();
  return view;
}

HelpView* HelpSearch(const QString& file, const QString& keyword) {
  HelpView* view = OpenViewer(file);
  view->ShowSearch(keyword);
  return view;
}

}  // namespace kbl
