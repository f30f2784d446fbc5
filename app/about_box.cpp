/*
 * Runs the About box and the dialogs around it: credits, dealers' list and the page about the
 * help. Opening the box plays the installed sound; if that fails, the constructor pauses the
 * current MIDI document, sends it an output mask of 0 and tries again, and the destructor undoes
 * both. The two are a pair, so the box has to be destroyed, not just hidden, for playback to come
 * back. Most texts are loaded by number from the program's resources, and the credits are decoded
 * on their way to the screen.
 */
#include "app/about_box.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/score_app.h"
#include "app/settings_blocks.h"
#include "app/shell_helpers.h"
#include "app/startup_platform.h"
#include "midi/midi_doc.h"
#include "midi/midi_doc_context.h"
#include "platform/audio/wave_player.h"
#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/app_base.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/held_keys.h"
#include "platform/qt/mdi_frame.h"

namespace {

constexpr uint32_t kProgramName = 57344;
constexpr uint32_t kStatisticsFormat = 24;
constexpr uint32_t kFirstCreditsPage = 240;  // 240..244
constexpr uint32_t kDevelopersCaption = 246;
constexpr uint32_t kMusicCaption = 247;
constexpr uint32_t kOkText = 24604;
constexpr uint32_t kDealersText = 360;  // RCDATA
constexpr size_t kDealersBuffer = 4086;
constexpr uint32_t kOutputPorts = 0x99000000;  // value: the output mask, 0 none
constexpr int kTabStopUnits = 16;
constexpr char kVersion[] = "2.0";
constexpr char kBuildDate[] = __DATE__;

// Not owned here: whoever installs the sound keeps it alive while a box may be open, since the box
// calls straight through this pointer.
AboutSound* g_sound = nullptr;

QString Text(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

/// The box's picture: the program's name over a staff with a clef.
QPixmap Picture(const QString& name)
{
  QPixmap picture(360, 96);
  picture.fill(QColor(0xF4, 0xF1, 0xE8));
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  for (int line = 0; line < 5; ++line)
    painter.drawLine(16, 52 + 8 * line, 344, 52 + 8 * line);
  for (int x : {120, 232, 344})
    painter.drawLine(x, 52, x, 84);
  painter.setBrush(QColor(0x30, 0x30, 0x30));
  // Centres of the note heads. 4 pixels are one staff position: y = 68 lies on the middle line, y
  // = 72 in the space under it.
  const int notes[][2] = {{60, 80}, {84, 72}, {150, 64}, {176, 56}, {200, 68}, {260, 76}, {290, 60}, {316, 52}};
  for (const auto& n : notes)
    painter.drawEllipse(QPointF(n[0], n[1]), 5, 4);
  QFont font = painter.font();
  font.setPixelSize(22);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0x20, 0x3A, 0x70));
  painter.drawText(QRect(0, 6, 360, 36), Qt::AlignCenter, name);
  return picture;
}

// The credits pages are stored with their letters turned half-way round
// the alphabet; the same turn gives them back.
QString ScrambleCredits(const QString& text)
{
  QString turned = text;
  // 13 is half of 26, so two turns restore a letter: 'a' becomes 'n', and 'n' (13 + 13 = 26,
  // remainder 0) becomes 'a'. Other characters pass unchanged. OnNext decodes with this,
  // CopyStoredForm encodes.
  for (QChar& c : turned) {
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
      c = QChar(u'a' + (u - u'a' + 13) % 26);
    else if (u >= u'A' && u <= u'Z')
      c = QChar(u'A' + (u - u'A' + 13) % 26);
  }
  return turned;
}

CMidDoc* CurrentMidiDocument()
{
  // Null when the current document is of another kind; callers test for that.
  return dynamic_cast<CMidDoc*>(&MidiCurrentDoc());
}

}  // namespace

AboutSound* SetAboutSound(AboutSound* sound)
{
  AboutSound* previous = g_sound;
  g_sound = sound;
  return previous;
}

