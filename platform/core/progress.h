// Progress of long work.
//
// Begin/Step/Cancelled/End on the installed Progress object. Nested Begin
// calls share the outermost one: only the outermost Begin shows, only the
// matching End hides, inner steps go to the same display. The default object
// shows nothing and is never cancelled.
#pragma once

#include <string>
#include <string_view>

namespace kv {

class Progress {
 public:
  virtual ~Progress() = default;

  void Begin(std::string_view text, int total);
  /// position counts from 0 to the total given to the outermost Begin.
  void Step(int position);
  /// True once the user asked to stop; stays true until the outermost End.
  bool Cancelled();
  void End();
  int Depth() const { return m_depth; }

 protected:
  virtual void OnShow(std::string_view /*text*/, int /*total*/) {}
  virtual void OnStep(int /*position*/) {}
  virtual bool OnPollCancel() { return false; }
  virtual void OnHide() {}

 private:
  int m_depth = 0;
  bool m_cancelled = false;
};

Progress& CurrentProgress();
/// Installs p (not owned; nullptr restores the default) and returns the
/// previous one.
Progress* InstallProgress(Progress* p);

/// Begin in the constructor, End in the destructor, on the current progress.
class ProgressScope {
 public:
  ProgressScope(std::string_view text, int total) : m_progress(CurrentProgress()) { m_progress.Begin(text, total); }
  ~ProgressScope() { m_progress.End(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  void Step(int position) { m_progress.Step(position); }
  bool Cancelled() { return m_progress.Cancelled(); }

 private:
  Progress& m_progress;
};

}  // namespace kv
