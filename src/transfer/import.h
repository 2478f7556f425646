#pragma once
// The Import window: picks the folder of the DOS edition's tables and the details to bring, then runs the
// import into the open year's file and reopens it.
#include <QDialog>
#include <QString>

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace kbl {

class Import : public QDialog {
  Q_OBJECT
 public:
  explicit Import(QWidget* parent = nullptr);

  QCheckBox* chkImportThisYear;
  QRadioButton* optImport[2];
  QCheckBox* chkImportNextYear;
  QLabel* lblImportNextYear;
  QListWidget* filList;  // the chosen folder's DOS files, for information
  QLineEdit* txtDirectory;
  QTreeView* dirList;
  QPushButton* cmdImport;
  QPushButton* cmdCancel;

  // The import cancel mark (kept on the Cancel Import button in the original): set by No to the first
  // question, by a stop after an error, and by the Status box's Cancel while the import runs.
  bool cancelMark = false;
  // The folder the import reads, from Import until the window closes.
  QString sourceDirectory;

  void Form_Load();
  void dirList_Change(const QString& path);
  // False when the typed path does not exist (the focus goes back to the field).
  bool txtDirectory_LostFocus();
  void chkImportThisYear_Click();
  void cmdImport_Click();
  void cmdCancel_Click();
  void ImportDOS();

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;
  void reject() override;

 private:
  void ShowFiles(const QString& path);
  // Shows path in the tree once the model has read the folders down to it (it reads them in the background).
  void ShowInTree(const QString& path);
  QFileSystemModel* dirModel_;
  QString pendingTreePath_;
  bool running_ = false;
};

// The File menu's import item opens the window (after the main window's notice).
void InstallImport();
// The open Import window, if any.
Import* ImportWindow();

}  // namespace kbl
