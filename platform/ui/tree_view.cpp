#include "platform/ui/tree_view.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

constexpr int kDataRole = Qt::UserRole;
constexpr int kHandleRole = Qt::UserRole + 1;

QTreeWidget* tree_of(const Window* w) { return qobject_cast<QTreeWidget*>(w->impl()->widget.data()); }

QTreeWidgetItem* find(QTreeWidget* t, int role, const QVariant& v) {
  for (QTreeWidgetItemIterator it(t); *it != nullptr; ++it) {
    if ((*it)->data(0, role) == v) return *it;
  }
  return nullptr;
}

}  // namespace

bool TreeView::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* t = new QTreeWidget(pw);  // owned by its parent widget
  t->setHeaderHidden(true);
  t->setRootIsDecorated(true);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  attach(this, t);
  QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [this, t]() {
    const QList<QTreeWidgetItem*> s = t->selectedItems();
    if (created() && !s.isEmpty()) on_select(s.front()->data(0, kDataRole).toLongLong());
  });
  QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this](QTreeWidgetItem* item, int) {
    if (created() && item != nullptr) on_activate(item->data(0, kDataRole).toLongLong());
  });
  return true;
}

int TreeView::add_item(int parent, std::string_view text, std::int64_t data) {
  QTreeWidget* t = tree_of(this);
  if (t == nullptr) return -1;
  QTreeWidgetItem* item = nullptr;
  if (parent < 0) {
    item = new QTreeWidgetItem(t);  // owned by the tree
  } else {
    QTreeWidgetItem* p = find(t, kHandleRole, QVariant(parent));
    if (p == nullptr) return -1;
    item = new QTreeWidgetItem(p);  // owned by its parent item
  }
  item->setText(0, to_qt(text));
  item->setData(0, kDataRole, QVariant(static_cast<qlonglong>(data)));
  item->setData(0, kHandleRole, QVariant(next_));
  return next_++;
}

void TreeView::clear() {
  if (QTreeWidget* t = tree_of(this)) t->clear();
}

int TreeView::count() const {
  QTreeWidget* t = tree_of(this);
  if (t == nullptr) return 0;
  int n = 0;
  for (QTreeWidgetItemIterator it(t); *it != nullptr; ++it) ++n;
  return n;
}

bool TreeView::selected(std::int64_t& data) const {
  QTreeWidget* t = tree_of(this);
  if (t == nullptr) return false;
  const QList<QTreeWidgetItem*> s = t->selectedItems();
  if (s.isEmpty()) return false;
  data = s.front()->data(0, kDataRole).toLongLong();
  return true;
}

bool TreeView::select(std::int64_t data) {
  QTreeWidget* t = tree_of(this);
  if (t == nullptr) return false;
  QTreeWidgetItem* item = find(t, kDataRole, QVariant(static_cast<qlonglong>(data)));
  if (item == nullptr) return false;
  t->setCurrentItem(item);
  item->setSelected(true);
  return true;
}

std::string TreeView::text_of(std::int64_t data) const {
  QTreeWidget* t = tree_of(this);
  if (t == nullptr) return {};
  QTreeWidgetItem* item = find(t, kDataRole, QVariant(static_cast<qlonglong>(data)));
  return item != nullptr ? from_qt(item->text(0)) : std::string();
}

}  // namespace tavix::ui
