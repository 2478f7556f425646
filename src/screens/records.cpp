/*
 * Maps each edit level to its shared record set and reads its count, current position and stored
 * name. A null or closed set gives a count of 0 and a position of -1.
 */
#include "screens/records.h"

namespace kbl {

RecordsetPtr LevelRecords(EditLevel level) {
  switch (level) {
    case EditLevel::Company: return rsCompany;
    case EditLevel::Employee: return rsEmployee;
    // Any level other than Company and Employee gets rsVehicle.
    default: return rsVehicle;
  }
}

long LevelCount(EditLevel level) {
  RecordsetPtr rs = LevelRecords(level);
  return rs && rs->IsOpen() ? rs->RecordCount() : 0;
}

long LevelPosition(EditLevel level) {
  RecordsetPtr rs = LevelRecords(level);
  return rs && rs->IsOpen() ? rs->AbsolutePosition() : -1;
}

QVariant StoredName(EditLevel level) {
  // The table is indexed by the level's integer value, so its order follows EditLevel's.
  static const char* const kFields[] = {"Name1", "Name", "Description"};
  return LevelRecords(level)->Value(QString::fromLatin1(kFields[static_cast<int>(level)]));
}

}  // namespace kbl
