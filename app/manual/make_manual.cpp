// Builds the manual installed with the program from the user sections of
// README.md (its introduction and the sections from "What you can do
// today" to the one before "Layout"): KVManual.pdf, which Help > Manual
// opens with the desktop, and KVManual.html, which the program shows
// itself when the desktop has no opener.
//   kv_make_manual <README.md> <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>
#include <cstdio>

namespace {

// The user sections of the README's Markdown text.
QString UserSections(const QString& readme)
{
  QString kept;
  bool keep = true;
  const QStringList lines = readme.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (line == QLatin1String("## Two commands") || line == QLatin1String("## Layout"))
      keep = false;
    else if (line == QLatin1String("## What you can do today"))
      keep = true;
    if (keep)
      kept += line + QLatin1Char('\n');
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: kv_make_manual <README.md> <output folder>\n");
    return 2;
  }
  QFile readme(args[1]);
  if (!readme.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "kv_make_manual: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QTextDocument manual;
  manual.setMarkdown(UserSections(QString::fromUtf8(readme.readAll())));
  const QDir out(args[2]);

  QFile html(out.filePath(QStringLiteral("KVManual.html")));
  if (!html.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "kv_make_manual: cannot write %s\n", qPrintable(html.fileName()));
    return 1;
  }
  html.write(manual.toHtml().toUtf8());
  html.close();

  const QString pdfPath = out.filePath(QStringLiteral("KVManual.pdf"));
  QPdfWriter pdf(pdfPath);
  pdf.setTitle(QStringLiteral("Korvandeli Guitar 2.0 Manual"));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  manual.print(&pdf);
  if (!QFile::exists(pdfPath)) {
    std::fprintf(stderr, "kv_make_manual: cannot write %s\n", qPrintable(pdfPath));
    return 1;
  }
  return 0;
}
