#pragma once
// A dBASE III table of the DOS edition, read whole into memory: its fields, and the values of the records
// that are not marked deleted, texts decoded by the file's language-driver byte into Unicode. The file
// is checked when it is read; each value is made from its bytes when it is asked for.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kbl {

class DosByteDecoder;

class DbfTable {
 public:
  // Reads the table file. A file that is not a dBASE III table, or whose header promises more than the
  // file holds, throws DbError 3274 with a message naming the file and what is wrong; a file that cannot
  // be opened throws 3044.
  static DbfTable Read(const QString& path);
  // The same from the bytes of a table (the file name only names it in messages).
  static DbfTable FromBytes(const QByteArray& bytes, const QString& name);

  QString Name() const { return name_; }
  int RecordCount() const { return static_cast<int>(records_.size()); }
  QStringList FieldNames() const { return fields_; }
  // Field position by name, case ignored; -1 when the table has no such field.
  int FieldIndex(const QString& name) const;
  // The field's type letter ('C', 'N', 'D', 'L', ...); 0 when out of range.
  char FieldType(int field) const;

  // A record's value: text fields as trimmed text, numbers as double, logical fields as bool, dates as
  // "YYYYMMDD" text; Null for an empty number, date or logical. Throws DbError 3265 for a field the table
  // does not have (the import then leaves that value out).
  QVariant Value(int record, const QString& field) const;
  QVariant Value(int record, int field) const;
  // Value of a number field ('N', 'F') as its double, nullopt for Null; of a text field (any type but
  // 'N', 'F', 'L' and 'D') as its text. The field must be one of the table's.
  std::optional<double> Number(int record, int field) const;
  QString Text(int record, int field) const;

  // The text codec the table's language-driver byte names ("CP850" when it names none).
  QString CodePage() const { return codePage_; }

 private:
  QString name_, codePage_;
  QStringList fields_;
  QHash<QString, int> index_;  // lower-case name -> position
  std::vector<char> types_;
  // The table's bytes as read, and where each record that is not deleted starts in them.
  QByteArray bytes_;
  std::vector<qint64> records_;
  std::vector<int> offsets_, sizes_;  // each field's place in a record
  const DosByteDecoder* decoder_ = nullptr;  // the code page's, kept for the program's life
  QVariant Cell(int record, int field) const;
  const char* Raw(int record, int field) const;
  QString TextAt(const char* raw, int field) const;
  // The last texts made of each field's bytes: codes, years and flags repeat from record to record
  // and share one text. (A table is read from one thread at a time.)
  struct Recent {
    qint64 at = -1;  // where the bytes start in bytes_
    int size = -1;
    QString text;
  };
  static constexpr int kRecent = 2;
  mutable std::vector<Recent> recent_;  // kRecent a field
  mutable std::vector<int> nextRecent_;
};

// Decodes DOS text of the given code page ("CP437", "CP850", "CP863", "CP1252") into Unicode.
QString DecodeDosText(const QByteArray& bytes, const QString& codePage);
// The code page of a dBASE language-driver byte: 0x01 437, 0x02 850, 0x6C 863, 0x03 and 0x57 1252;
// 850 for 0 and any other byte.
QString CodePageOfDriver(unsigned char driver);

}  // namespace kbl
