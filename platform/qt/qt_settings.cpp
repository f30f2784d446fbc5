/*
 * Keeps typed values in a QSettings INI store under normalised section/entry keys. Reads and
 * writes build the key first and give up on an empty one; reads also tell byte arrays from text,
 * so a value of one kind is not returned as the other. Writes change the store in memory, and the
 * sync() in Flush() or the destructor brings them to disk at the latest.
 */
#include "platform/qt/qt_settings.h"

#include <QFile>

#include "platform/core/memory_settings.h"

namespace kv {
namespace {

// "section/entry" normalised; empty when either name is empty.
QString Key(std::string_view section, std::string_view entry)
{
  std::string s = NormaliseSettingName(section);
  std::string e = NormaliseSettingName(entry);
  if (s.empty() || e.empty())
    return {};
  // QSettings takes the slash as its group separator, so the section becomes the INI group.
  return QString::fromUtf8(s + '/' + e);
}

bool IsBinary(const QVariant& v)
{
  return v.metaType().id() == QMetaType::QByteArray;
}

}  // namespace

QtSettings::QtSettings()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Almerin"),
                                             QStringLiteral("Korvandeli Guitar 2.0")))
{
}

QtSettings::QtSettings(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

QtSettings::~QtSettings()
{
  m_settings->sync();
}

std::optional<int32_t> QtSettings::ReadInt(std::string_view section, std::string_view entry)
{
  QString key = Key(section, entry);
  if (key.isEmpty())
    return std::nullopt;
  QVariant v = m_settings->value(key);
  if (!v.isValid() || IsBinary(v))
    return std::nullopt;
  // A number loaded from the INI file is a string, while one set in this run is still an int;
  // toString() handles both.
  return ParseDecimalInt(v.toString().trimmed().toStdString());
}

std::optional<std::string> QtSettings::ReadString(std::string_view section, std::string_view entry)
{
  QString key = Key(section, entry);
  if (key.isEmpty())
    return std::nullopt;
  QVariant v = m_settings->value(key);
  if (!v.isValid() || IsBinary(v))
    return std::nullopt;
  // QSettings splits such a value at its commas: a,b arrives as a list of a and b and is joined to
  // a,b again.
  if (v.metaType().id() == QMetaType::QStringList)  // an unquoted text with commas
    return v.toStringList().join(QLatin1Char(',')).toStdString();
  return v.toString().toStdString();
}

std::optional<std::vector<uint8_t>> QtSettings::ReadBinary(std::string_view section, std::string_view entry)
{
  QString key = Key(section, entry);
  if (key.isEmpty())
    return std::nullopt;
  QVariant v = m_settings->value(key);
  // A missing entry gives an invalid QVariant, which fails this test too; an empty byte array
  // passes and yields an empty vector.
  if (!IsBinary(v))
    return std::nullopt;
  QByteArray bytes = v.toByteArray();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool QtSettings::WriteInt(std::string_view section, std::string_view entry, int32_t value)
{
  QString key = Key(section, entry);
  if (key.isEmpty() || !m_settings->isWritable())
    return false;
  m_settings->setValue(key, value);
  return true;
}

bool QtSettings::WriteString(std::string_view section, std::string_view entry, std::string_view text)
{
  QString key = Key(section, entry);
  if (key.isEmpty() || !m_settings->isWritable())
    return false;
  m_settings->setValue(key, QString::fromUtf8(text.data(), qsizetype(text.size())));
  return true;
}

bool QtSettings::WriteBinary(std::string_view section, std::string_view entry, std::span<const uint8_t> bytes)
{
  QString key = Key(section, entry);
  if (key.isEmpty() || !m_settings->isWritable())
    return false;
  m_settings->setValue(key, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  return true;
}

bool QtSettings::Remove(std::string_view section, std::string_view entry)
{
  QString key = Key(section, entry);
  // QSettings::remove() with an empty key would delete every entry, so an empty key must not reach
  // it.
  if (!key.isEmpty())
    m_settings->remove(key);
  return m_settings->isWritable();
}

bool QtSettings::Clear()
{
  m_settings->clear();
  return m_settings->isWritable();
}

bool QtSettings::SetAsideDamagedFile(const QString& keptAs)
{
  // QFile::copy() does not overwrite, so an older kept file has to go first.
  QFile::remove(keptAs);
  const bool kept = QFile::copy(m_settings->fileName(), keptAs);
  const QString path = m_settings->fileName();
  // The old QSettings goes before its file does, because its destructor can still write pending
  // changes to that path.
  m_settings.reset();
  QFile::remove(path);
  m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  return kept;
}

bool QtSettings::Flush()
{
  m_settings->sync();
  // sync() returns nothing; status() covers both access and format errors, so a damaged file gives
  // false here.
  return m_settings->status() == QSettings::NoError;
}

}  // namespace kv
