#pragma once
// The SQL dialect the program writes, turned into SQLite's.
#include <QString>

namespace kbl {

// DELETE * FROM -> DELETE FROM; True/False -> -1/0; = Null / <> Null -> IS [NOT] NULL;
// "text" literals -> 'text' (compared without regard to case); [name] -> "name"; #date# -> its day number. Literals are left alone.
QString TranslateJetSql(const QString& sql);

}  // namespace kbl
