/*
 * A timer polls the document and writes a copy when the rule is met. Check measures time and edits
 * since the last copy against the settings, read afresh at each poll, and hands over to SaveNow,
 * which writes to Target() and on success calls Reset to start both measures again. The user's own
 * saves must call Reset too.
 */
#include "app/auto_save.h"

#include <QFileInfo>
#include <QSaveFile>

#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "editor/vav_writer.h"
#include "platform/core/bytes.h"
#include "score/score_header.h"

namespace {

constexpr int kPollMs = 2000;

}  // namespace

AutoSaver::AutoSaver(CEMFDoc& document) : m_document(document)
{
  m_since.start();
  m_timer.setInterval(kPollMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { Check(m_since.elapsed()); });
  m_timer.start();
}

void AutoSaver::Reset()
{
  m_since.restart();
  m_savedEdits = m_document.Editor() ? m_document.Editor()->m_editCount : 0;
}

QString AutoSaver::Target() const
{
  const QString own = m_document.PathName();
  if (own.isEmpty())
    return QString::fromStdString(app::Settings().autoSaveFile);
  // completeBaseName drops just the last suffix: /music/a.b.vav gives /music/a.b.AutoSave.vav.
  const QFileInfo info(own);
  return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".AutoSave.vav");
}

bool AutoSaver::Check(int64_t elapsedMs)
{
  const CScoreEditor* editor = m_document.Editor();
  if (!editor || !m_document.Score() || editor->m_editCount == m_savedEdits)
    return false;
  const auto& block = app::Settings().VAVDocumentSettings;
  const int rule = block[app::vav_document::kAutoSaveRule];
  const int64_t minutes = kv::LoadLE<uint16_t>(block.data() + app::vav_document::kAutoSaveMinutes);
  const uint32_t actions = kv::LoadLE<uint16_t>(block.data() + app::vav_document::kAutoSaveActions);
  // 15 minutes are 900000 ms; polling can make a copy about two seconds late.
  const bool timeDue = elapsedMs >= minutes * 60000;
  const bool actionsDue = editor->m_editCount - m_savedEdits >= actions;
  bool due = false;
  switch (rule) {
    case 0: due = timeDue; break;
    case 1: due = actionsDue; break;
    case 2: due = timeDue || actionsDue; break;
    // Rule 3, and any value above it, saves nothing.
    default: break;
  }
  return due && SaveNow();
}

bool AutoSaver::SaveNow()
{
  const QString target = Target();
  ScoreBuffer* score = m_document.Score();
  if (target.isEmpty() || !score)
    return false;
  // Never over the score's own file, whatever the setting names.
  if (!m_document.PathName().isEmpty() &&
      QFileInfo(target).absoluteFilePath() == QFileInfo(m_document.PathName()).absoluteFilePath())
    return false;
  std::vector<uint8_t> bytes;
  {
    ScopedCurrentScore current(m_document.Header());
    bytes = WriteVav(score);
  }
  if (bytes.empty())
    return false;
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
      !file.commit())
    return false;
  // Reached after a complete write alone: a failed save leaves both measures running, so the next
  // poll tries again.
  Reset();
  return true;
}
