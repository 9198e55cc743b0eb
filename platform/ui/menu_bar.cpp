/*
 * Keeps a tree of menu items and shows it through Qt menus, actions and tool buttons. The tree is
 * the lasting state and the Qt objects are short-lived copies: rebuild makes the bar's entries,
 * and each menu refills itself from its node just before it opens. Objects that stand for a
 * command are tracked by its id, so the MenuBar setters can change both the tree and what is on
 * screen. A chosen item ends as send_command on the owner window. Menus hold raw pointers to the
 * MenuBar and to tree nodes, so both must stay in place while the menus are in use.
 */
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <map>

#include "platform/ui/menu_host.h"
#include "platform/ui/menus.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

// ---- MenuTree

MenuItem& MenuTree::add(int command, std::string text) {
  // The returned reference points into the vector, so the next item added to the same menu can
  // invalidate it.
  MenuItem item;
  item.command = command;
  item.text = std::move(text);
  items.push_back(std::move(item));
  // The submenu list stays empty until the first pull-down; from then on each plain item needs a
  // null entry to keep both lists equally long.
  if (!submenus.empty()) submenus.push_back(nullptr);
  return items.back();
}

void MenuTree::add_separator() {
  MenuItem item;
  item.separator = true;
  items.push_back(item);
  if (!submenus.empty()) submenus.push_back(nullptr);
}

MenuTree& MenuTree::add_popup(std::string text) {
  // Pads with nulls for plain items added before the first pull-down: with three items and no
  // submenus it grows to 3, then both lists reach 4. The returned submenu is on the heap, so its
  // reference survives later additions to this menu.
  submenus.resize(items.size());
  MenuItem item;
  item.text = std::move(text);
  items.push_back(std::move(item));
  submenus.push_back(std::make_unique<MenuTree>());
  return *submenus.back();
}

// Searches depth first. A pull-down's own command is not compared, only the items below it.
MenuItem* MenuTree::find(int command) {
  for (size_t i = 0; i < items.size(); ++i) {
    MenuTree* sub = submenu(i);
    if (sub == nullptr && !items[i].separator && items[i].command == command) return &items[i];
    if (sub != nullptr) {
      if (MenuItem* found = sub->find(command)) return found;
    }
  }
  return nullptr;
}

const MenuItem* MenuTree::find(int command) const { return const_cast<MenuTree*>(this)->find(command); }

void MenuTree::for_each(const std::function<void(MenuItem&, MenuTree*)>& f) {
  for (size_t i = 0; i < items.size(); ++i) {
    MenuTree* sub = submenu(i);
    f(items[i], sub);
    if (sub != nullptr) sub->for_each(f);
  }
}

// ---- MenuBar

namespace {

constexpr const char* kNodeProperty = "tavix_menu_node";
constexpr const char* kIndexProperty = "tavix_menu_index";

bool has_columns(const MenuTree& t) {
  for (const MenuItem& i : t.items) {
    if (i.column_break) return true;
  }
  return false;
}

}  // namespace

// Hides every menu of the chain that `menu` belongs to (a chosen item in a
// column menu closes them all, as a chosen action does).
void MenuBarAccess::close_chain(QMenu* menu) {
  // make_menu parents each submenu to the menu that opens it, so walking up the parents passes the
  // whole chain.
  for (QObject* o = menu; o != nullptr; o = o->parent()) {
    if (auto* m = qobject_cast<QMenu*>(o)) m->hide();
  }
}

void MenuBarAccess::choose(MenuBar& mb, int command) {
  Window* owner = mb.impl()->owner;
  if (owner != nullptr) owner->send_command(command);
}

void MenuBarAccess::track(MenuBar& mb, int command, QObject* live) {
  // A refill does not remove old entries: their pointers turn null when the action or button is
  // deleted, and for_live skips those. Rebuild empties the map.
  mb.impl()->live.emplace(command, QPointer<QObject>(live));
}

