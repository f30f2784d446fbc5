/*
 * Builds documents from a factory, gives each a window in the main frame and tears both down
 * again. A document is made, told its template, filled or read, and only then adopted into the
 * owned list and shown, so a refusal before adoption simply destroys it. Closing runs through
 * OnCloseDocument, which dismisses the windows and comes back to RemoveDocument for the deletion.
 * A window keeps no list of its views but finds them by searching its content widget.
 */
#include "platform/qt/doc_template.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <algorithm>

#include "platform/qt/app_base.h"
#include "platform/qt/document.h"
#include "platform/qt/mdi_frame.h"

namespace kv {

DocTemplate::DocTemplate(uint32_t menuId, DocumentFactory document, ContentFactory content)
    : m_menuId(menuId), m_documentFactory(std::move(document)), m_contentFactory(std::move(content))
{
}

DocTemplate::~DocTemplate()
{
  // Done here while the members still exist: each closing document calls back into RemoveDocument.
  CloseAllDocuments();
}

Document* DocTemplate::Adopt(std::unique_ptr<Document> document)
{
  document->m_template = this;
  m_documents.push_back(std::move(document));
  return m_documents.back().get();
}

void DocTemplate::RemoveDocument(Document* document)
{
  auto it = std::find_if(m_documents.begin(), m_documents.end(),
                         [document](const std::unique_ptr<Document>& d) { return d.get() == document; });
  if (it == m_documents.end())
    return;
  // Taken out of the list before it is destroyed, so its destructor never runs while the vector is
  // being changed.
  std::unique_ptr<Document> gone = std::move(*it);
  m_documents.erase(it);
  gone.reset();
  if (AppBase* app = AppBase::Instance())
    app->ScheduleUpdatePass();
}

Document* DocTemplate::OpenDocumentFile(const QString& path)
{
  if (!path.isEmpty())
    return ShowDocument(ReadDocument(path));
  std::unique_ptr<Document> made = m_documentFactory ? m_documentFactory() : nullptr;
  if (!made)
    return nullptr;
  made->m_template = this;
  if (!made->OnNewDocument())
    return nullptr;
  // OnNewDocument may have set a title of its own; that one is kept.
  if (made->Title().isEmpty())
    made->SetTitle(QStringLiteral("Untitled"));
  return ShowDocument(std::move(made));
}

std::unique_ptr<Document> DocTemplate::ReadDocument(const QString& path)
{
  std::unique_ptr<Document> document = m_documentFactory ? m_documentFactory() : nullptr;
  if (!document)
    return nullptr;
  // The template is known while reading, but the document is not listed.
  document->m_template = this;
  if (!document->OnOpenDocument(path))
    return nullptr;
  // Also replaces the title with the file name, so "songs/a.txt" shows as "a.txt".
  document->SetPathName(path);
  return document;
}

Document* DocTemplate::ShowDocument(std::unique_ptr<Document> made)
{
  if (!made)
    return nullptr;
  Document* document = Adopt(std::move(made));
  // Adoption must come first: the views register with the document while the window is built, and
  // OnCloseDocument deletes the document only through its template's list.
  if (!CreateNewFrame(*document)) {
    document->OnCloseDocument();
    return nullptr;
  }
  return document;
}

QMdiSubWindow* DocTemplate::CreateNewFrame(Document& document)
{
  AppBase* app = AppBase::Instance();
  MdiFrame* frame = app ? app->MainFrame() : nullptr;
  // Checked before the content factory runs, so no view is built without a frame to hold it.
  if (!frame || !m_contentFactory)
    return nullptr;
  QWidget* content = m_contentFactory(document);
  if (!content)
    return nullptr;
  MdiChild* child = frame->AddChild(document, content, m_openMaximized && m_openMaximized());
  // AddChild has already activated the window, so a view can get OnActivateView before
  // OnInitialUpdate.
  for (View* view : child->ViewsInside()) view->OnInitialUpdate();
  return child;
}

std::vector<Document*> DocTemplate::Documents() const
{
  std::vector<Document*> out;
  for (const auto& document : m_documents) out.push_back(document.get());
  return out;
}

bool DocTemplate::SaveAllModified()
{
  // Stops at the first refusal; documents saved before it stay saved.
  for (Document* document : Documents())
    if (!document->SaveModified())
      return false;
  return true;
}

// Each OnCloseDocument shortens the list through RemoveDocument, so an override must still call
// the base or this loop does not end.
void DocTemplate::CloseAllDocuments()
{
  while (!m_documents.empty()) m_documents.back()->OnCloseDocument();
}

MdiChild::MdiChild(Document& document, QWidget* content) : m_document(&document)
{
  // An accepted close deletes the window; its views then leave the document, and the last one to
  // go closes it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWidget(content);
  UpdateTitle();
  connect(&document, &Document::titleChanged, this, &MdiChild::UpdateTitle);
}

MdiChild::~MdiChild()
{
  if (AppBase* app = AppBase::Instance())
    if (MdiFrame* frame = app->MainFrame())
      frame->ForgetChild(this);
}

std::vector<View*> MdiChild::ViewsInside() const
{
  std::vector<View*> views;
  if (!widget())
    return views;
  // findChildren leaves out the widget itself, so it is tested separately.
  if (auto* view = dynamic_cast<View*>(widget()))
    views.push_back(view);
  for (QWidget* w : widget()->findChildren<QWidget*>())
    if (auto* view = dynamic_cast<View*>(w))
      views.push_back(view);
  return views;
}

View* MdiChild::ActiveView() const
{
  QWidget* focus = QApplication::focusWidget();
  // Focus may be elsewhere, in a tool bar for example; then the first view answers.
  if (focus && isAncestorOf(focus))
    if (View* view = View::Containing(focus))
      return view;
  const std::vector<View*> views = ViewsInside();
  return views.empty() ? nullptr : views.front();
}

void MdiChild::Dismiss()
{
  if (m_document)
    disconnect(m_document, nullptr, this, nullptr);
  // Cleared before the window is hidden and removed, so closeEvent no longer asks about saving.
  m_document = nullptr;
  hide();
  if (QMdiArea* area = mdiArea())
    area->removeSubWindow(this);
  deleteLater();
}

void MdiChild::closeEvent(QCloseEvent* event)
{
  // Closing the document's last window closes the document: it may ask to
  // save first.
  if (m_document) {
    size_t inside = ViewsInside().size();
    // With two views here and one in another window, 2 >= 3 fails and nothing is asked; with all
    // three here the user is asked.
    if (inside >= m_document->Views().size() && !m_document->SaveModified()) {
      event->ignore();
      return;
    }
  }
  QMdiSubWindow::closeEvent(event);
}

void MdiChild::UpdateTitle()
{
  if (m_document)
    setWindowTitle(m_document->Title());
}

}  // namespace kv
