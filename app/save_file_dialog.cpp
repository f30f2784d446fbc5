#include "app/save_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                        const QString& folder, const QString& suggestedName)
{
  QFileDialog dialog(parent, caption);
  // Our own dialog on every desktop: the same behaviour everywhere, and one
  // that tests can answer.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(suffix);
  if (!folder.isEmpty() && QFileInfo(folder).isDir())
    dialog.setDirectory(folder);
  if (!suggestedName.isEmpty())
    dialog.selectFile(suggestedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().front();
}
