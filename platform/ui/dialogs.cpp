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

namespace {

ShownDialogHook& file_dialog_hook() {
  static ShownDialogHook hook;
  return hook;
}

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

std::optional<FileDialogAnswer> file_dialog(Window* owner, const FileDialogOptions& o) {
  if (no_screen() && !file_dialog_hook()) return std::nullopt;
  // Qt's own dialog (not the desktop's), so a check box can be added.
  QFileDialog dialog(widget_of(owner), to_qt(o.title), to_qt(o.folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(o.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(o.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setViewMode(o.details_view ? QFileDialog::Detail : QFileDialog::List);
  QStringList filters;
  for (const std::string& f : o.filters) filters << to_qt(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!o.default_suffix.empty()) dialog.setDefaultSuffix(to_qt(o.default_suffix));
  if (!o.initial_name.empty()) dialog.selectFile(to_qt(o.initial_name));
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
  a.checked = box != nullptr && box->isChecked();
  return a;
}

}  // namespace tavix::ui
