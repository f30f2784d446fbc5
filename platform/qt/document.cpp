#include "platform/qt/document.h"

#include <QFileInfo>
#include <QWidget>
#include <algorithm>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/doc_template.h"

namespace kv {
namespace {

// "Save changes to %1?" and the note that this kind of document cannot be
// written.
constexpr uint32_t kAskToSave = 61440;
constexpr uint32_t kCannotSave = 61441;

std::string Utf8(const QString& text)
{
  return text.toUtf8().toStdString();
}

}  // namespace

Document::Document() = default;

Document::~Document()
{
  // Views outliving their document (a failed build) forget it.
  for (View* view : m_views) view->m_document = nullptr;
}

void Document::SetPathName(const QString& path)
{
  m_pathName = path;
  SetTitle(QFileInfo(path).fileName());
}

void Document::SetTitle(const QString& title)
{
  if (title == m_title)
    return;
  m_title = title;
  emit titleChanged();
}

void Document::SetModifiedFlag(bool modified)
{
  m_modified = modified;
}

void Document::UpdateAllViews(View* sender, int hint, void* object)
{
  const std::vector<View*> views = m_views;  // a view may close while updating
  for (View* view : views)
    if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end())
      view->OnUpdate(sender, hint, object);
}

bool Document::OnNewDocument()
{
  m_modified = false;
  return true;
}

bool Document::OnOpenDocument(const QString& /*path*/)
{
  return false;
}

bool Document::OnSaveDocument(const QString& /*path*/)
{
  ShowMessage(FormatString(kCannotSave, {Utf8(m_title)}), {}, MessageIcon::Warning);
  return false;
}

bool Document::DoFileSave()
{
  if (!OnSaveDocument(m_pathName))
    return false;
  SetModifiedFlag(false);
  return true;
}

bool Document::SaveModified()
{
  if (!IsModified())
    return true;
  switch (ShowMessage(FormatString(kAskToSave, {Utf8(m_title)}), LoadString(12), MessageIcon::Question,
                      MessageButtons::YesNoCancel)) {
    case MessageAnswer::Yes:
      return DoFileSave();
    case MessageAnswer::No:
      return true;
    default:
      return false;
  }
}

void Document::OnCloseDocument()
{
  m_closing = true;
  std::vector<MdiChild*> windows;
  for (View* view : m_views) {
    for (QWidget* w = view->Widget(); w; w = w->parentWidget()) {
      if (auto* child = qobject_cast<MdiChild*>(w)) {
        if (std::find(windows.begin(), windows.end(), child) == windows.end())
          windows.push_back(child);
        break;
      }
    }
  }
  for (View* view : m_views) view->m_document = nullptr;
  m_views.clear();
  // The windows go at once from the MDI area but are deleted later: the
  // close may come from a handler of one of them.
  for (MdiChild* child : windows) child->Dismiss();
  if (m_template)
    m_template->RemoveDocument(this);  // deletes this
}

void Document::AddView(View* view)
{
  m_views.push_back(view);
}

void Document::RemoveView(View* view)
{
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
  // The last window closed: the document goes with it.
  if (m_views.empty() && !m_closing && m_template)
    OnCloseDocument();
}

View::View(QWidget* self, Document& document) : m_self(self), m_document(&document)
{
  document.AddView(this);
}

View::~View()
{
  if (m_document)
    m_document->RemoveView(this);
}

void View::OnUpdate(View* /*sender*/, int /*hint*/, void* /*object*/)
{
  m_self->update();
}

View* View::Containing(QWidget* widget)
{
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* view = dynamic_cast<View*>(w))
      return view;
  return nullptr;
}

}  // namespace kv
