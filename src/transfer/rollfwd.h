#pragma once
// The bring-forward window: the user picks the folder that holds last year's file and brings it in as
// the year's file.
#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace kbl {

class RollFwd : public QDialog {
  Q_OBJECT
 public:
  explicit RollFwd(QWidget* parent = nullptr);

  QLabel* lblInstruction;
  // The folder list: a tree of the file system's folders, starting at the program folder.
  QTreeView* dirFolders;
  // The chosen folder's files, for information only.
  QListWidget* filFiles;
  QPushButton* cmdRollFwd;  // "&Proceed"
  QPushButton* cmdCancel;

  // The folder list's path.
  QString FolderPath() const { return folder_; }
  // Moves the folder list to a folder and lists its files.
  void SetFolder(const QString& path);

  void cmdRollFwd_Click();
  void cmdCancel_Click();

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void ListFiles();
  QFileSystemModel* folders_;
  QString folder_;
};

// Opens the window, or brings it to the front when it is open.
void ShowRollFwd();

}  // namespace kbl
