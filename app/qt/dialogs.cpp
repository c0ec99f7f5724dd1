#include "app/qt/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vk::app::qt {

void ShowExceptionBox(const ExceptionDisplay& shown) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(shown.caption), QString::fromStdString(shown.text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

bool ExecuteSaveDialog(QWidget* parent, TSaveDialog& dialog) {
  QFileDialog files(parent, QString::fromStdString(dialog.Title), QString::fromStdString(dialog.InitialDir));
  files.setAcceptMode(QFileDialog::AcceptSave);
  files.setFileMode(QFileDialog::AnyFile);
  files.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  QStringList filters;
  for (const TSaveDialog::TFilter& filter : dialog.Filters) {
    filters << QString::fromStdString(filter.Description + " (" + filter.Pattern + ")");
  }
  files.setNameFilters(filters);
  const int first = dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size() ? dialog.FilterIndex - 1 : 0;
  if (!filters.isEmpty()) files.selectNameFilter(filters[first]);
  // The list shows each description as it is, its runs of spaces kept (the
  // dialog's own way of hiding the patterns would squeeze them); the dialog
  // goes on using its filters by position.
  QComboBox* shown = files.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  if (shown != nullptr && shown->count() == static_cast<int>(dialog.Filters.size())) {
    for (int i = 0; i < shown->count(); ++i) {
      shown->setItemText(i, QString::fromStdString(dialog.Filters[static_cast<std::size_t>(i)].Description));
    }
  }
  files.setDefaultSuffix(QString());
  // The name chosen last comes with its folder; the first proposal has none.
  const QFileInfo proposed(QString::fromStdString(dialog.FileName));
  if (QString::fromStdString(dialog.FileName).contains(QLatin1Char('/'))) files.setDirectory(proposed.absolutePath());
  files.selectFile(proposed.fileName());
  if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty()) return false;
  dialog.FileName = files.selectedFiles().constFirst().toStdString();
  if (shown != nullptr) dialog.FilterIndex = shown->currentIndex() + 1;
  return true;
}

}  // namespace vk::app::qt
