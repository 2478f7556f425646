#include "reports/vehicletexts.h"

#include "calc/benefit.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "store/schema.h"

namespace kbl {

bool IsLeased(const RecordsetPtr& rs) { return CB2Chk(rs->Value(QStringLiteral("Leased"))) == 1; }

Currency CostShown(const RecordsetPtr& rs, bool bCurr) {
  if (CB2Chk(rs->Value(QStringLiteral("Salesperson"))) == 1)
    return CostBasis(true, bCurr, rsCompany->Value(QStringLiteral("AveCostCurr")),
                     rsCompany->Value(QStringLiteral("AveCostPlan")), QVariant(), QVariant(), QVariant());
  return CCurX(rs->Value(QStringLiteral("Cost")));
}

Currency ChargedCost(const RecordsetPtr& rs, bool bCurr) {
  return CostBasis(CB2Chk(rs->Value(QStringLiteral("Salesperson"))) == 1, bCurr,
                   rsCompany->Value(QStringLiteral("AveCostCurr")), rsCompany->Value(QStringLiteral("AveCostPlan")),
                   rs->Value(QStringLiteral("Cost")), rs->Value(QStringLiteral("GST")), rs->Value(QStringLiteral("PST")));
}

QString CostSuffix(const RecordsetPtr& rs) {
  if (!IsLeased(rs)) return QString();
  return CStrX(rs->Value(QStringLiteral("CostType"))).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("/ Month")
             : QStringLiteral("/ Period");
}

QString LeaseOrAcquisition(const RecordsetPtr& rs) {
  return IsLeased(rs) ? QStringLiteral("lease") : QStringLiteral("acquisition");
}

QString TaxationYearText(bool bCurr) {
  return QStringLiteral("Taxation Year ") + QString::number(bCurr ? kCurYear : kPlanYear);
}

PrintTarget& StartRecordPage() {
  SetupPrintObj(vbPRPSLetter, vbPRORPortrait);
  PrinterPageStart();
  PrintTarget& p = *gPrintObj;
  p.FontBold = false;
  p.FontUnderline = false;
  p.FontSize = 12;
  return p;
}

}  // namespace kbl
