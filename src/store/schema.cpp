#include "store/schema.h"

namespace kbl {

DatabasePtr gDatabase;
RecordsetPtr rsCompany;
RecordsetPtr rsEmployee;
RecordsetPtr rsVehicle;
QString gCompanySQL;
std::vector<QString> gFldName;
std::vector<int> gFldType;
std::vector<int> gFldSize;
int gFldCount = 0;
std::function<void(const QString&)> gTblSetupStepHook;

ChainCallbacks& Chain() {
  static ChainCallbacks c;
  return c;
}

void OpenDatabase() {}
void TblSetupAll() {}
void TblSetup(const QString&) {}
void TblStruct(const QString&) {}
void LoadFldArray(const QString&, int, int) {}
void RollForward() {}
void OpenEmployeeRecordset(const QString&) {}
void OpenVehicleRecordset(const QString&, bool) {}
long CurrentCompanyNumber() { return -9999; }
long CurrentEmployeeNumber() { return -9999; }
void CloseDatabase() {}

}  // namespace kbl
