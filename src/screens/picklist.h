#pragma once
// What the two pick lists share: their list (sorted without regard to case, one record key per entry),
// their two buttons, size and place.
#include <QListWidget>
#include <QString>

class QDialog;
class QPushButton;

namespace kbl {

struct PickListParts {
  QListWidget* list;
  QPushButton* cmdSelect;
  QPushButton* cmdCancel;
};
// Builds the pick list's controls into the dialog: caption, 4545 by 3345 twips, centred on the screen.
PickListParts BuildPickList(QDialog* dialog, const QString& caption, const QString& listName);
// Puts the filled list in order without regard to case; entries added later keep that order.
void SortPickList(QListWidget* list);
// The key of the selected entry; false when nothing is selected.
bool SelectedKey(const QListWidget* list, long* key);

}  // namespace kbl
