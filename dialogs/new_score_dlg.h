// CNewScoreDlg, the New Score dialog: the system type (staves per system
// with their spacing and instruments), systems per page, staff, system and
// line spacing, the page (Page Setup), the tempo (Tempo), the title and
// composer, the opening key and meter, and whether clefs are put in. In
// new-score mode its values start from the new-score defaults and go back
// there on OK; in new-part mode only the types that form one part are
// offered and nothing is stored.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <vector>

#include "platform/qt/dialog_exchange.h"
#include "score/structure_tables.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

class CNewScoreDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 153,
    IDC_PAGE_SETUP = 1024,
    IDC_TEMPO = 1025,
    IDC_INSERT_CLEFS = 1040,
    IDC_SHOW_TITLE = 1050,
    IDC_SHOW_COMPOSER = 1051,
    IDC_SYSTEM_TYPE = 1136,
    IDC_KEY = 1137,
    IDC_METER = 1138,
    IDC_STAVES = 1152,
    IDC_SYSTEMS = 1153,
    IDC_STAFF_SPACING = 1154,
    IDC_SYSTEM_SPACING = 1155,
    IDC_LINE_SPACING = 1156,
    IDC_TITLE = 1162,
    IDC_COMPOSER = 1163,
    IDC_PART_NAME = 1164,
  };
  static constexpr int kTitleChars = 47;

  /// Members start from the new-score defaults (defaults: the 44-byte
  /// block of the document settings).
  CNewScoreDlg(const uint8_t* defaults, QWidget* parent = nullptr);

  int RunNewScore();
  int RunNewPart(const QString& title, const QString& composer);
  /// The layout check of OK: true when the systems fit the page.
  bool PageFits() const;
  /// The defaults block as OK leaves it in new-score mode.
  void StoreDefaults(uint8_t* defaults) const;
  /// The defaults block, changed by OK in new-score mode.
  const std::array<uint8_t, 44>& Defaults() const { return m_defaults; }

  int m_nStaves = 2;
  int m_nSystems = 4;
  int m_nStaffSpacing = 175;
  int m_nSystemSpacing = 240;
  QString m_strTitle;
  QString m_strComposer;
  int m_nSystemType = 0;
  int m_bInsertClefs = 1;
  int m_nLineSpacing = 100;
  QString m_strPartName;
  int m_bShowTitle = 1, m_bShowComposer = 1, m_bShowPartName = 1;
  int m_bNewScore = 1;
  std::vector<int> m_abPartType;
  std::array<uint8_t, LevelDescriptor::kSize> m_ldPage{};
  std::array<uint8_t, StaffList::kSize> m_staffList{};
  std::array<uint8_t, StaffTypeTable::kSize> m_staffTypes{};
  std::array<uint8_t, kMaxStaffListEntries> m_clefs{};
  int m_nTempo = 120;
  int m_nKey = 0;           // -7..7, negative flats
  int m_nMeterNumerator = 0;  // 0 / 4: common time
  int m_nMeterDenominator = 4;

 public slots:
  void accept() override;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Initialise();
  /// Type id of the list's visible index.
  int TypeId(int index) const;
  int SelectedTypeId() const;
  void ApplyType(int typeId, bool force);
  void ReloadMargins(int typeId);
  void OnTypeChanged(int index);
  void OnPageSetup();
  void OnTempo();
  void BuildCustomList();

  std::array<uint8_t, 44> m_defaults{};
  bool m_initialised = false;
  QComboBox* m_type = nullptr;
  QComboBox* m_keyCombo = nullptr;
  QComboBox* m_meterCombo = nullptr;
  std::array<QSpinBox*, 5> m_spins{};
};
