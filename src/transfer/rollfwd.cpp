/*
 * A non-modal window where the user picks a folder from a tree of the file system, with that
 * folder's files listed beside it for information only. Proceed looks in the folder for last
 * year's Kbl<year>.mdb, matching the name without regard to case. It then warns that this year's
 * data will be lost, closes the program's database and hands the file to ReplaceYearFile, which
 * does the copying, bringing forward and swapping. Once closed, the database is opened again on
 * every path except when ProgramEnded passes through. An event filter on each child widget makes
 * Enter move on as Tab does.
 */
#include "transfer/rollfwd.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "store/schema.h"
#include "transfer/yearfile.h"

namespace kbl {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}  // namespace

RollFwd::RollFwd(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RollFwd"));
  // The window frees itself when closed, so the close() at the end of a successful Proceed also
  // ends its life.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  // A fixed dialog border without minimise and maximise; as a window of the main window it stays out
  // of the task bar.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Bring Forward Previous Year's Data"));

  lblInstruction = new QLabel(QStringLiteral("Select the location of your ") + QString::number(kPrevYear) +
                                  QStringLiteral(" Korbela database and click Proceed."),
                              this);
  lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(8.25);
  f.setBold(true);
  lblInstruction->setFont(f);
  lblInstruction->setWordWrap(true);

  folders_ = new QFileSystemModel(this);
  // Only folders, without . and .., fill the tree, and the model is rooted at the file system's
  // root so that any folder can be reached.
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folders_->setRootPath(QDir::rootPath());
  dirFolders = new QTreeView(this);
  dirFolders->setObjectName(QStringLiteral("dirFolders"));
  dirFolders->setModel(folders_);
  // Hides every column after the first (size, type and date), leaving only the folder name.
  for (int c = 1; c < folders_->columnCount(); ++c) dirFolders->hideColumn(c);
  dirFolders->header()->hide();
  dirFolders->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* frame = new QGroupBox(this);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->addWidget(dirFolders);

  filFiles = new QListWidget(this);
  filFiles->setObjectName(QStringLiteral("filFiles"));
  // The file list takes neither focus nor selection, since only the folder decides what Proceed
  // uses.
  filFiles->setFocusPolicy(Qt::NoFocus);
  filFiles->setSelectionMode(QAbstractItemView::NoSelection);

  cmdRollFwd = new QPushButton(QStringLiteral("&Proceed"), this);
  cmdRollFwd->setObjectName(QStringLiteral("cmdRollFwd"));
  cmdRollFwd->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(cmdRollFwd);
  buttons->addWidget(cmdCancel);
  buttons->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(lblInstruction, 1);
  top->addLayout(buttons);
  auto* lists = new QHBoxLayout;
  lists->addWidget(frame, 1);
  lists->addWidget(filFiles, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(lists, 1);

  connect(cmdRollFwd, &QPushButton::clicked, this, [this] { cmdRollFwd_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // Moving through the tree updates folder_ and refreshes the file list; an invalid index is
  // ignored.
  connect(dirFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    if (!i.isValid()) return;
    folder_ = folders_->filePath(i);
    ListFiles();
  });
  // Every child built above gets the Enter handling of eventFilter.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  // The size is given in twips and converted with the window's twips per pixel. For example, at 15
  // twips per pixel, 7875 x 3600 becomes 525 x 240 pixels.
  const int width = qRound(7875 / TwipsPerPixelX(this));
  const int height = qRound(3600 / TwipsPerPixelY(this));
  setFixedSize(width, height);
  // Centred on the primary screen's available area; without a screen, the window stays where Qt
  // puts it.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect r = s->availableGeometry();
    move(r.x() + (r.width() - width) / 2, r.y() + (r.height() - height) / 2);
  }
  SetFolder(ProgramDir());
}

void RollFwd::SetFolder(const QString& path) {
  // The path is made absolute and cleaned so that it matches the paths the model uses for its
  // index.
  folder_ = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QModelIndex i = folders_->index(folder_);
  if (i.isValid()) {
    // Signals are blocked while the tree moves, so the currentChanged handler does not list the
    // files a second time before the ListFiles call below.
    const QSignalBlocker block(dirFolders->selectionModel());
    dirFolders->setCurrentIndex(i);
    dirFolders->expand(i);
    dirFolders->scrollTo(i);
  }
  ListFiles();
}

void RollFwd::ListFiles() {
  filFiles->clear();
  // Hidden files are included and sorted by name without regard to case; a folder that cannot be
  // read gives an empty list.
  filFiles->addItems(QDir(folder_).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase));
}

