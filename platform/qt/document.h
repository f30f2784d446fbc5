// Documents and the views that show them.
//
// A document belongs to its template (doc_template.h) and lives while it
// has views; closing its last window closes it. A view is a widget that also
// inherits View; it registers with its document when built and leaves when
// destroyed. Documents and views are command targets on the route.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "platform/qt/command_routing.h"

class QWidget;

namespace kv {

class DocTemplate;
class View;

class Document : public QObject, public CommandTarget {
  Q_OBJECT
 public:
  Document();
  ~Document() override;

  DocTemplate* Template() const { return m_template; }

  /// The file shown, empty for a new document.
  const QString& PathName() const { return m_pathName; }
  void SetPathName(const QString& path);
  /// The window title: the file's name, or the title given.
  const QString& Title() const { return m_title; }
  void SetTitle(const QString& title);

  virtual bool IsModified() const { return m_modified; }
  virtual void SetModifiedFlag(bool modified = true);

  const std::vector<View*>& Views() const { return m_views; }
  /// Tells every view but sender that the document changed.
  void UpdateAllViews(View* sender, int hint = 0, void* object = nullptr);

  /// A new, empty document; false stops its creation.
  virtual bool OnNewDocument();
  /// Reads path; false (after telling the user why) stops the opening.
  virtual bool OnOpenDocument(const QString& path);
  /// Writes path; false when it failed (the user has been told).
  virtual bool OnSaveDocument(const QString& path);
  /// Asks whether to save changes (Yes, No, Cancel); false on Cancel or when
  /// saving failed.
  virtual bool SaveModified();
  /// File > Save: writes the document to its file (a document without one
  /// asks for a name); false when nothing was saved.
  virtual bool DoFileSave();
  /// Closes every window of the document and deletes it: do not use the
  /// document after this call.
  virtual void OnCloseDocument();

 signals:
  void titleChanged();

 private:
  friend class DocTemplate;
  friend class View;
  void AddView(View* view);
  void RemoveView(View* view);

  DocTemplate* m_template = nullptr;
  QString m_pathName;
  QString m_title;
  bool m_modified = false;
  bool m_closing = false;
  std::vector<View*> m_views;
};

/// The document side of a view widget: class MyView : public QWidget, public View.
class View : public CommandTarget {
 public:
  /// self is the widget that is the view (usually `this`).
  View(QWidget* self, Document& document);
  ~View() override;

  Document* GetDocument() const { return m_document; }
  QWidget* Widget() const { return m_self; }

  /// The kind of view as a template mask (1 score, 2 MIDI, 4 image); 0 for
  /// any other.
  virtual int ViewKind() const { return 0; }

  /// Once, after the window holding the view is built.
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  /// The document changed (hint and object say how); repaints by default.
  virtual void OnUpdate(View* sender, int hint, void* object);
  /// The view became (or stopped being) the active one.
  virtual void OnActivateView(bool /*active*/) {}

  /// The view a widget is, or the nearest view holding it; null for none.
  static View* Containing(QWidget* widget);

 private:
  friend class Document;
  QWidget* m_self;
  Document* m_document;
};

}  // namespace kv
