// The program's settings store: an INI file in the user's config folder
// ($XDG_CONFIG_HOME/Almerin/Korvandeli Guitar 2.0.ini) through QSettings.
// Names are stored in their normalised form; binary values as byte arrays.
#pragma once

#include <QSettings>
#include <memory>

#include "platform/core/settings.h"

namespace kv {

class QtSettings : public SettingsStore {
 public:
  /// The store of organisation "Almerin", application "Korvandeli Guitar 2.0".
  QtSettings();
  /// A store in the given INI file.
  explicit QtSettings(const QString& iniPath);
  ~QtSettings() override;

  std::optional<int32_t> ReadInt(std::string_view section, std::string_view entry) override;
  std::optional<std::string> ReadString(std::string_view section, std::string_view entry) override;
  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view section, std::string_view entry) override;
  bool WriteInt(std::string_view section, std::string_view entry, int32_t value) override;
  bool WriteString(std::string_view section, std::string_view entry, std::string_view text) override;
  bool WriteBinary(std::string_view section, std::string_view entry, std::span<const uint8_t> bytes) override;
  bool Remove(std::string_view section, std::string_view entry) override;
  bool Clear() override;
  bool Flush() override;

  QString FileName() const { return m_settings->fileName(); }
  /// True when the file could not be read as settings.
  bool IsDamaged() const { return m_settings->status() == QSettings::FormatError; }
  /// Copies a damaged file to keptAs and starts the store empty; false when
  /// the copy could not be made (the store is emptied all the same).
  bool SetAsideDamagedFile(const QString& keptAs);

 private:
  std::unique_ptr<QSettings> m_settings;
};

}  // namespace kv
