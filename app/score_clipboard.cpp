/*
 * Carries score bytes over the desktop clipboard: PutScoreClip stores them under one MIME type,
 * which the reading functions look for.
 */
#include "app/score_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const char* ScoreClipMimeType()
{
  return "application/x-kv-emfd";
}

bool IsScoreClipAvailable()
{
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasFormat(ScoreClipMimeType());
}

bool PutScoreClip(const std::vector<uint8_t>& data)
{
  // Leaves the clipboard's old content in place.
  if (data.empty())
    return false;
  auto* mime = new QMimeData;
  mime->setData(ScoreClipMimeType(), QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
  // The clipboard takes ownership of mime, so it must not be deleted here.
  QGuiApplication::clipboard()->setMimeData(mime);
  return true;
}

std::vector<uint8_t> TakeScoreClip()
{
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Checked again because another program can replace the content after IsScoreClipAvailable.
  if (!data || !data->hasFormat(ScoreClipMimeType()))
    return {};
  const QByteArray bytes = data->data(ScoreClipMimeType());
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
