#pragma once
// The help viewer: shows the program's HTML help file with a list of its topics and a keyword search
// over the file's index.
#include <QList>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace kbl {

class HelpView : public QWidget {
  Q_OBJECT
 public:
  explicit HelpView(QWidget* parent = nullptr);

  // Loads the help file; throws DbError when it cannot be read or holds no topics.
  void LoadFile(const QString& file);
  void ShowContents();
  void ShowSearch(const QString& keyword);
  // Shows the topic of the selected keyword (the first one listed when none is selected).
  void DisplayKeyword();

  struct Entry {
    QString text;    // the topic title or the keyword
    QString anchor;  // the topic's anchor in the file
    int level = 0;   // contents only: 0 for a topic, 1 for a sub-topic
  };
  const QList<Entry>& Topics() const { return topics_; }
  const QList<Entry>& Keywords() const { return keywords_; }
  QString File() const { return file_; }

  QTabWidget* tabs;
  QListWidget* lstContents;
  QLineEdit* txtKeyword;
  QListWidget* lstKeywords;
  QPushButton* cmdDisplay;
  QTextBrowser* browser;

 private:
  void FilterKeywords();
  void GoTo(const QString& anchor);

  QString file_;
  QList<Entry> topics_;
  QList<Entry> keywords_;
};

// The open help viewer, or a new one, showing the file's contents page. Throws DbError on a viewer failure.
HelpView* HelpContents(const QString& file);
// The same, on the keyword search with the given keyword typed in.
HelpView* HelpSearch(const QString& file, const QString& keyword);

}  // namespace kbl
