// CEMFDoc: the document of a score window. It owns the score store of one
// score (its ScoreHeaderBuffer) and the score's editor, reads a score file
// into them or builds a new blank score. The framework never regards a score
// document as modified, so closing a score window never asks to save.
#pragma once

#include <QString>
#include <memory>

#include "editor/score_editor.h"
#include "notation/page_painting.h"
#include "platform/qt/document.h"
#include "score/score_header.h"

struct NewScoreSettings;
struct RecognitionJob;

class CEMFDoc : public kv::Document {
  Q_OBJECT
 public:
  // Bracketing commands.
  static constexpr int kBracketNone = 32951;
  static constexpr int kBracketBrace = 32952;
  static constexpr int kBracketGrandStaff = 32953;

  CEMFDoc();
  ~CEMFDoc() override;

  /// Scores are never marked modified.
  void SetModifiedFlag(bool) override {}
  /// A new blank score from the default new-score settings.
  bool OnNewDocument() override;
  /// Reads a score file; false (after the reader's message) when it cannot.
  bool OnOpenDocument(const QString& path) override;

  /// The recognition job: the pages recognised into a new score, which
  /// becomes this document's; false (after a message) when it failed or
  /// was cancelled.
  bool RecognizeImages(const RecognitionJob& job);
  /// A blank score built from settings; false when the store refused.
  bool NewBlankScore(const NewScoreSettings& settings);
  /// Frees the store and the editor.
  void DeleteContents();

  ScoreHeaderBuffer* Header() const { return m_pHeader.get(); }
  CScoreEditor* Editor() const { return m_pEditor.get(); }
  /// The score shown: the editor's current score, null before a build.
  ScoreBuffer* Score() const { return m_pEditor ? m_pEditor->m_pScore : nullptr; }

  /// Every page of every part, parts in order.
  int PageCount() const;
  PageRef PageAt(int index) const;
  /// Size of a page in page units; (2550, 3300) when the score gives none.
  kv::Size PageSize(PageRef page) const;

  bool HasPageImages() const { return m_bHasPageImages != 0; }
  int BracketingCmd() const { return m_nBracketingCmd; }
  const QString& ImageDir() const { return m_strImageDir; }

 private:
  /// Store and editor for a new build (score null: a file is read next).
  bool AllocateStore(bool withScore);
  /// After a build: every page laid out, the derived fields filled.
  void FinishBuild();

  int32_t m_bHasPageImages = 0;
  int32_t m_nBracketingCmd = kBracketNone;
  QString m_strImageDir;
  std::unique_ptr<ScoreHeaderBuffer> m_pHeader;
  std::unique_ptr<CScoreEditor> m_pEditor;
};