namespace {

// The box's sound: two bell-like notes, a fourth apart.
kv::WaveSound Chime()
{
  kv::WaveSound sound;
  sound.sampleRate = 22050;
  const struct {
    double hertz, startS, lengthS;
  } notes[] = {{659.26, 0.0, 0.45}, {880.0, 0.16, 0.6}};
  // 0.8 s at 22050 Hz is 17640 samples. The later note ends at 0.16 + 0.6 = 0.76 s, so both fit;
  // the loop below cuts a note that would run past the end.
  sound.samples.assign(size_t(sound.sampleRate * 0.8), 0);
  std::vector<double> mix(sound.samples.size(), 0.0);
  for (const auto& note : notes) {
    const size_t first = size_t(note.startS * sound.sampleRate);
    const size_t count = size_t(note.lengthS * sound.sampleRate);
    for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
      const double t = double(i) / sound.sampleRate;
      // Climbs to full level within 1/400 s, about 55 samples, to avoid a click, while fading as
      // exp(-5t): after 0.45 s about a tenth is left.
      const double envelope = std::exp(-5.0 * t) * std::min(1.0, t * 400);
      mix[first + i] += envelope * (std::sin(2 * M_PI * note.hertz * t) + 0.3 * std::sin(4 * M_PI * note.hertz * t));
    }
  }
  // With its overtone a note stays within 1.3, so two give at most 2.6 * 9000 = 23400. The clamp
  // keeps int16_t from overflowing if notes or levels are raised.
  for (size_t i = 0; i < mix.size(); ++i) sound.samples[i] = int16_t(std::clamp(mix[i] * 9000, -32000.0, 32000.0));
  return sound;
}

// Synthesises the chime once and replays it. The timer is the last member, so it is destroyed
// first and cannot fire into a player already gone; its timeout needs a running event loop.
class AboutChime : public AboutSound {
 public:
  AboutChime() : m_sound(Chime())
  {
    m_release.setSingleShot(true);
    QObject::connect(&m_release, &QTimer::timeout, [this] { m_player.Stop(); });
  }
  bool Play() override
  {
    if (!m_player.Play(m_sound))
      return false;
    // Starting a running timer restarts it, so a repeated Play is not cut short by the previous
    // chime's deadline.
    m_release.start(m_sound.DurationMs() + 200);
    return true;
  }
  void Stop() override
  {
    // Cancels the pending release, which would otherwise still stop the player later.
    m_release.stop();
    m_player.Stop();
  }

 private:
  kv::WaveSound m_sound;
  kv::WavePlayer m_player;
  QTimer m_release;  // the output is let go when the chime has ended
};

}  // namespace

std::unique_ptr<AboutSound> MakeAboutChime()
{
  return std::make_unique<AboutChime>();
}

