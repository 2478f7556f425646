// Our own dBASE III reader: the file is checked against its header before any record is read, texts keep
// their leading blanks (only trailing ones are trimmed), and tables can be read from memory.
#include "transfer/dbftable.h"

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

#include "shell/errors.h"

namespace kbl {

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;

unsigned U8(const QByteArray& b, int at) { return static_cast<unsigned char>(b[at]); }
unsigned U16(const QByteArray& b, int at) { return U8(b, at) | (U8(b, at + 1) << 8); }
uint32_t U32(const QByteArray& b, int at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }

[[noreturn]] void NotATable(const QString& name, const QString& why) {
  throw DbError(3274, name + QStringLiteral(" is not a dBASE III table Korbela can read: ") + why + '.');
}

QVariant NumberOf(const QByteArray& raw) {
  const QByteArray t = raw.trimmed();
  if (t.isEmpty()) return QVariant();
  // Digits, one point, a sign: nothing else (no locale, no hex, no exponent of a stray "e").
  std::string s = t.toStdString();
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return QVariant();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE) return QVariant();
  return v;
}

QVariant LogicalOf(const QByteArray& raw) {
  const QByteArray t = raw.trimmed();
  if (t.isEmpty()) return QVariant();
  switch (t[0]) {
    case 'T': case 't': case 'Y': case 'y': return true;
    case 'F': case 'f': case 'N': case 'n': return false;
    default: return QVariant();
  }
}

}  // namespace

QString CodePageOfDriver(unsigned char driver) {
  switch (driver) {
    case 0x01: return QStringLiteral("CP437");
    case 0x6C: return QStringLiteral("CP863");
    case 0x03:
    case 0x57: return QStringLiteral("CP1252");
    default: return QStringLiteral("CP850");
  }
}

QString DecodeDosText(const QByteArray& bytes, const QString& codePage) {
  if (bytes.isEmpty()) return QString();
  iconv_t cd = iconv_open("UTF-8", codePage.toLatin1().constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
  QByteArray in = bytes, out(bytes.size() * 4 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      if (errno != EILSEQ && errno != EINVAL) break;
      // A byte the code page leaves undefined becomes the replacement character.
      ++ip;
      --il;
      static const char kReplacement[] = "\xEF\xBF\xBD";
      if (ol < 3) break;
      std::memcpy(op, kReplacement, 3);
      op += 3;
      ol -= 3;
    }
  }
  iconv_close(cd);
  return QString::fromUtf8(out.constData(), static_cast<int>(op - out.constData()));
}

DbfTable DbfTable::Read(const QString& path) {
  QFile f(path);
  const QString name = QFileInfo(path).fileName();
  if (!f.open(QIODevice::ReadOnly)) throw DbError(3044, QStringLiteral("Could not read ") + path + '.');
  return FromBytes(f.readAll(), name);
}

DbfTable DbfTable::FromBytes(const QByteArray& b, const QString& name) {
  DbfTable t;
  t.name_ = name;
  if (b.size() < kHeaderSize + 1) NotATable(name, QStringLiteral("the file is too short for a header"));
  const unsigned version = U8(b, 0) & 0x07;
  if (version != 0x03) NotATable(name, QStringLiteral("the first byte does not mark dBASE III"));
  const uint32_t count = U32(b, 4);
  const int headerLength = static_cast<int>(U16(b, 8));
  const int recordLength = static_cast<int>(U16(b, 10));
  t.codePage_ = CodePageOfDriver(static_cast<unsigned char>(U8(b, 29)));
  if (headerLength < kHeaderSize + 1 || headerLength > b.size())
    NotATable(name, QStringLiteral("the header length is wrong"));

  // Field descriptors up to the 0x0D terminator, all inside the header.
  std::vector<int> offsets, sizes;
  int offset = 1;  // after the deletion flag
  int at = kHeaderSize;
  while (true) {
    if (at >= headerLength) NotATable(name, QStringLiteral("the field list has no end"));
    if (U8(b, at) == 0x0D) break;
    if (at + kDescriptorSize > headerLength) NotATable(name, QStringLiteral("a field description is cut off"));
    QByteArray fieldName = b.mid(at, 11);
    const int nul = fieldName.indexOf('\0');
    if (nul >= 0) fieldName.truncate(nul);
    const QString field = QString::fromLatin1(fieldName).trimmed();
    const int size = static_cast<int>(U8(b, at + 16));
    if (field.isEmpty() || size == 0) NotATable(name, QStringLiteral("a field has no name or no width"));
    t.index_.insert(field.toLower(), static_cast<int>(t.fields_.size()));
    t.fields_ << field;
    t.types_.push_back(static_cast<char>(std::toupper(U8(b, at + 11))));
    offsets.push_back(offset);
    sizes.push_back(size);
    offset += size;
    at += kDescriptorSize;
  }
  if (t.fields_.isEmpty()) NotATable(name, QStringLiteral("it has no fields"));
  if (recordLength < offset) NotATable(name, QStringLiteral("the record length is shorter than its fields"));
  const qint64 room = (static_cast<qint64>(b.size()) - headerLength) / recordLength;
  if (room < count)
    NotATable(name, QStringLiteral("its header counts %1 records but the file holds %2").arg(count).arg(room));

  for (uint32_t r = 0; r < count; ++r) {
    const qint64 start = headerLength + static_cast<qint64>(r) * recordLength;
    if (b[start] == '*') continue;  // deleted
    std::vector<QVariant> row;
    row.reserve(t.fields_.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      const QByteArray raw = b.mid(start + offsets[i], sizes[i]);
      switch (t.types_[i]) {
        case 'N':
        case 'F': row.push_back(NumberOf(raw)); break;
        case 'L': row.push_back(LogicalOf(raw)); break;
        case 'D': {
          const QByteArray d = raw.trimmed();
          row.push_back(d.isEmpty() ? QVariant() : QVariant(QString::fromLatin1(d)));
          break;
        }
        default: {
          QByteArray text = raw;
          const int nul = text.indexOf('\0');
          if (nul >= 0) text.truncate(nul);
          int end = text.size();
          while (end > 0 && text[end - 1] == ' ') --end;
          text.truncate(end);
          row.push_back(DecodeDosText(text, t.codePage_));
        }
      }
    }
    t.rows_.push_back(std::move(row));
  }
  return t;
}

int DbfTable::FieldIndex(const QString& name) const { return index_.value(name.toLower(), -1); }

char DbfTable::FieldType(int field) const {
  return field >= 0 && field < static_cast<int>(types_.size()) ? types_[field] : 0;
}

QVariant DbfTable::Value(int record, int field) const {
  if (field < 0 || field >= fields_.size())
    throw DbError(3265, QStringLiteral("Item not found in this collection."));
  return rows_.at(record).at(field);
}

QVariant DbfTable::Value(int record, const QString& field) const {
  const int i = FieldIndex(field);
  if (i < 0) throw DbError(3265, QStringLiteral("Item not found in this collection."));
  return rows_.at(record).at(i);
}

}  // namespace kbl