bool RollFwd::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // The keypad bit is dropped so that keypad Enter counts as Enter; with Ctrl or Alt held, the
    // key goes on to the base filter.
    const Qt::KeyboardModifiers m = k->modifiers() & ~Qt::KeypadModifier;
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(m & (Qt::ControlModifier | Qt::AltModifier))) {
      // Enter moves on as Tab does, except on a button, which it presses.
      if (auto* b = qobject_cast<QPushButton*>(obj)) {
        b->click();
        return true;
      }
      // Returning true keeps the key from the widget, so Enter on another control does not press
      // the default Proceed button.
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(obj, e);
}

void RollFwd::cmdRollFwd_Click() {
  const QString y0 = QString::number(kPrevYear), y1 = QString::number(kCurYear);
  bool closed = false;
  try {
    // 1.
    const QString dir = FolderPath();
    // With kPrevYear 1999, for example, the name looked for is Kbl1999.mdb in the chosen folder.
    QString source = dir + QStringLiteral("/Kbl") + y0 + QStringLiteral(".mdb");
    // A file copied from another system may be named in capitals (KBL1999.MDB).
    for (const QString& name : QDir(dir).entryList(QDir::Files))
      if (name.compare(QFileInfo(source).fileName(), Qt::CaseInsensitive) == 0) source = dir + QLatin1Char('/') + name;
    // 2.
    if (!QFileInfo(source).isFile()) {
      // A missing file stops here, before the warning and before the database is closed.
      MsgBox(QStringLiteral("The selected folder does not contain a ") + y0 + QStringLiteral(" Korbela database file."),
             vbOKOnly, vbExclamation, QString());
      return;
    }
    // 3.
    const int answer = MsgBox(QStringLiteral("Selected folder: ") + QDir::toNativeSeparators(dir) + kCrLf + kCrLf +
                                  QStringLiteral("BRINGING FORWARD ") + y0 + QStringLiteral(" KORBELA DATA ") +
                                  QStringLiteral("WILL DESTROY ANY DATA YOU HAVE ENTERED IN THE ") + y1 +
                                  QStringLiteral(" DATABASE. ARE YOU SURE YOU WANT TO DO THIS?"),
                              vbYesNo, vbQuestion, QStringLiteral("WARNING!!"), vbNo);
    // 4.
    if (answer != vbYes) {
      // Any answer but Yes ends here, with the database still open and nothing changed.
      MsgBox(QStringLiteral("Procedure cancelled"), vbOKOnly, vbInformation, QString());
      return;
    }
    // 5.
    CloseDatabase();
    // Records that the program's database is shut, so the catch below knows to open it again.
    closed = true;
    // 6, 7. Copied beside the year's file, brought forward there and renamed into its place; the file it
    // replaces is kept.
    QString backup;
    // ReplaceYearFile reports its own errors; false means the year's file is as it was, so it is
    // simply reopened.
    if (!ReplaceYearFile(source, &backup)) {
      // Nothing changed: the program goes on with the year's file as it was.
      OpenDatabase();
      return;
    }
    // 8.
    QString done = y0 + QStringLiteral(" data has been brought forward.");
    // backup is empty when there was no year's file to keep, and the message then says nothing
    // about one.
    if (!backup.isEmpty())
      done += kCrLf + kCrLf + QStringLiteral("The ") + y1 + QStringLiteral(" database as it was before is kept as ") +
              QDir::toNativeSeparators(backup) + QStringLiteral(".");
    MsgBox(done, vbOKOnly, vbInformation, QString());
    // 9.
    OpenDatabase();
    // 10.
    close();
  } catch (const ProgramEnded&) {
    // ProgramEnded passes through without the database being reopened.
    throw;
  } catch (...) {
    ReportError(QStringLiteral("RollFwd.cmdRollFwd_Click"));
    // Reopens only when this click closed the database and it is not open again yet, for example
    // when the success message or the reopening itself threw.
    if (closed && !gDatabase) OpenDatabase();
  }
}

void RollFwd::cmdCancel_Click() { close(); }

void ShowRollFwd() {
  try {
    // An open window is brought to the front instead of a second one being made.
    if (SetFocusTo(QStringLiteral("RollFwd"))) return;
    auto* w = new RollFwd(gMainScrn);
    w->show();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuFileRollFwd_Click"));
  }
}

}  // namespace kbl