CAboutDlg::CAboutDlg(QWidget* parent, std::function<uint32_t()> secondsRunning)
    : QDialog(parent), m_secondsRunning(std::move(secondsRunning))
{
  const QString name = Text(kProgramName);
  setWindowTitle(tr("About %1").arg(name));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  m_icon = new QLabel(this);
  // The fallback keeps the label visible when no window icon is set; double-clicking it is the way
  // to the credits.
  m_icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MediaVolume).pixmap(32, 32)
                        : QApplication::windowIcon().pixmap(32, 32));
  kv::SetControlId(m_icon, IDC_ICON);
  top->addWidget(m_icon, 0, Qt::AlignTop);
  auto* picture = new QLabel(this);
  picture->setPixmap(Picture(name));
  kv::SetControlId(picture, IDC_PICTURE);
  top->addWidget(picture);
  layout->addLayout(top);
  auto* lines = new QLabel(tr("Version %1\n"
                              "Turns printed sheet music into scores you can edit and play.\n"
                              "Music font: Bravura (SIL Open Font License).")
                               .arg(QLatin1String(kVersion)),
                           this);
  layout->addWidget(lines);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* dealers = buttons->addButton(tr("&Dealers"), QDialogButtonBox::ActionRole);
  kv::SetControlId(dealers, IDC_DEALERS);
  connect(dealers, &QPushButton::clicked, this, [this] {
    CDealersDlg list(this);
    list.exec();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDlg::accept);
  layout->addWidget(buttons);
  m_statistics = new QPlainTextEdit(this);
  m_statistics->setReadOnly(true);
  // A horizontal dialog unit is a quarter of the average character width: with 6-pixel characters
  // the stops are 16 * 6 / 4 = 24 pixels apart.
  m_statistics->setTabStopDistance(kTabStopUnits * fontMetrics().averageCharWidth() / 4.0);  // dialog units
  m_statistics->setMinimumHeight(7 * fontMetrics().lineSpacing() + 12);
  kv::SetControlId(m_statistics, IDC_STATISTICS);
  m_statistics->hide();
  layout->addWidget(m_statistics);
  // Ties the box to its layout's size hint, so it grows and shrinks by itself when ShowStatistics
  // toggles the panel.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The sound, unless Shift is held (also while the program starts, before
  // any key event). A busy audio output is freed by pausing playback and
  // taking the MIDI output away until the box closes.
  if (g_sound && !(kv::HeldModifiers() & Qt::ShiftModifier) && !g_sound->Play()) {
    if (CMidDoc* doc = CurrentMidiDocument()) {
      // Only a document that is really playing is paused and remembered; one already paused must
      // not start when the box closes.
      if (doc->Transport().IsActivelyPlaying()) {
        doc->m_Player.Pause();
        m_pausedDoc = doc;
      }
      // Sent even when nothing was playing, hence a flag separate from m_pausedDoc.
      doc->SendTimerMessage(kOutputPorts, 0);
      m_outputTaken = true;
    }
    // Last try, its result ignored: the box opens silently if the output is still busy.
    g_sound->Play();
  }
}

CAboutDlg::~CAboutDlg()
{
  // The MIDI output goes back to what the document had chosen before any
  // playback resumes.
  if (CMidDoc* doc = CurrentMidiDocument(); doc && m_outputTaken)
    doc->SendTimerMessage(kOutputPorts, doc->m_Player.m_dwOutputMask);
  // The saved pointer is compared with the current document before it is used, as the document may
  // have changed while the box was open. The IsPaused test leaves alone playback that was stopped
  // or resumed meanwhile.
  if (m_pausedDoc && m_pausedDoc == CurrentMidiDocument() && m_pausedDoc->Transport().IsPaused())
    m_pausedDoc->m_Player.Resume();
}

// With Shift held, OK replays the sound and the box stays open. Otherwise the sound stops before
// closing, ahead of the destructor handing the MIDI output back.
void CAboutDlg::accept()
{
  if (kv::HeldModifiers() & Qt::ShiftModifier) {
    if (g_sound)
      g_sound->Play();
    return;
  }
  if (g_sound)
    g_sound->Stop();
  QDialog::accept();
}

// Escape and the window's close button arrive here. There is no Shift test, so they close the box
// even when accept would not.
void CAboutDlg::reject()
{
  if (g_sound)
    g_sound->Stop();
  QDialog::reject();
}

bool CAboutDlg::StatisticsShown() const
{
  return m_statistics->isVisible();
}

