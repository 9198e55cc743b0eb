#include "platform/ui/dialogs.h"

#include <algorithm>

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

#include "common/log.h"

#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

MessageBoxHook& box_hook() {
  static MessageBoxHook hook;
  return hook;
}

QWidget* widget_of(Window* w) { return w != nullptr ? w->impl()->widget.data() : nullptr; }

}  // namespace

bool no_screen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

namespace {

}  // namespace

TextQuestionHook& text_hook() {
  static TextQuestionHook hook;
  return hook;
}

TextQuestionHook set_text_question_hook(TextQuestionHook hook) {
  TextQuestionHook old = std::move(text_hook());
  text_hook() = std::move(hook);
  return old;
}

std::optional<std::string> ask_text(Window* owner, std::string_view caption, std::string_view label, bool password) {
  if (text_hook()) return text_hook()(caption);
  if (no_screen()) return std::nullopt;
  bool ok = false;
  const QString text =
      QInputDialog::getText(owner != nullptr ? owner->impl()->widget.data() : nullptr, to_qt(caption), to_qt(label),
                            password ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
  if (!ok) return std::nullopt;
  return from_qt(text);
}

MessageBoxHook set_message_box_hook(MessageBoxHook hook) {
  MessageBoxHook old = std::move(box_hook());
  box_hook() = std::move(hook);
  return old;
}

BoxAnswer message_box(Window* owner, std::string_view text, std::string_view caption, BoxButtons buttons,
                      BoxIcon icon) {
  if (box_hook()) return box_hook()(BoxRequest{std::string(text), std::string(caption), buttons, icon});
  if (no_screen()) {
    // Nobody can answer: the safe answer, never a wait without end.
    log_info("%.*s: %.*s - no screen, answered %s\n", static_cast<int>(caption.size()), caption.data(),
             static_cast<int>(text.size()), text.data(), buttons == BoxButtons::Ok ? "OK" : "No");
    return buttons == BoxButtons::Ok ? BoxAnswer::Ok : buttons == BoxButtons::OkCancel ? BoxAnswer::Cancel : BoxAnswer::No;
  }
  QMessageBox::StandardButtons qb = QMessageBox::Ok;
  switch (buttons) {
    case BoxButtons::Ok: qb = QMessageBox::Ok; break;
    case BoxButtons::OkCancel: qb = QMessageBox::Ok | QMessageBox::Cancel; break;
    case BoxButtons::YesNo: qb = QMessageBox::Yes | QMessageBox::No; break;
    case BoxButtons::YesNoCancel: qb = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
  }
  QMessageBox::Icon qi = QMessageBox::NoIcon;
  switch (icon) {
    case BoxIcon::None: qi = QMessageBox::NoIcon; break;
    case BoxIcon::Information: qi = QMessageBox::Information; break;
    case BoxIcon::Warning: qi = QMessageBox::Warning; break;
    case BoxIcon::Error: qi = QMessageBox::Critical; break;
    case BoxIcon::Question: qi = QMessageBox::Question; break;
  }
  QMessageBox box(qi, to_qt(caption), to_qt(text), qb, widget_of(owner));
  switch (box.exec()) {
    case QMessageBox::Cancel: return BoxAnswer::Cancel;
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    default: return BoxAnswer::Ok;
  }
}

std::optional<std::string> open_file_dialog(Window* owner, std::string_view title, std::string_view folder,
                                            std::string_view filter) {
  if (no_screen()) return std::nullopt;
  QString path = QFileDialog::getOpenFileName(widget_of(owner), to_qt(title), to_qt(folder), to_qt(filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> save_file_dialog(Window* owner, std::string_view title, std::string_view initial_path,
                                            std::string_view filter) {
  if (no_screen()) return std::nullopt;
  QString path = QFileDialog::getSaveFileName(widget_of(owner), to_qt(title), to_qt(initial_path), to_qt(filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> choose_folder_dialog(Window* owner, std::string_view title, std::string_view folder) {
  if (no_screen()) return std::nullopt;
  QString path = QFileDialog::getExistingDirectory(widget_of(owner), to_qt(title), to_qt(folder));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

namespace {

ShownDialogHook& file_dialog_hook() {
  static ShownDialogHook hook;
  return hook;
}

bool& file_dialogs_without_screen() {
  static bool on = false;
  return on;
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The details view's columns as wide as their headings and the cells of the
// rows listed, and the dialog wide enough to show them all (up to the
// screen's width): the toolkit sizes the columns from sample texts and its
// dialog from its own layout, which cut the sizes, types and dates off.
void fit_columns(QTreeView* view) {
  QHeaderView* header = view->header();
  int total = 0;
  for (int c = 0; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const int need =
        std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c), header->sectionSizeHint(c));
    header->resizeSection(c, need);
    total += need;
  }
  const int short_by = total - view->viewport()->width();
  QWidget* dialog = view->window();
  if (short_by <= 0 || !view->isVisible() || dialog == nullptr) return;
  int width = dialog->width() + short_by;
  if (const QScreen* screen = dialog->screen()) width = std::min(width, screen->availableGeometry().width());
  dialog->resize(width, dialog->height());
}

}  // namespace

ShownDialogHook set_file_dialog_hook(ShownDialogHook hook) {
  ShownDialogHook old = std::move(file_dialog_hook());
  file_dialog_hook() = std::move(hook);
  return old;
}

void show_file_dialogs_without_screen(bool on) { file_dialogs_without_screen() = on; }

std::vector<std::string> file_filters(std::string_view pairs) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < pairs.size()) {
    const std::size_t bar = pairs.find('|', at);
    const std::string_view name = pairs.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
    if (name.empty()) break;
    std::string_view patterns;
    if (bar != std::string_view::npos) {
      const std::size_t end = pairs.find('|', bar + 1);
      patterns = pairs.substr(bar + 1, end == std::string_view::npos ? std::string_view::npos : end - bar - 1);
      at = end == std::string_view::npos ? pairs.size() : end + 1;
    } else {
      at = pairs.size();
    }
    // The dialog shows the name as given and matches the patterns that
    // follow it in brackets: the last bracketed group of an entry is its
    // pattern list, and the dialog hides that group (HideNameFilterDetails).
    std::string list;
    std::size_t p = 0;
    while (p <= patterns.size()) {
      std::size_t semi = patterns.find(';', p);
      if (semi == std::string_view::npos) semi = patterns.size();
      std::string one(patterns.substr(p, semi - p));
      while (!one.empty() && one.front() == ' ') one.erase(one.begin());
      while (!one.empty() && one.back() == ' ') one.pop_back();
      if (one == "*.*") one = "*";
      if (!one.empty()) list += (list.empty() ? "" : " ") + one;
      p = semi + 1;
    }
    if (list.empty()) list = "*";
    out.push_back(std::string(name) + " (" + list + ")");
  }
  return out;
}

std::optional<FileDialogAnswer> file_dialog(Window* owner, const FileDialogOptions& o) {
  if (no_screen() && !file_dialog_hook() && !file_dialogs_without_screen()) return std::nullopt;
  // Qt's own dialog (not the desktop's), so a check box can be added.
  QFileDialog dialog(widget_of(owner), to_qt(o.title), to_qt(o.folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(o.save && o.overwrite_prompt));
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(o.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(o.save || !o.must_exist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setViewMode(o.details_view ? QFileDialog::Detail : QFileDialog::List);
  QStringList filters;
  for (const std::string& f : o.filters) filters << to_qt(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!o.default_suffix.empty()) dialog.setDefaultSuffix(to_qt(o.default_suffix));
  if (has_wildcard(o.initial_name)) {
    // A pattern for a name ("*.zip") filters the list: the filter with that
    // pattern is chosen, or the pattern is offered as the first one; the
    // file name box stays empty, so the pattern is never the chosen file.
    const QString pattern = to_qt(o.initial_name);
    bool found = false;
    for (const QString& f : filters) {
      const QStringList pats = f.endsWith(QLatin1Char(')'))
                                   ? f.section(QLatin1Char('('), -1).chopped(1).split(QLatin1Char(' '))
                                   : QStringList();
      if (pats.contains(pattern) || (pattern == QLatin1String("*.*") && pats.contains(QStringLiteral("*")))) {
        dialog.selectNameFilter(f);
        found = true;
        break;
      }
    }
    if (!found) {
      filters.prepend(pattern + QStringLiteral(" (") + pattern + QLatin1Char(')'));
      dialog.setNameFilters(filters);
    }
  } else if (!o.initial_name.empty()) {
    dialog.selectFile(to_qt(o.initial_name));
  }
  QCheckBox* box = nullptr;
  if (o.save && !o.check_box.empty()) {
    box = new QCheckBox(to_qt(o.check_box), &dialog);
    box->setChecked(o.checked);
    // Under the file-name box, at its left edge.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      grid->addWidget(box, grid->rowCount(), 1);
    }
  }
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView")); view != nullptr && model != nullptr) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] { fit_columns(view); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view] { fit_columns(view); });
  }
  if (file_dialog_hook()) {
    // Shown until its folder is listed, looked at, and cancelled. Loading is
    // reported through this thread's events, so nothing is missed before the
    // wait; the limit only keeps a folder that never lists from hanging it.
    QEventLoop listed;
    const QString folder = dialog.directory().absolutePath();
    if (model != nullptr) {
      QObject::connect(model, &QFileSystemModel::directoryLoaded, &listed, [&](const QString& path) {
        if (QDir(path).absolutePath() == folder) listed.quit();
      });
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QTimer::singleShot(10000, &listed, &QEventLoop::quit);
    if (model != nullptr) listed.exec();
    QCoreApplication::processEvents();
    file_dialog_hook()();
    dialog.reject();
    return std::nullopt;
  }
  // A name typed at once replaces the one the dialog starts on.
  if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    QTimer::singleShot(0, edit, [edit] {
      edit->setFocus();
      edit->selectAll();
    });
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  FileDialogAnswer a;
  a.path = from_qt(chosen.front());
  a.filter = std::max<int>(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
  // A pattern offered from the initial name is not one of the caller's.
  if (filters.size() > static_cast<qsizetype>(o.filters.size())) a.filter = std::max(0, a.filter - 1);
  a.checked = box != nullptr && box->isChecked();
  return a;
}

}  // namespace tavix::ui
