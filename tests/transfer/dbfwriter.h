/*
 * Builds a dBASE III table in memory: a 32-byte header, a 32-byte descriptor per field, a 0x0D
 * terminator, then fixed-width records each led by a deleted mark, and a closing 0x1A byte.
 * WriteDbf saves the same bytes to a file. Tests pass MakeDbf's bytes straight to
 * DbfTable::FromBytes, or change single bytes of them to make damaged tables.
 */
#pragma once
// Writes small dBASE III tables for the import tests: fields, records (raw bytes in the table's code page),
// deleted marks and the language-driver byte.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

namespace kbl::test {

// Only the first 10 bytes of name are written into the descriptor. size and decimals each take one
// byte of it.
struct DbfField {
  const char* name;
  char type;  // 'C', 'N', 'D', 'L'
  int size;
  int decimals = 0;
};

struct DbfRecord {
  std::vector<QByteArray> values;  // one per field; padded to the field's width
  // A deleted record is written with '*' instead of a blank as its first byte.
  bool deleted = false;
};

// recordLength counts one byte for the deleted mark plus each field's width. headerLength is 32,
// plus 32 per field, plus the terminator: two fields give 97. Each value is cut to its width and
// padded with blanks, on the left for 'N' fields (right-aligned) and on the right for the others.
// A record with fewer values than fields gets blank fields.
inline QByteArray MakeDbf(const std::vector<DbfField>& fields, const std::vector<DbfRecord>& records,
                          unsigned char driver = 0) {
  int recordLength = 1;
  for (const DbfField& f : fields) recordLength += f.size;
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  QByteArray b(32, '\0');
  // The version byte the reader checks to accept a dBASE III table.
  b[0] = 0x03;
  b[1] = 100;  // 2000
  b[2] = 12;
  b[3] = 31;
  const uint32_t n = static_cast<uint32_t>(records.size());
  // The record count is stored little-endian in bytes 4 to 7, as are the two 16-bit lengths that
  // follow.
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  b[8] = static_cast<char>(headerLength & 0xFF);
  b[9] = static_cast<char>(headerLength >> 8);
  b[10] = static_cast<char>(recordLength & 0xFF);
  b[11] = static_cast<char>(recordLength >> 8);
  // Byte 29 carries the language driver the reader uses to choose a code page.
  b[29] = static_cast<char>(driver);
  for (const DbfField& f : fields) {
    QByteArray d(32, '\0');
    const QByteArray name(f.name);
    for (int i = 0; i < name.size() && i < 10; ++i) d[i] = name[i];
    d[11] = f.type;
    d[16] = static_cast<char>(f.size);
    d[17] = static_cast<char>(f.decimals);
    b += d;
  }
  b += '\x0D';
  for (const DbfRecord& r : records) {
    b += r.deleted ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      QByteArray v = i < r.values.size() ? r.values[i] : QByteArray();
      v.truncate(fields[i].size);
      const QByteArray pad(fields[i].size - v.size(), ' ');
      b += (fields[i].type == 'N' ? pad + v : v + pad);
    }
  }
  b += '\x1A';
  return b;
}

inline void WriteDbf(const QString& path, const std::vector<DbfField>& fields, const std::vector<DbfRecord>& records,
                     unsigned char driver = 0) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(MakeDbf(fields, records, driver));
}

}  // namespace kbl::test
