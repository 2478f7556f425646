/*
 * Builds the pick-list dialog and its controls, re-creates the entries as items that sort by text
 * without regard to case, and reads back the key of the selected entry. Callers use BuildPickList,
 * fill the list with items carrying Qt::UserRole keys, call SortPickList, and after Select call
 * SelectedKey.
 */
#include "screens/picklist.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "shell/placement.h"

namespace kbl {

namespace {

// This comparison drives sortItems, so for example "acme" sorts before "Beta".
class PickEntry : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override {
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
  }
};

}  // namespace

PickListParts BuildPickList(QDialog* dialog, const QString& caption, const QString& listName) {
  PickListParts p;
  dialog->setWindowTitle(caption);
  p.list = new QListWidget(dialog);
  p.list->setObjectName(listName);
  p.list->setSelectionMode(QAbstractItemView::SingleSelection);
  p.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  p.cmdSelect = new QPushButton(QStringLiteral("&Select"), dialog);
  p.cmdSelect->setObjectName(QStringLiteral("cmdSelect"));
  // Select is the default button, so Enter picks the selected entry. Cancel is not auto-default,
  // so Enter never goes to it.
  p.cmdSelect->setDefault(true);
  p.cmdCancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
  p.cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  p.cmdCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(p.cmdSelect);
  buttons->addWidget(p.cmdCancel);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(p.list, 1);
  layout->addLayout(buttons);
  // Esc is the dialog's own reject; Cancel does the same.
  QObject::connect(p.cmdCancel, &QPushButton::clicked, dialog, &QDialog::reject);

  // The size is given in twips and converted to pixels. At 15 twips per pixel, 4545 twips gives a
  // width of 303 pixels.
  const int width = qRound(4545 / TwipsPerPixelX(dialog));
  const int height = qRound(3345 / TwipsPerPixelY(dialog));
  dialog->resize(width, height);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect r = s->availableGeometry();
    // The dialog is centred within the available area of the primary screen; without a screen it
    // keeps its default place.
    dialog->move(r.x() + (r.width() - width) / 2, r.y() + (r.height() - height) / 2);
  }
  return p;
}

void SortPickList(QListWidget* list) {
  std::vector<std::pair<QString, QVariant>> entries;
  // Each entry's text and key are saved because the items already in the list do not use
  // PickEntry's comparison.
  for (int i = 0; i < list->count(); ++i) entries.emplace_back(list->item(i)->text(), list->item(i)->data(Qt::UserRole));
  list->clear();
  for (const auto& [text, key] : entries) {
    auto* item = new PickEntry(text);
    item->setData(Qt::UserRole, key);
    list->addItem(item);
  }
  // With sorting left on, entries added later are placed in order.
  list->setSortingEnabled(true);
  list->sortItems();
  // No entry current either: otherwise the list makes its first entry current when it gets the focus, and the
  // first arrow key steps past it (Down) or selects nothing (Up).
  list->setCurrentIndex(QModelIndex());
}

bool SelectedKey(const QListWidget* list, long* key) {
  const auto selected = list->selectedItems();
  if (selected.isEmpty()) return false;
  *key = static_cast<long>(selected.front()->data(Qt::UserRole).toLongLong());
  return true;
}

}  // namespace kbl
