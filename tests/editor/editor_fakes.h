// Recording fakes of the editor's seams: a tempo buffer, a graph pane
// manager and an undo log that log their calls, and editor services that
// hand them out and answer settings the test sets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/editor_hooks.h"
#include "score/score_header.h"

namespace kvtest {

using CallLog = std::vector<std::string>;

// Keeps a reference to the caller's log, so that log must outlive the buffer. The entry count is a
// plain number that stands for the entries.
class FakeTempoBuffer : public ITempoBuffer {
 public:
  FakeTempoBuffer(CallLog& log, int entries, int smoothResult)
      : m_log(log), m_entries(entries), m_smoothResult(smoothResult)
  {
  }
  int EntryCount() const override { return m_entries; }
  // Sets the count to zero as well as logging, so code that asks for EntryCount afterwards sees an
  // empty buffer, whatever number it was built with.
  void ClearEntries() override
  {
    m_log.push_back("clear");
    m_entries = 0;
  }
  void AttachToScore(ScoreBuffer*, bool reload) override
  {
    m_log.push_back(reload ? "attach reload" : "attach");
  }
  // Ignores its argument and answers the result fixed at construction, which lets a test choose
  // the outcome the editor has to handle.
  int Smooth(double) override
  {
    m_log.push_back("smooth");
    return m_smoothResult;
  }
  void StoreToScore() override { m_log.push_back("store"); }
  void SetEnabled(int flag) override { m_log.push_back("enabled " + std::to_string(flag)); }
  std::string Dump() const override { return "tempo dump"; }

 private:
  CallLog& m_log;
  int m_entries;
  int m_smoothResult;
};

// The log shows the order of calls. Arguments appear in it just for the filter, value range,
// colours and find calls, and as a yes or no for the host and the active staff; the layout,
// scroll, update and apply calls drop theirs.
class FakeGraphPanes : public IGraphPaneManager {
 public:
  explicit FakeGraphPanes(CallLog& log) : m_log(log) {}
  void SetOwner(CScoreSession*) override { m_log.push_back("owner"); }
  void SetFilter(int layout, int content) override
  {
    m_log.push_back("filter " + std::to_string(layout) + " " + std::to_string(content));
  }
  void SetHost(void* host, void*) override { m_log.push_back(host ? "host" : "no host"); }
  void SetShowActiveStaff(bool show) override { m_log.push_back(show ? "active on" : "active off"); }
  void HideAll() override { m_log.push_back("hide"); }
  void LayoutBeside(int, int) override { m_log.push_back("beside"); }
  void LayoutBelow(int, int) override { m_log.push_back("below"); }
  void Scroll(int, int) override { m_log.push_back("scroll"); }
  void Refresh() override { m_log.push_back("refresh"); }
  void Reset() override { m_log.push_back("reset"); }
  void SetValueRange(uint32_t low, uint32_t high) override
  {
    m_log.push_back("range " + std::to_string(low) + " " + std::to_string(high));
  }
  void SetPaneColours(int pane, uint32_t first, uint32_t second) override
  {
    m_log.push_back("colours " + std::to_string(pane) + " " + std::to_string(first) + " " +
                    std::to_string(second));
  }
  void Update(int, int, int) override { m_log.push_back("update"); }
  void Apply(int) override { m_log.push_back("apply"); }
  // Answers a non-null pointer made from this object, with no GraphPane behind it. Code under test
  // may compare it with null or pass it on, but must not read through it.
  GraphPane* FindPane(uint32_t address) override
  {
    m_log.push_back("find " + std::to_string(address));
    return reinterpret_cast<GraphPane*>(this);
  }

 private:
  CallLog& m_log;
};

// Takes no snapshots, so nothing can be undone through it; a test compares the sequence of step
// names.
class FakeUndoLog : public IUndoLog {
 public:
  void PushStaffDataUndoStep(CScoreSession&) override { log.push_back("staff data"); }
  void PushCursorSetStep(CScoreSession&) override { log.push_back("cursor set"); }
  // The scope number goes into the entry, so a call with scope 128 reads "snapshots 128" and a
  // test can tell which scope was recorded.
  void PushScopeSnapshots(CScoreSession&, int scope) override
  {
    log.push_back("snapshots " + std::to_string(scope));
  }
  void PushCurrentStaffSnapshot(CScoreSession&) override { log.push_back("staff snapshot"); }
  void DropPendingStep(CScoreSession&) override { log.push_back("drop"); }
  int MakeInitialSnapshot(CScoreSession&) override
  {
    log.push_back("initial snapshot");
    return 1;
  }
  CallLog log;
};

/// Installed for its lifetime.
class FakeEditorServices : public EditorServices {
 public:
  FakeEditorServices() : m_scope(*this) {}

  // A negative tempoEntries means no buffer, while 0 gives a buffer that is present but empty.
  // Settings are read at the call, so later changes do not reach a buffer already handed out.
  std::unique_ptr<ITempoBuffer> CreateTempoBuffer(CScoreSession&) override
  {
    if (tempoEntries < 0)
      return nullptr;
    return std::make_unique<FakeTempoBuffer>(tempoLog, tempoEntries, smoothResult);
  }
  std::unique_ptr<IGraphPaneManager> CreateGraphPaneManager(CScoreSession&) override
  {
    return withPanes ? std::make_unique<FakeGraphPanes>(paneLog) : nullptr;
  }
  GraphPaneSettings ViewGraphSettings() override { return graphSettings; }
  uint32_t PaletteModeWord() override { return modeWord; }
  bool TempoGraphNoticeEnabled() override { return noticeEnabled; }
  // Records the text and answers the tick box setting, but leaves noticeEnabled alone; that
  // changes in DisableTempoGraphNotice.
  bool ShowTempoGraphNotice(std::string_view text, std::string_view) override
  {
    noticesShown.emplace_back(text);
    return tickDoNotShow;
  }
  void DisableTempoGraphNotice() override { noticeEnabled = false; }
  // Hands out the address of a member, so the pointer is valid just as long as these services.
  IUndoLog* UndoLog() override { return withUndo ? &undo : nullptr; }
  int ComputeLabelIndent(CScoreSession&, int) override { return labelIndent; }

  int tempoEntries = -1;  // -1: no tempo buffer
  int smoothResult = 0;
  bool withPanes = false;
  GraphPaneSettings graphSettings;
  uint32_t modeWord = 0;
  bool noticeEnabled = false;
  bool tickDoNotShow = false;
  bool withUndo = true;
  int labelIndent = 0;
  // Two separate logs: the order between a tempo call and a pane call cannot be read from them.
  CallLog tempoLog, paneLog;
  std::vector<std::string> noticesShown;
  FakeUndoLog undo;

 private:
  // Declared last, so it is constructed after the settings and logs above and destroyed before
  // them.
  ScopedEditorServices m_scope;
};

}  // namespace kvtest