// Replaces the menu's contents with the node's current items. A single column break switches the
// whole menu to one widget action holding columns of tool buttons; otherwise each item becomes an
// action, a separator or a submenu.
void MenuBarAccess::fill(MenuBar& mb, QMenu* menu, MenuTree* node) {
  // Submenus made for the last showing go with their actions.
  for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  menu->clear();
  if (has_columns(*node)) {
    auto* grid = new QWidget;
    auto* row = new QHBoxLayout(grid);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    row->addLayout(col);
    bool first = true;
    for (const MenuItem& item : node->items) {
      // A break on the very first item is ignored, as the first column already exists.
      if (item.column_break && !first) {
        col->addStretch(1);
        auto* bar = new QFrame;
        bar->setFrameShape(QFrame::VLine);
        bar->setFrameShadow(QFrame::Sunken);
        row->addWidget(bar);
        col = new QVBoxLayout;
        col->setSpacing(0);
        row->addLayout(col);
      }
      first = false;
      if (item.separator) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        col->addWidget(line);
        continue;
      }
      auto* b = new QToolButton;
      b->setText(to_qt(item.text));
      b->setAutoRaise(true);
      b->setCheckable(true);
      b->setChecked(item.checked);
      b->setEnabled(item.enabled);
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      b->setProperty("tavix_command", item.command);
      const int command = item.command;
      QObject::connect(b, &QToolButton::clicked, b, [&mb, menu, b, command] {
        b->setChecked(!b->isChecked());  // the handler moves check marks, not the click
        close_chain(menu);
        choose(mb, command);
      });
      col->addWidget(b);
      track(mb, command, b);
    }
    col->addStretch(1);
    auto* wa = new QWidgetAction(menu);
    // The widget action owns the grid and is itself a child of the menu, so the next clear removes
    // both.
    wa->setDefaultWidget(grid);
    menu->addAction(wa);
    return;
  }
  for (size_t i = 0; i < node->items.size(); ++i) {
    const MenuItem& item = node->items[i];
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    if (MenuTree* sub = node->submenu(i)) {
      QMenu* child = make_menu(mb, menu, item.text, sub, static_cast<int>(i));
      child->menuAction()->setEnabled(item.enabled);
      menu->addMenu(child);
      continue;
    }
    menu->addAction(make_action(mb, menu, item));
  }
}

QAction* MenuBarAccess::make_action(MenuBar& mb, QObject* parent, const MenuItem& item) {
  auto* a = new QAction(to_qt(item.text), parent);
  a->setData(item.command);
  a->setEnabled(item.enabled);
  // An unchecked item stays a plain action; set_checked makes it checkable once it needs a mark.
  a->setCheckable(item.checked);
  a->setChecked(item.checked);
  const int command = item.command;
  // Qt toggles a checkable action before it emits triggered, so the mark is put back from the
  // tree. The item is looked up by command because the one the action was made from may have moved
  // or gone since.
  QObject::connect(a, &QAction::triggered, a, [&mb, a, command] {
    // The handler moves check marks; the click itself changes nothing.
    const MenuItem* now = mb.tree_.find(command);
    a->setChecked(now != nullptr && now->checked);
    choose(mb, command);
  });
  track(mb, command, a);
  return a;
}

QMenu* MenuBarAccess::make_menu(MenuBar& mb, QWidget* parent, const std::string& text, MenuTree* node, int index) {
  auto* m = new QMenu(to_qt(text), parent);
  m->setProperty(kNodeProperty, QVariant::fromValue(static_cast<void*>(node)));
  m->setProperty(kIndexProperty, index);
  // The menu is the connection's context, so the connection ends with it. The hook may replace the
  // node's items, but the node itself must survive, as fill reads it next.
  QObject::connect(m, &QMenu::aboutToShow, m, [&mb, m] {
    auto* n = static_cast<MenuTree*>(m->property(kNodeProperty).value<void*>());
    if (mb.show_hook_) mb.show_hook_(*n, m->property(kIndexProperty).toInt());
    fill(mb, m, n);
  });
  return m;
}

