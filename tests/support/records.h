#pragma once
// Records for tests, added through the engine as the windows add them: a table's fields as name/value
// pairs.
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "store/schema.h"

namespace kbl::test {

using Values = std::vector<std::pair<QString, QVariant>>;

// Adds a record to the table of gDatabase and returns its key field's value.
inline long Put(const QString& table, const QString& key, const Values& values) {
  RecordsetPtr rs = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM ") + table, dbOpenDynaset);
  rs->AddNew();
  for (const auto& [field, value] : values) rs->SetValue(field, value);
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  return rs->Value(key).toLongLong();
}

// The values with more appended (a later value for the same field wins).
inline Values With(Values v, const Values& more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

}  // namespace kbl::test
