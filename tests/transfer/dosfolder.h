#pragma once
// A folder of the DOS edition's six tables, written by the tests with the DOS field layout.
#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

#include "transfer/dbfwriter.h"

namespace kbl::test {

// Holds the records of one folder's six tables. A test fills the vectors, then Write creates the
// folder and writes each table as AT_<name>.DBF with the layout from Fields and the shared driver
// byte. Touch creates marker files such as 2000.DAT, whose presence the Import window checks.
struct DosFolder {
  QString dir;
  unsigned char driver = 0x02;  // code page 850
  // One vector per table, in the order Write writes them. The values of each record follow the
  // field order Fields gives for that table.
  std::vector<DbfRecord> co, cm, emp, pl, car, an;

  // Any name other than the five tested returns the AN layout.
  static std::vector<DbfField> Fields(const QString& table) {
    if (table == "CO")
      return {{"CO_NO", 'N', 5},    {"CO_FILE", 'C', 15}, {"CO_NAME", 'C', 40}, {"CO_CONT", 'C', 40},
              {"CO_ADR1", 'C', 30}, {"CO_ADR2", 'C', 30}, {"CO_VIL", 'C', 30},  {"CO_PROV", 'C', 1},
              {"CO_CP", 'C', 10},   {"CO_CONC", 'C', 1},  {"CO_PAIE", 'N', 3}};
    if (table == "CM") return {{"CM_NO", 'N', 5}, {"CM_YEAR", 'C', 4}, {"CM_COST", 'N', 12, 2}};
    if (table == "EMP")
      return {{"EMP_NO", 'N', 6},   {"EMP_C_NO", 'N', 5}, {"EMP_NAME", 'C', 30}, {"EMP_FILE", 'C', 15},
              {"EMP_PROV", 'C', 1}, {"EMP_VEND", 'C', 1}, {"EMP_PAIE", 'N', 3}};
    if (table == "PL")
      return {{"PL_E_NO", 'N', 6}, {"PL_YEAR", 'C', 4}, {"PL_DATE", 'N', 3}, {"PL_INCL", 'N', 12, 2},
              {"PL_INCLP", 'N', 12, 2}};
    if (table == "CAR")
      return {{"CAR_NO", 'N', 6},   {"CAR_E_NO", 'N', 6},    {"CAR_DESC", 'C', 40}, {"CAR_SN", 'C', 20},
              {"CAR_DT_A", 'C', 6}, {"CAR_DT_R", 'C', 6},    {"CAR_STA", 'C', 1},   {"CAR_COST", 'N', 12, 2},
              {"CAR_TLOC", 'C', 1}, {"CAR_TVP", 'N', 10, 2}, {"CAR_GST", 'N', 10, 2}};
    return {{"AN_E_NO", 'N', 6}, {"AN_C_NO", 'N', 6}, {"AN_YEAR", 'C', 4},    {"AN_TYPE", 'C', 1},  {"AN_D_AV", 'N', 3},
            {"AN_KMT", 'N', 7},  {"AN_KMP", 'N', 7},  {"AN_R_D", 'N', 10, 2}, {"AN_R_F", 'N', 10, 2}, {"AN_R_FR", 'N', 10, 2}};
  }

  // An empty vector still produces a table with a header and no records.
  void Write() const {
    QDir().mkpath(dir);
    const std::pair<const char*, const std::vector<DbfRecord>*> tables[] = {
        {"CO", &co}, {"CM", &cm}, {"EMP", &emp}, {"PL", &pl}, {"CAR", &car}, {"AN", &an}};
    for (const auto& [name, rows] : tables)
      WriteDbf(QDir(dir).filePath(QStringLiteral("AT_") + name + QStringLiteral(".DBF")), Fields(name), *rows, driver);
  }

  // Opening for writing creates an empty file; only its existence matters to the tests that use
  // it.
  void Touch(const QString& name) const {
    QFile f(QDir(dir).filePath(name));
    f.open(QIODevice::WriteOnly);
  }
};

}  // namespace kbl::test