QString CAboutDlg::StatisticsText() const
{
  const app::SettingsBlocks& blocks = app::Settings();
  const app::ApplicationSettingsView settings = app::AppSettings();
  // Saved time plus this run's seconds, 0 without a callback. A total of 7384 s prints as 7384 /
  // 3600 = 2 hours, 7384 / 60 % 60 = 3 minutes and 7384 % 60 = 4 seconds.
  const uint32_t total = settings.RunningTime() + (m_secondsRunning ? m_secondsRunning() : 0);
  const uint16_t recognitions = kv::LoadU16LE(blocks.VAVDocumentSettings.data(), app::vav_document::kRecognitionCount);
  const uint16_t conversions = kv::LoadU16LE(blocks.VAVDocumentSettings.data(), app::vav_document::kConversionCount);
  QString text = Text(kStatisticsFormat);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // The format is a resource the compiler cannot check: its conversions must match these arguments
  // in type and order, a string, seven ints and a string.
  return QString::asprintf(text.toUtf8().constData(), kVersion, int(app::kCurrentIniVersion),
                           int(settings.RunCounter()), int(total / 3600), int(total / 60 % 60), int(total % 60),
                           int(recognitions), int(conversions), kBuildDate);
}

void CAboutDlg::ShowStatistics(bool show)
{
  // Rebuilt at every opening; the figures stand still while the panel is shown.
  if (show)
    m_statistics->setPlainText(StatisticsText());
  m_statistics->setVisible(show);
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
  const Qt::KeyboardModifiers held = event->modifiers();
  // The statistics answer Shift+Ctrl with a beep; a beep that cannot sound
  // leaves them closed.
  const auto beep = [] {
    if (CScoreApp* app = CScoreApp::Get())
      return app->Platform().Beep();
    QApplication::beep();
    return true;
  };
  // beep() comes last in the test, so it sounds only with both keys held. If it fails, the icon
  // test still runs and may open the credits.
  if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier) && beep()) {
    ShowStatistics(!StatisticsShown());
  } else if (m_icon->geometry().contains(event->position().toPoint())) {
    CPublisherDlg credits(this);
    credits.exec();
  }
  QDialog::mouseDoubleClickEvent(event);
}

CPublisherDlg::CPublisherDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Publisher"));
  auto* layout = new QVBoxLayout(this);
  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; }"));
  m_text->setMinimumSize(360, 160);
  kv::SetControlId(m_text, IDC_TEXT);
  layout->addWidget(m_text);
  m_next = new QPushButton(tr("Next"), this);
  m_next->setDefault(true);
  kv::SetControlId(m_next, 1);
  layout->addWidget(m_next, 0, Qt::AlignRight);
  connect(m_next, &QPushButton::clicked, this, &CPublisherDlg::OnNext);
  // Mouse events of a text box go to its viewport; a filter on m_text itself would miss the
  // double-click.
  m_text->viewport()->installEventFilter(this);
  // Shows the first page the way the button does; it needs m_text and m_next, so it runs last.
  OnNext();
}

bool CPublisherDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == m_text->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ShiftModifier)) {
    CopyStoredForm();
    // Swallowed, or the text box would select the word under the mouse and undo selectAll.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CPublisherDlg::CopyStoredForm()
{
  // The page as the string table stores it, written as a string entry.
  QString stored;
  // Letters are turned before escapes are added, so the n of an added \n stays an n: "Hi" and a
  // line break give Uv\n. Doubling real backslashes keeps them apart from escapes.
  for (const QChar c : ScrambleCredits(m_text->toPlainText())) {
    if (c == QLatin1Char('\\'))
      stored += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\r'))
      stored += QStringLiteral("\\r");
    else if (c == QLatin1Char('\n'))
      stored += QStringLiteral("\\n");
    else
      stored += c;
  }
  m_text->setPlainText(stored);
  m_text->selectAll();
  QApplication::clipboard()->setText(stored);
}

void CPublisherDlg::OnNext()
{
  // m_nextPage counts the pages already shown, strings 240 to 244. The third changes the title,
  // the fifth changes it again and relabels the button, and a sixth call closes the dialog.
  if (m_nextPage >= kPages) {
    accept();
    return;
  }
  m_text->setPlainText(ScrambleCredits(Text(kFirstCreditsPage + uint32_t(m_nextPage))));
  ++m_nextPage;
  if (m_nextPage == 3)
    setWindowTitle(Text(kDevelopersCaption));
  if (m_nextPage == kPages) {
    setWindowTitle(Text(kMusicCaption));
    m_next->setText(Text(kOkText));
  }
}

CDealersDlg::CDealersDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Dealers"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QPlainTextEdit(this);
  text->setReadOnly(true);
  text->setMinimumSize(360, 180);
  kv::SetControlId(text, IDC_TEXT);
  // The text ends at its first zero byte, and within the dialog's buffer.
  const std::span<const uint8_t> data = kv::LoadRcData(kDealersText);
  // At most 4085 bytes: 5000 bytes without a zero are cut there. The loop tests the limit before
  // reading, so an empty resource gives an empty text.
  const size_t limit = std::min(data.size(), kDealersBuffer - 1);
  size_t length = 0;
  while (length < limit && data[length] != 0)
    ++length;
  text->setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(data.data()), qsizetype(length)));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

