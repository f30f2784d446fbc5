/*
 * Lets the user choose MIDI devices and thru, and carries the choice as bit masks.
 * RunMidiDevicesCommand copies the document's masks into the dialog, has OnInitDialog build the
 * lists from them, and hands the result back to the document after OK. The masks must therefore be
 * set before OnInitDialog runs. While the dialog is open the choice lives in the list selections
 * alone; accept turns them into masks again.
 */
#include "midi_ui/midi_devices_dlg.h"

#include "midi/midi_doc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "midi/device_masks.h"
#include "midi/midi_in_monitor.h"
#include "midi/timer_binding.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStringMapper = 24704;

void AddDevice(QListWidget* list, const QString& name, int data, uint32_t mask)
{
  // Constructing the item with the list as parent also inserts it. That has to come before
  // setSelected, which has no effect on an item outside a list.
  auto* item = new QListWidgetItem(name, list);
  item->setData(Qt::UserRole, data);
  item->setSelected((mask >> (data % 32)) & 1);
}

// Inverse of AddDevice: selected items with data 0 and 2 give mask 5. A bit without an entry in
// the list cannot come back from here.
uint32_t SelectedMask(const QListWidget* list)
{
  uint32_t mask = 0;
  for (const QListWidgetItem* item : list->selectedItems()) mask |= 1u << (item->data(Qt::UserRole).toInt() % 32);
  return mask;
}

}  // namespace

CMidiDevicesDlg::CMidiDevicesDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Midi devices"));
  m_inputLabel = new QLabel(tr("&Input:"), this);
  m_inputs = new QListWidget(this);
  m_outputLabel = new QLabel(tr("&Output:"), this);
  m_outputs = new QListWidget(this);
  m_inputLabel->setBuddy(m_inputs);
  m_outputLabel->setBuddy(m_outputs);
  m_inputLabel->setObjectName(QString::number(IDC_INPUT_LABEL));
  m_inputs->setObjectName(QString::number(IDC_INPUT_LIST));
  m_outputLabel->setObjectName(QString::number(IDC_OUTPUT_LABEL));
  m_outputs->setObjectName(QString::number(IDC_OUTPUT_LIST));
  for (QListWidget* list : {m_inputs, m_outputs}) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  // The input list stays hidden: recording and thru use the stored choice.
  m_inputLabel->hide();
  // Though hidden, the list is still filled and selected, because accept reads the input mask from
  // it.
  m_inputs->hide();
  m_thru = new QCheckBox(tr("MIDI &thru"), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_outputs, &QListWidget::itemSelectionChanged, this, &CMidiDevicesDlg::OnOutputSelectionChanged);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_inputLabel);
  layout->addWidget(m_inputs);
  layout->addWidget(m_outputLabel);
  layout->addWidget(m_outputs);
  layout->addWidget(m_thru);
  layout->addWidget(buttons);
  resize(270, 300);
}

void CMidiDevicesDlg::OnInitDialog()
{
  // Selecting entries emits itemSelectionChanged; the flag keeps OnOutputSelectionChanged from
  // correcting a half-filled list.
  m_filling = true;
  m_inputs->clear();
  m_outputs->clear();
  const kv::midi::MidiDevices* devices = TimerDevices();
  const int inputs = devices ? std::min(devices->InputCount(), kMaxMidiPorts) : 0;
  for (int device = 0; device < inputs; ++device)
    AddDevice(m_inputs, QString::fromStdString(devices->InputName(device)), device, m_inputMask);
  AddDevice(m_outputs, QString::fromUtf8(kv::LoadString(kStringMapper)), 0, m_outputMask);
  // Entry 0 belongs to the mapper, so one device fewer fits. Output device 0 gets entry and mask
  // bit 1, device 1 gets bit 2.
  const int outputs = devices ? std::min(devices->OutputCount(), kMaxMidiPorts - 1) : 0;
  for (int device = 0; device < outputs; ++device)
    AddDevice(m_outputs, QString::fromStdString(devices->OutputName(device)), device + 1, m_outputMask);
  m_thru->setChecked(IsMidiThruOn() != 0);
  m_filling = false;
}

// Runs after each selection change and repairs it. Its own setSelected calls emit the signal
// again, so m_filling is raised around them to stop the recursion.
void CMidiDevicesDlg::OnOutputSelectionChanged()
{
  if (m_filling || m_outputs->count() == 0)
    return;
  QListWidgetItem* mapper = m_outputs->item(0);
  const QList<QListWidgetItem*> selected = m_outputs->selectedItems();
  m_filling = true;
  if (selected.isEmpty()) {
    // The choice is never empty: the mapper stands in.
    mapper->setSelected(true);
  } else if (selected.size() > 1 && mapper->isSelected()) {
    // The mapper is always alone: the item just chosen wins, so devices
    // can be added to one another with Ctrl+click while the mapper is on.
    QListWidgetItem* current = m_outputs->currentItem();
    // If the current item is a selected device, the mapper gives way. Otherwise, as when the
    // mapper itself was just added, the devices are deselected.
    if (current && current != mapper && current->isSelected()) {
      mapper->setSelected(false);
    } else {
      for (QListWidgetItem* item : selected)
        if (item != mapper)
          item->setSelected(false);
    }
  }
  m_filling = false;
}

void CMidiDevicesDlg::accept()
{
  // Nothing outside the dialog changes before this point, so Cancel leaves the stored masks, the
  // working copies and thru as they were.
  m_inputMask = SelectedMask(m_inputs);
  m_outputMask = SelectedMask(m_outputs);
  WriteStoredMasks(m_inputMask, m_outputMask);
  InputDeviceMaskByte = m_inputMask;
  OutputPortMaskByte = m_outputMask;
  SetMidiThru(m_thru->isChecked() ? 1 : 0);
  QDialog::accept();
}

bool RunMidiDevicesCommand(CMidDoc& doc, QWidget* parent)
{
  CMidiDevicesDlg dialog(parent);
  dialog.m_inputMask = doc.m_Recorder.m_dwInputMask;
  dialog.m_outputMask = doc.m_Player.m_dwOutputMask;
  dialog.OnInitDialog();
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // The document is made current only after the dialog has closed, for the time the new masks are
  // applied.
  ScopedMidiDoc current(doc);
  doc.ApplyDeviceSelection(dialog.m_inputMask, dialog.m_outputMask);
  return true;
}