void MenuBarAccess::rebuild(MenuBar& mb) {
  QMenuBar* bar = mb.impl()->bar;
  if (bar == nullptr) return;
  for (QMenu* old : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  bar->clear();
  mb.impl()->live.clear();
  MenuTree& t = mb.tree_;
  for (size_t i = 0; i < t.items.size(); ++i) {
    const MenuItem& item = t.items[i];
    if (item.separator) continue;
    if (MenuTree* sub = t.submenu(i)) {
      QMenu* m = make_menu(mb, bar, item.text, sub, static_cast<int>(i));
      m->menuAction()->setEnabled(item.enabled);
      bar->addMenu(m);
      // Filled now too, so that the bar's own keyboard walk finds items.
      fill(mb, m, sub);
    } else {
      bar->addAction(make_action(mb, bar, item));
    }
  }
}

// Puts the bar and a client box into the owner's widget, moves existing child windows into the box
// and records the box as the owner's container. If the owner has no widget, the bar stays null and
// the setters still work on the tree.
MenuBar::MenuBar(Window& owner) : impl_(std::make_unique<Impl>()) {
  impl_->owner = &owner;
  QWidget* w = owner.impl()->widget;
  if (w == nullptr) return;
  auto* bar = new QMenuBar(w);
  bar->setNativeMenuBar(false);
  // The window's children move into a box below the bar, which is then the
  // window's client area.
  auto* box = new QWidget(w);
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child == nullptr || child == bar || child == box || window_of(child) == nullptr) continue;
    // Changing the parent hides a widget and resets its position, so both are saved first and
    // restored afterwards.
    const QRect g = child->geometry();
    const bool shown = !child->isHidden();
    child->setParent(box);
    child->setGeometry(g);
    if (shown) child->show();
  }
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->setMenuBar(bar);
  lay->addWidget(box, 1);
  box->show();
  bar->show();
  impl_->bar = bar;
  impl_->box = box;
  owner.impl()->container = box;
  owner.impl()->menu_bar = bar;
}

MenuBar::~MenuBar() {
  // The owner's pointer is cleared only while it still refers to this bar. The bar itself may
  // already be gone with its window, in which case the delete acts on null and does nothing.
  if (impl_->owner != nullptr && impl_->owner->impl() != nullptr && impl_->owner->impl()->menu_bar == impl_->bar) {
    impl_->owner->impl()->menu_bar = nullptr;
  }
  delete impl_->bar.data();
}

void MenuBar::set_menus(MenuTree tree) {
  // Existing menus point to nodes that this assignment frees, so the rebuild has to follow at
  // once.
  tree_ = std::move(tree);
  MenuBarAccess::rebuild(*this);
}

namespace {

template <class F>
void for_live(MenuBar::Impl& impl, int command, F f) {
  auto [lo, hi] = impl.live.equal_range(command);
  for (auto it = lo; it != hi; ++it) {
    if (it->second) f(it->second.data());
  }
}

}  // namespace

void MenuBar::set_checked(int command, bool on) {
  if (MenuItem* item = tree_.find(command)) item->checked = on;
  for_live(*impl_, command, [on](QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o)) {
      // An action that is not checkable shows no mark. Clearing the mark leaves it checkable.
      if (on) a->setCheckable(true);
      a->setChecked(on);
    } else if (auto* b = qobject_cast<QToolButton*>(o)) {
      b->setChecked(on);
    }
  });
}

bool MenuBar::checked(int command) const {
  const MenuItem* item = tree_.find(command);
  return item != nullptr && item->checked;
}

void MenuBar::set_enabled(int command, bool on) {
  if (MenuItem* item = tree_.find(command)) item->enabled = on;
  for_live(*impl_, command, [on](QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(on);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(on);
  });
}

bool MenuBar::enabled(int command) const {
  const MenuItem* item = tree_.find(command);
  return item != nullptr && item->enabled;
}

void MenuBar::set_item_text(int command, std::string_view text) {
  if (MenuItem* item = tree_.find(command)) item->text = std::string(text);
  for_live(*impl_, command, [text](QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o)) a->setText(to_qt(text));
    else if (auto* b = qobject_cast<QToolButton*>(o)) b->setText(to_qt(text));
  });
}

int MenuBar::height() const {
  QMenuBar* bar = impl_->bar;
  if (bar == nullptr) return 0;
  // A narrow bar can wrap its entries onto more rows, so the height depends on the width. The
  // floor of 1 covers a bar with no width yet, and the size hint steps in when no height comes
  // back.
  const int h = bar->heightForWidth(std::max(bar->width(), 1));
  return h > 0 ? h : bar->sizeHint().height();
}

}  // namespace tavix::ui
