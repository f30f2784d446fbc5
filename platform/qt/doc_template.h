// Document templates and the MDI child windows they build.
//
// A template ties a kind of document to its menu resource, the factory of
// its documents and the factory of its window contents (one or more views).
// The application registers its templates in order; a template mask
// addresses them by bit (the first template is bit 1).
#pragma once

#include <QMdiSubWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class Document;
class MdiFrame;
class View;

class DocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<Document>()>;
  /// Builds the contents of a new window over the document: the view
  /// widget, or a widget holding several views.
  using ContentFactory = std::function<QWidget*(Document&)>;

  DocTemplate(uint32_t menuId, DocumentFactory document, ContentFactory content);
  ~DocTemplate();

  /// The menu resource shown while a window of this kind is active.
  uint32_t MenuId() const { return m_menuId; }

  /// Opens path in a new document and window (an empty path makes a new
  /// document). Null when the document refused (it has told the user why).
  Document* OpenDocumentFile(const QString& path);
  /// Reads path into a new document that is not yet the template's; null
  /// when it refused (it has told the user why).
  std::unique_ptr<Document> ReadDocument(const QString& path);
  /// Makes a read document the template's and opens its window; null (the
  /// document gone) when no window can be built.
  Document* ShowDocument(std::unique_ptr<Document> document);
  /// A further window over an open document; null when none can be built.
  QMdiSubWindow* CreateNewFrame(Document& document);

  std::vector<Document*> Documents() const;
  /// Asked for each new window: true opens it maximised when no other
  /// window is active.
  void SetOpenMaximized(std::function<bool()> wanted) { m_openMaximized = std::move(wanted); }
  /// Asks each modified document whether to save; false when one refused.
  bool SaveAllModified();
  /// Closes every document without asking.
  void CloseAllDocuments();

 private:
  friend class Document;
  Document* Adopt(std::unique_ptr<Document> document);
  void RemoveDocument(Document* document);

  uint32_t m_menuId;
  DocumentFactory m_documentFactory;
  ContentFactory m_contentFactory;
  std::function<bool()> m_openMaximized;
  std::vector<std::unique_ptr<Document>> m_documents;
};

/// One MDI child window: a document's views, titled with the document.
class MdiChild : public QMdiSubWindow {
  Q_OBJECT
 public:
  MdiChild(Document& document, QWidget* content);
  ~MdiChild() override;

  Document* GetDocument() const { return m_document; }
  /// The view with the focus, or the first view of the window.
  View* ActiveView() const;
  std::vector<View*> ViewsInside() const;
  /// Leaves the MDI area and the document now and is deleted later.
  void Dismiss();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateTitle();

  Document* m_document;
};

}  // namespace kv
