#include "testing/ui/dialog_glue.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/ui/dialogs.h"

namespace tavix::testing {

namespace {

std::string text_of(const QString& s) { return s.toStdString(); }

void look_for_question(std::shared_ptr<SeenFileDialog> seen, std::string button, int tries) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr) {
    // No question within a few hundred looks: the dialog asked none.
    if (tries > 0) QTimer::singleShot(5, qApp, [seen, button, tries] { look_for_question(seen, button, tries - 1); });
    return;
  }
  seen->question = text_of(box->text());
  for (QAbstractButton* b : box->buttons()) {
    if (b->text().remove(QLatin1Char('&')) == QString::fromStdString(button)) {
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  }
  QTest::keyClick(box, Qt::Key_Escape);
}

// Looks for the dialog each time events are handled, until it shows.
void look_for_dialog(std::shared_ptr<SeenFileDialog> seen, std::string typed, bool accept, std::string button) {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (dialog == nullptr) {
    QTimer::singleShot(5, qApp, [seen, typed, accept, button] { look_for_dialog(seen, typed, accept, button); });
    return;
  }
  seen->shown = true;
  seen->title = text_of(dialog->windowTitle());
  seen->folder = text_of(dialog->directory().absolutePath());
  seen->details_view = dialog->viewMode() == QFileDialog::Detail;
  seen->save = dialog->acceptMode() == QFileDialog::AcceptSave;
  if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    for (int i = 0; i < types->count(); ++i) seen->filters.push_back(text_of(types->itemText(i)));
    seen->current_filter = text_of(types->currentText());
  }
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit != nullptr) seen->file_name = text_of(edit->text());
  if (!accept || edit == nullptr) {
    QTest::keyClick(dialog, Qt::Key_Escape);
    return;
  }
  // The name typed replaces the one the dialog started on, alone: a file
  // still selected in the list would be chosen with it.
  for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
    if (view->selectionModel() != nullptr) view->selectionModel()->clearSelection();
  }
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(typed));
  if (!button.empty()) QTimer::singleShot(0, qApp, [seen, button] { look_for_question(seen, button, 400); });
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

std::shared_ptr<SeenFileDialog> answer_file_dialog(std::string typed, bool accept, std::string question_button) {
  ui::show_file_dialogs_without_screen(true);
  auto seen = std::make_shared<SeenFileDialog>();
  QTimer::singleShot(0, qApp, [seen, typed = std::move(typed), accept, b = std::move(question_button)] {
    look_for_dialog(seen, typed, accept, b);
  });
  return seen;
}

}  // namespace tavix::testing
