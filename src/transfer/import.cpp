/*
 * Shows the Import dialog and runs the DOS import from it. The folder tree drives dirList_Change,
 * which fills the file list and enables each year's detail box only when that year's marker file
 * is in the folder; a typed path only refreshes the file list. Import checks that the folder holds
 * a CO table, then ImportDOS closes the edit windows, asks for confirmation, locks the main window
 * and runs ImportTables with hooks for cancel polling and progress. Afterwards the database is
 * closed and reopened and the dialog closes. One window at a time is kept in Window(), and
 * InstallImport registers the menu opener.
 */
#include "transfer/import.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/status.h"
#include "store/schema.h"
#include "transfer/importdos.h"

namespace kbl {

namespace {

// The one Import window. The QPointer turns null when the dialog deletes itself on close, so
// ImportWindow and the opener then see no window.
QPointer<Import>& Window() {
  static QPointer<Import> w;
  return w;
}

// The names the file list shows: AT_ tables and any four-character .DAT file, such as the year
// markers.
const QStringList kPatterns = {QStringLiteral("AT_*.DBF"), QStringLiteral("????.DAT")};

// The year marker file of the folder ("2000.DAT"), matched without regard to case.
bool HasYearFile(const QString& dir, int year) {
  // The comparison ignores case, so year 2000 also matches "2000.dat" or "2000.Dat".
  const QString wanted = QString::number(year) + QStringLiteral(".DAT");
  for (const QString& f : QDir(dir).entryList(QDir::Files))
    if (f.compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Does nothing when there is no main window.
void EnableMain(bool on) {
  if (gMainScrn) gMainScrn->setEnabled(on);
}

}  // namespace

Import* ImportWindow() { return Window().data(); }

Import::Import(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Import"));
  // Closing deletes the dialog, which is why ImportDOS keeps a QPointer to itself before it
  // touches members.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Import DOS Korbela Data"));

  auto* column = new QVBoxLayout(this);
  auto* detail = new QGroupBox(QStringLiteral("Import Detail Information (kilometres, reimbursements, etc.)"), this);
  auto* grid = new QGridLayout(detail);
  chkImportThisYear = new QCheckBox(detail);
  chkImportThisYear->setObjectName(QStringLiteral("chkImportThisYear"));
  optImport[0] = new QRadioButton(detail);
  optImport[1] = new QRadioButton(detail);
  optImport[0]->setObjectName(QStringLiteral("optImport0"));
  optImport[1]->setObjectName(QStringLiteral("optImport1"));
  chkImportNextYear = new QCheckBox(detail);
  chkImportNextYear->setObjectName(QStringLiteral("chkImportNextYear"));
  lblImportNextYear = new QLabel(detail);
  grid->addWidget(chkImportThisYear, 0, 0, 1, 2);
  grid->addWidget(optImport[0], 1, 1);
  grid->addWidget(optImport[1], 2, 1);
  grid->addWidget(chkImportNextYear, 3, 0, 1, 2);
  grid->addWidget(lblImportNextYear, 4, 1);
  grid->setColumnMinimumWidth(0, 16);
  column->addWidget(detail);

  auto* lower = new QHBoxLayout;
  auto* files = new QVBoxLayout;
  files->addWidget(new QLabel(QStringLiteral("These DOS Korbela files will be imported:"), this));
  filList = new QListWidget(this);
  filList->setObjectName(QStringLiteral("filList"));
  filList->setEnabled(false);
  files->addWidget(filList);
  lower->addLayout(files, 1);

  auto* source = new QGroupBox(QStringLiteral("Select Source Directory for Import"), this);
  auto* sourceColumn = new QVBoxLayout(source);
  txtDirectory = new QLineEdit(source);
  txtDirectory->setObjectName(QStringLiteral("txtDirectory"));
  dirModel_ = new QFileSystemModel(this);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  dirModel_->setRootPath(QDir::rootPath());
  dirList = new QTreeView(source);
  dirList->setObjectName(QStringLiteral("dirList"));
  dirList->setModel(dirModel_);
  // Only the name column stays; size, type and date are hidden.
  for (int c = 1; c < dirModel_->columnCount(); ++c) dirList->hideColumn(c);
  dirList->header()->hide();
  sourceColumn->addWidget(txtDirectory);
  sourceColumn->addWidget(dirList, 1);
  lower->addWidget(source, 1);
  column->addLayout(lower, 1);

  auto* buttons = new QHBoxLayout;
  cmdImport = new QPushButton(QStringLiteral("&Import"), this);
  cmdImport->setObjectName(QStringLiteral("cmdImport"));
  cmdCancel = new QPushButton(QStringLiteral("&Cancel Import"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  // With no default button, Enter is not taken by the dialog; eventFilter decides what Enter does.
  for (QPushButton* b : {cmdImport, cmdCancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  buttons->addStretch();
  buttons->addWidget(cmdImport);
  buttons->addWidget(cmdCancel);
  column->addLayout(buttons);

  connect(chkImportThisYear, &QCheckBox::clicked, this, [this] { chkImportThisYear_Click(); });
  connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImport_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(dirList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& i) { dirList_Change(dirModel_->filePath(i)); });
  // The model reads folders in the background, so the current index is set again each time a
  // folder on the way to the pending path loads. For example, with /h/a/KORBE pending, loading
  // /h/a matches "/h/a/" and selects again, and the path stays pending until /h/a/KORBE itself
  // loads. The added '/' keeps "/h/KOR" from matching "/h/KORBE".
  connect(dirModel_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    if (pendingTreePath_.isEmpty() || !(pendingTreePath_ + '/').startsWith(QDir::cleanPath(loaded) + '/')) return;
    const QString path = pendingTreePath_;
    if (QDir::cleanPath(loaded) == path) pendingTreePath_.clear();
    const QModelIndex i = dirModel_->index(path);
    dirList->setCurrentIndex(i);
    dirList->scrollTo(i, QAbstractItemView::PositionAtCenter);
  });
  txtDirectory->installEventFilter(this);
  // Every child widget gets the filter, so Enter handling reaches every field and button.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  Form_Load();
}

void Import::Form_Load() {
  try {
    const QString y0 = QString::number(kPrevYear), y1 = QString::number(kCurYear), y2 = QString::number(kPlanYear);
    chkImportThisYear->setText(QStringLiteral("Import ") + y1 + QStringLiteral(" details"));
    optImport[0]->setText(QStringLiteral("Import 'real' data (entered using ") + y1 + QStringLiteral(" Korbela program)"));
    optImport[1]->setText(QStringLiteral("Import 'planning' data (entered using ") + y0 +
                          QStringLiteral(" Korbela program)"));
    chkImportNextYear->setText(QStringLiteral("Import ") + y2 + QStringLiteral(" details"));
    lblImportNextYear->setText(QStringLiteral("(Planning data entered using ") + y1 + QStringLiteral(" Korbela program)"));
    chkImportThisYear->setChecked(false);
    chkImportNextYear->setChecked(false);
    optImport[0]->setChecked(true);
    // The two options stay disabled until chkImportThisYear is checked.
    optImport[0]->setEnabled(false);
    optImport[1]->setEnabled(false);

    // The program folder's KORBE when there is one (where the DOS edition used to live), else home.
    QString start = QDir(ProgramDir()).filePath(QStringLiteral("KORBE"));
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    txtDirectory->setText(QDir::toNativeSeparators(start));
    // The list and boxes are filled at once; the tree selection follows once the model has loaded,
    // and it calls dirList_Change again through currentChanged.
    dirList_Change(start);
    ShowInTree(start);

    // The window is at least 620 by 380 and cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(620, 380)));
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  } catch (...) {
    ReportError(QStringLiteral("Import.Form_Load"));
  }
}

void Import::ShowInTree(const QString& path) {
  pendingTreePath_ = QDir::cleanPath(path);
  const QModelIndex i = dirModel_->index(pendingTreePath_);
  dirList->setCurrentIndex(i);
  dirList->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void Import::ShowFiles(const QString& path) {
  filList->clear();
  QDir dir(path);
  dir.setNameFilters(kPatterns);
  dir.setFilter(QDir::Files);  // without QDir::CaseSensitive: AT_co.dbf matches as well
  filList->addItems(dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void Import::dirList_Change(const QString& path) {
  try {
    // An invalid tree index gives an empty path, which leaves everything as it was.
    if (path.isEmpty()) return;
    ShowFiles(path);
    txtDirectory->setText(QDir::toNativeSeparators(path));
    const bool thisYear = HasYearFile(path, kCurYear);
    chkImportThisYear->setEnabled(thisYear);
    if (!thisYear) chkImportThisYear->setChecked(false);
    const bool nextYear = HasYearFile(path, kPlanYear);
    chkImportNextYear->setEnabled(nextYear);
    lblImportNextYear->setEnabled(nextYear);
    if (!nextYear) chkImportNextYear->setChecked(false);
    // Brings the option buttons into line, since the check box may just have been unchecked or
    // disabled.
    chkImportThisYear_Click();
  } catch (...) {
    ReportError(QStringLiteral("Import.dirList_Change"));
  }
}

bool Import::txtDirectory_LostFocus() {
  try {
    const QString path = QDir::fromNativeSeparators(txtDirectory->text().trimmed());
    if (path.isEmpty()) return true;
    if (!QFileInfo(path).isDir()) {
      MsgBox(QStringLiteral("Path not found. Re-enter."), vbOKOnly, vbExclamation, QStringLiteral("Directory Path Error"));
      txtDirectory->setFocus();
      txtDirectory->selectAll();
      return false;
    }
    // Only the file list follows the typed path; the tree and the detail boxes follow the tree.
    ShowFiles(path);
  } catch (...) {
    ReportError(QStringLiteral("Import.txtDirectory_LostFocus"));
  }
  return true;
}

void Import::chkImportThisYear_Click() {
  const bool on = chkImportThisYear->isChecked();
  optImport[0]->setEnabled(on);
  optImport[1]->setEnabled(on);
}

void Import::cmdImport_Click() {
  try {
    QString dir = QDir::fromNativeSeparators(txtDirectory->text().trimmed());
    if (dir.isEmpty()) {
      MsgBox(QStringLiteral("You must select or enter a directory name."), vbOKOnly, vbExclamation,
             QStringLiteral("Invalid Entry"));
      return;
    }
    while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
    txtDirectory->setText(QDir::toNativeSeparators(dir));
    // An empty name from DosTableFile for the CO table stops the import before sourceDirectory is
    // set.
    if (DosTableFile(dir, QStringLiteral("CO")).isEmpty()) {
      MsgBox(QStringLiteral("The selected directory does not contain Korbela data."), vbOKOnly, vbExclamation,
             QString());
      return;
    }
    sourceDirectory = dir;
    ImportDOS();
  } catch (...) {
    ReportError(QStringLiteral("Import.cmdImport_Click"));
  }
}

void Import::cmdCancel_Click() {
  // While an import runs, Cancel Import, Esc and the close button all do nothing, because reject
  // also comes here.
  if (running_) return;
  sourceDirectory.clear();
  close();
}

void Import::reject() { cmdCancel_Click(); }

void Import::ImportDOS() {
  // Message boxes and processEvents can let the dialog be closed and deleted while this runs; self
  // is checked before members are touched at the end.
  QPointer<Import> self(this);
  bool reopen = false;
  try {
    // 1. The edit windows go first, each with its own save prompt.
    for (const char* name : {"Vehicle", "Employee", "Company"})
      if (QWidget* w = FindLoaded(QString::fromLatin1(name))) w->close();
    // A window whose save prompt was cancelled is still loaded. Returning here leaves the database
    // open as it was and skips the reopen below.
    for (const char* name : {"Vehicle", "Employee", "Company"})
      if (IsLoaded(QString::fromLatin1(name))) return;

    // 2.
    cancelMark = false;
    // A false answer from the confirmation sets the cancel mark and goes straight to the final
    // message.
    if (!ConfirmNo(QStringLiteral("Import all DOS Korbela data from ") + QDir::toNativeSeparators(sourceDirectory).toUpper() +
                       QStringLiteral(" into the current database?"),
                   QStringLiteral("Import"))) {
      cancelMark = true;
    } else {
      // 3.
      running_ = true;
      // Records that the cursor and the Status box were set, so the cleanup after an exception
      // undoes them.
      reopen = true;
      EnableMain(false);
      setEnabled(false);
      QApplication::setOverrideCursor(Qt::WaitCursor);
      StatusBox(true, QStringLiteral("Importing DOS Korbela data"), true, QStringLiteral("Import"), true);

      // 4 to 6.
      ImportChoices choices;
      choices.directory = sourceDirectory;
      choices.thisYear = chkImportThisYear->isChecked();
      choices.nextYear = chkImportNextYear->isChecked();
      choices.realData = optImport[0]->isChecked();
      ImportHooks hooks;
      int polls = 0;
      // Events are handled only on every 20th poll (20, 40, ...), so the Status box's Cancel can
      // be seen without a full event pass per record. An "X" mark is cleared once it is read, and
      // cancelMark then stays set.
      hooks.CancelMarked = [&] {
        // The Status box's Cancel is read between records.
        if (++polls % 20 == 0) QCoreApplication::processEvents();
        if (StatusCancelMark() == QLatin1String("X")) {
          SetStatusCancelMark(QString());
          cancelMark = true;
        }
        return cancelMark;
      };
      hooks.SetCancelMark = [&](bool on) { cancelMark = on; };
      hooks.Progress = [](int k, int n) {
        if (Status* s = StatusForm()) s->lblMessage->setText(QStringLiteral("Importing company %1 of %2").arg(k).arg(n));
        // The gauge shows the companies already done: company 1 of 4 shows 0%, company 4 of 4
        // shows 75%.
        StatusGauge(n > 0 ? (k - 1) * 100 / n : 0);
      };
      // Questions asked while the Status box is up must be answered first.
      ImportTables(choices, hooks);
      StatusBox(false);
      QApplication::restoreOverrideCursor();
    }

    // 7.
    MsgBox(cancelMark ? QStringLiteral("Import cancelled") : QStringLiteral("Import complete."), vbOKOnly,
           vbInformation, QStringLiteral("Import"));
  } catch (...) {
    ReportError(QStringLiteral("Import.ImportDOS"));
  }
  // 8. Whatever happened: the year's file is opened again and the window closes.
  if (reopen) {
    StatusBox(false);
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  EnableMain(true);
  // Every path through the confirmation ends here, cancel included, so the database is reopened
  // even when nothing was imported.
  CloseDatabase();
  OpenDatabase();
  // Skipped when the dialog was deleted during the import.
  if (self) {
    self->running_ = false;
    self->setEnabled(true);
    self->sourceDirectory.clear();
    self->close();
  }
}

bool Import::eventFilter(QObject* obj, QEvent* e) {
  // A focus loss while the mouse is over Cancel Import skips the path check, so an invalid path
  // does not hold up cancelling.
  if (e->type() == QEvent::FocusOut && obj == txtDirectory) {
    // A click on Cancel Import may leave a bad path without a word.
    if (!(cmdCancel->underMouse())) txtDirectory_LostFocus();
  } else if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter without Ctrl or Alt clicks a focused button; on any other widget it moves the focus
    // on, and either way the key goes no further.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      if (auto* b = qobject_cast<QPushButton*>(obj)) {
        b->click();
        return true;
      }
      // Enter moves on as Tab does.
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(obj, e);
}

void InstallImport() {
  if (!gMainScrn) return;
  gMainScrn->SetImportWindow([] {
    // A second open raises the existing window instead of making another.
    if (Import* w = Window()) {
      w->show();
      w->raise();
      w->activateWindow();
      return;
    }
    Window() = new Import(gMainScrn);
    Window()->show();
  });
}

}  // namespace kbl
