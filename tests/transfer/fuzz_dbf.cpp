// libFuzzer target: any bytes as a DOS table, every value through the import's conversions.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "shell/errors.h"
#include "shell/functions.h"
#include "transfer/dbftable.h"
#include "transfer/importdos.h"

// Reads arbitrary bytes as a table named AT_CAR.DBF and passes every value of every record through
// each of the import's conversions. A DbError from reading or from a conversion is caught and
// ignored, so only other exceptions, crashes and sanitizer reports count as findings. The function
// returns 0 as libFuzzer requires.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kbl;
  try {
    const DbfTable t = DbfTable::FromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                                           QStringLiteral("AT_CAR.DBF"));
    for (int r = 0; r < t.RecordCount(); ++r) {
      for (int f = 0; f < t.FieldNames().size(); ++f) {
        const QVariant v = t.Value(r, f);
        ConvertProv(v);
        YMD2Date(v);
        CCurX(v);
        CLngX(v);
        CIntX(v);
        CStrX(v);
      }
    }
  } catch (const DbError&) {
  }
  return 0;
}