CHyperlinkStatic::CHyperlinkStatic(const QString& address, QWidget* parent) : QLabel(address, parent)
{
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
  setToolTip(address);
}

void CHyperlinkStatic::paintEvent(QPaintEvent*)
{
  // Replaces QLabel's own painting, so the address is drawn as plain text whatever it contains.
  QPainter painter(this);
  QFont underlined = font();
  underlined.setUnderline(true);
  painter.setFont(underlined);
  painter.setPen(QColor(0, 0, 255));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void CHyperlinkStatic::mousePressEvent(QMouseEvent* event)
{
  m_pressed = event->button() == Qt::LeftButton;
}

void CHyperlinkStatic::mouseReleaseEvent(QMouseEvent* event)
{
  // Qt sends the release to the widget that was pressed, even from outside it; the rect() test
  // lets the user drag away to cancel.
  const bool click =
      m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  m_pressed = false;
  if (!click)
    return;
  // The message may come after the box has closed.
  ShellOpen(text(), nullptr, [page = text()] {
    // Uses only its own copy of the address and the static tr, never the label, which may be gone.
    kv::ShowMessage(tr("The page %1 could not be opened: no web browser answered.").arg(page).toStdString(), {},
                    kv::MessageIcon::Warning);
  });
}

CAboutHelpDlg::CAboutHelpDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("About Help"));
  auto* layout = new QVBoxLayout(this);
  auto* text =
      new QLabel(tr("The help explains every menu command, tool and dialog box of Korvandeli Guitar 2.0.\n"
                    "Press F1 in a dialog box for its help, or choose Help Topics from the Help menu.\n\n"
                    "The manual, answers to frequent questions and updates are on our web pages:"),
                 this);
  text->setWordWrap(true);
  layout->addWidget(text);
  const char* addresses[3] = {"https://www.almerin.example/korvandeli/help",
                              "https://www.almerin.example/korvandeli/faq",
                              "https://www.almerin.example/korvandeli/downloads"};
  // Paired by index with addresses.
  const int ids[3] = {IDC_LINK1, IDC_LINK2, IDC_LINK3};
  for (int i = 0; i < 3; ++i) {
    auto* link = new CHyperlinkStatic(QString::fromLatin1(addresses[i]), this);
    kv::SetControlId(link, ids[i]);
    layout->addWidget(link);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

void ShowAboutBox(QWidget* parent, std::function<uint32_t()> secondsRunning)
{
  CAboutDlg box(parent, std::move(secondsRunning));
  box.exec();
}

void OpenStartupAboutBox(std::function<uint32_t()> secondsRunning)
{
  // Owned by the main window, which is not active yet at start-up: a box
  // without an owner would outlive it and keep the program running.
  QWidget* owner = kv::AppBase::Instance() ? kv::AppBase::Instance()->MainFrame() : nullptr;
  auto* box = new CAboutDlg(owner ? owner : QApplication::activeWindow(), std::move(secondsRunning));
  // Closing deletes the box, and its destructor gives the MIDI output back. secondsRunning is
  // called after this function has returned, so it must not refer to the caller's locals.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}
