/*
 * Ties the document templates, the main frame and the command router together and keeps command
 * state current. Commands and state queries walk a chain built afresh from whatever is active at
 * that moment. Watched input events, finished routes and a new main frame request an update pass,
 * which runs later from the event loop, with one flag merging the requests. Template masks follow
 * the order of registration.
 */
#include "platform/qt/app_base.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "platform/qt/doc_template.h"
#include "platform/qt/document.h"
#include "platform/qt/mdi_frame.h"

namespace kv {
namespace {

AppBase* g_app = nullptr;

}  // namespace

// Schedules an update pass after the input events that may change what
// commands can do.
class AppBase::InputWatcher : public QObject {
 public:
  explicit InputWatcher(AppBase& app) : m_app(app) {}

  bool eventFilter(QObject* /*watched*/, QEvent* event) override
  {
    switch (event->type()) {
      case QEvent::MouseButtonRelease:
      case QEvent::KeyRelease:
      case QEvent::WindowActivate:
      case QEvent::FocusIn:
        m_app.ScheduleUpdatePass();
        break;
      default:
        break;
    }
    // The filter sees the event before its receiver does, so the pass is only scheduled above;
    // false lets the event travel on.
    return false;
  }

 private:
  AppBase& m_app;
};

AppBase::AppBase()
{
  g_app = this;
  // Built at each call because the active view changes; without a view the first two entries are
  // null.
  m_router.SetChain([this] {
    std::vector<CommandTarget*> chain;
    View* view = GetActiveView();
    chain.push_back(view);
    chain.push_back(view ? view->GetDocument() : nullptr);
    chain.push_back(m_frame.data());
    chain.push_back(this);
    return chain;
  });
  m_router.SetAfterRoute([this] { ScheduleUpdatePass(); });
  if (QCoreApplication::instance()) {
    m_watcher = std::make_unique<InputWatcher>(*this);
    QCoreApplication::instance()->installEventFilter(m_watcher.get());
  }
}

AppBase::~AppBase()
{
  if (m_watcher && QCoreApplication::instance())
    QCoreApplication::instance()->removeEventFilter(m_watcher.get());
  // Documents go before the frame that shows them, with their windows.
  while (!m_templates.empty()) m_templates.pop_back();
  // Deletions posted while the templates went are carried out here, before g_app is cleared.
  if (QCoreApplication::instance())
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (g_app == this)
    g_app = nullptr;
}

AppBase* AppBase::Instance()
{
  return g_app;
}

DocTemplate* AppBase::AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate)
{
  m_templates.push_back(std::move(docTemplate));
  return m_templates.back().get();
}

DocTemplate* AppBase::GetDocTemplate(int mask) const
{
  // The limit of 31 keeps 1 << i a positive int. Mask 6 has bits 1 and 2 set, so the template at
  // index 1 is returned.
  for (size_t i = 0; i < m_templates.size() && i < 31; ++i)
    if (mask & (1 << i))
      return m_templates[i].get();
  return nullptr;
}

int AppBase::TemplateMask(const DocTemplate* docTemplate) const
{
  for (size_t i = 0; i < m_templates.size() && i < 31; ++i)
    if (m_templates[i].get() == docTemplate)
      return 1 << i;
  return 0;
}

int AppBase::CountDocuments(int mask) const
{
  int count = 0;
  for (size_t i = 0; i < m_templates.size() && i < 31; ++i)
    if (mask & (1 << i))
      count += int(m_templates[i]->Documents().size());
  return count;
}

MdiFrame* AppBase::MainFrame() const
{
  return m_frame.data();
}

void AppBase::SetMainFrame(MdiFrame* frame)
{
  m_frame = frame;
  ScheduleUpdatePass();
}

View* AppBase::GetActiveView() const
{
  return m_frame ? m_frame->ActiveView() : nullptr;
}

Document* AppBase::GetActiveDocument() const
{
  View* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

Document* AppBase::OpenDocumentFile(const QString& path)
{
  DocTemplate* first = GetDocTemplate(1);
  return first ? first->OpenDocumentFile(path) : nullptr;
}

void AppBase::ScheduleUpdatePass()
{
  if (m_updateScheduled || !QCoreApplication::instance())
    return;
  m_updateScheduled = true;
  // The timer reads g_app and not this, because the object may be gone by then. The flag is
  // cleared first, so a request made during the pass schedules another.
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    if (g_app) {
      g_app->m_updateScheduled = false;
      g_app->RunUpdatePass();
    }
  });
}

void AppBase::RunUpdatePass()
{
  try {
    if (m_frame)
      m_frame->UpdateCommandUi(m_router);
  } catch (...) {
    CommandRouter::ReportHandlerFailure();
  }
}

bool AppBase::CloseTemplates(int mask)
{
  // Each chosen template is asked before one is closed; closing in this loop would lose documents
  // when a later template refuses.
  for (size_t i = 0; i < m_templates.size() && i < 31; ++i)
    if ((mask & (1 << i)) && !m_templates[i]->SaveAllModified())
      return false;
  for (size_t i = 0; i < m_templates.size() && i < 31; ++i)
    if (mask & (1 << i))
      m_templates[i]->CloseAllDocuments();
  return true;
}

}  // namespace kv
