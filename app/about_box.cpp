#include "app/about_box.h"

#include <QMessageBox>
#include <QString>

#include "platform/core/resources.h"

namespace {

constexpr uint32_t kProgramName = 57344;

}  // namespace

void ShowAboutBox(QWidget* parent)
{
  const std::string_view name = kv::LoadString(kProgramName);
  const QString program = QString::fromUtf8(name.data(), qsizetype(name.size()));
  QMessageBox box(parent);
  box.setWindowTitle(QObject::tr("About %1").arg(program));
  box.setIconPixmap(QPixmap());
  box.setText(QStringLiteral("<b>%1</b>").arg(program.toHtmlEscaped()));
  box.setInformativeText(QObject::tr("Turns printed sheet music into scores you can edit and play.\n"
                                     "Music font: Bravura (SIL Open Font License)."));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}
