// Staff correction passes: each walks every staff of the score once (cursor
// row 0, put back afterwards) inside the progress dialog and repairs one kind
// of fault that recognition leaves.
//   CStemCleanupPass  lays out chords whose boxes were never computed and
//                     moves a staff's closing record back behind the staff;
//   CSignaturePass    removes false stems inside clefs and signatures;
//   CSlurPass         moves slurs that cut through a beam off it.
#pragma once

class CScoreEditor;
struct ScoreBuffer;

class CStaffPass {
 public:
  CStaffPass(CScoreEditor& editor, int row) : m_editor(editor), m_nRow(row) {}
  virtual ~CStaffPass() = default;
  CStaffPass(const CStaffPass&) = delete;
  CStaffPass& operator=(const CStaffPass&) = delete;

  /// Apply on every staff of the score; the last result (1 when every staff
  /// was processed).
  int Run();

 protected:
  /// Works on the staff open at the row; 0 stops the run.
  virtual int Apply() = 0;
  ScoreBuffer* Score() const;

  CScoreEditor& m_editor;
  int m_nRow;
};

class CStemCleanupPass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;

 protected:
  int Apply() override;
};

class CSignaturePass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;

 protected:
  int Apply() override;
};

class CSlurPass : public CStaffPass {
 public:
  using CStaffPass::CStaffPass;

 protected:
  int Apply() override;
};
