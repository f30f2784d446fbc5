// The application object of the framework: the document templates, the
// main frame, the command route and the update pass.
//
// One object per program, reached through AppBase::Instance(). It is the
// last target on the command route. The update pass runs before a menu
// opens and, coalesced, after input events and routed commands.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "platform/qt/command_routing.h"

namespace kv {

class DocTemplate;
class Document;
class MdiFrame;
class View;

class AppBase : public CommandTarget {
 public:
  AppBase();
  virtual ~AppBase();
  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  /// The application object; null when there is none.
  static AppBase* Instance();

  CommandRouter& Router() { return m_router; }

  /// Registers a template; the n-th one (from 0) has mask bit 1 << n.
  DocTemplate* AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate);
  /// The template of the lowest set bit of mask, or null.
  DocTemplate* GetDocTemplate(int mask) const;
  /// The mask bit of a registered template (0 for another).
  int TemplateMask(const DocTemplate* docTemplate) const;
  /// Number of open documents of the templates in mask.
  int CountDocuments(int mask) const;

  MdiFrame* MainFrame() const;
  /// Makes frame the main window; the route goes through it from now on.
  void SetMainFrame(MdiFrame* frame);

  View* GetActiveView() const;
  Document* GetActiveDocument() const;

  /// Opens a file; by default through the first template.
  virtual Document* OpenDocumentFile(const QString& path);
  /// Puts a file just opened or saved under a new name at the head of the
  /// recent-file list; a program without one ignores it.
  virtual void AddRecentFile(const QString& /*path*/) {}

  /// Runs the update pass soon (several requests give one pass).
  void ScheduleUpdatePass();
  /// Sets enable, check and text of every command in the frame's menus and
  /// bars now.
  void RunUpdatePass();

  /// Closes the documents of the templates in mask after asking each to
  /// save; false (with everything left open) when one refused.
  bool CloseTemplates(int mask);

 private:
  class InputWatcher;

  CommandRouter m_router;
  std::vector<std::unique_ptr<DocTemplate>> m_templates;
  QPointer<MdiFrame> m_frame;
  std::unique_ptr<InputWatcher> m_watcher;
  bool m_updateScheduled = false;
};

}  // namespace kv
