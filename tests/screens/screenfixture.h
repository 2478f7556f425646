#pragma once
// A real year database in the test's program folder, the main window, and helpers to put records in
// and read them back behind the windows' backs.
#include <QCloseEvent>
#include <QVariant>
#include <utility>
#include <vector>

#include "screens/editmech.h"
#include "store/schema.h"
#include "support/testsupport.h"

class QWidget;

namespace kbl {
class Company;
}

namespace kbl::test {

using Values = std::vector<std::pair<QString, QVariant>>;

class ScreenTest : public KblTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  long AddCompany(const QString& name, bool dealership = false, double aveCostCurr = 0,
                  const QString& prov = QStringLiteral("ON"));
  long AddEmployee(long company, const QString& name, bool salesperson = false);
  long AddVehicle(long company, long employee, const QString& description, double cost);
  // Adds a record with these field values; returns its number (keyField).
  long Put(const QString& table, const QString& keyField, const Values& values);
  // An employee paid 26 times a year; `more` overrides any field.
  long Person(long company, const QString& name, const QString& prov, const Values& more = {});
  // Re-reads the companies (by name) with the first current, and its employees and vehicles.
  void ReadCompanies();
  // A stored field of one record, read afresh from the file.
  QVariant Stored(const QString& table, const QString& keyField, long key, const QString& field);
  long CountOf(const QString& table);

  // Opens the Company window on the current company (the main window's company Edit) and makes it active.
  Company* OpenCompany();
  // Makes a window the active one, so that focus changes reach its controls.
  static void Activate(QWidget* w);
  // A stand-in edit window of a level with unsaved changes: the real mechanics on an empty window.
  // `saved` counts its saves.
  EditMechanics* ChangedStandIn(EditLevel level, int* saved = nullptr);
};

}  // namespace kbl::test
