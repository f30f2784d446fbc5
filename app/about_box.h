// Help > About and the box shown at start-up: the program's picture, version
// and maker's lines, its sound, and two extras: the statistics panel
// (Shift+Ctrl double-click) and the credits (double-click on the icon).
// Dealers opens the dealers' list.
#pragma once

#include <QDialog>
#include <QLabel>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class CMidDoc;

/// Plays the About box's sound; false when the audio output is busy.
class AboutSound {
 public:
  virtual ~AboutSound() = default;
  virtual bool Play() = 0;
  virtual void Stop() = 0;
};

/// Installs the program's player (null: the box is silent); the previous.
AboutSound* SetAboutSound(AboutSound* sound);
/// The program's player: a short chime on the desktop's audio output,
/// which is let go when the chime ends.
std::unique_ptr<AboutSound> MakeAboutChime();

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 100,
    IDC_PICTURE = 1076,
    IDC_ICON = 1084,
    IDC_DEALERS = 1024,
    IDC_STATISTICS = 1167,
  };

  /// secondsRunning: the seconds since this run started.
  explicit CAboutDlg(QWidget* parent = nullptr, std::function<uint32_t()> secondsRunning = {});
  ~CAboutDlg() override;

  bool StatisticsShown() const;
  QPlainTextEdit* Statistics() const { return m_statistics; }
  /// The statistics text as the panel shows it.
  QString StatisticsText() const;

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ShowStatistics(bool show);

  std::function<uint32_t()> m_secondsRunning;
  QLabel* m_icon;
  QPlainTextEdit* m_statistics;
  // Opening the box took the MIDI output from this document's playback.
  CMidDoc* m_pausedDoc = nullptr;
  bool m_outputTaken = false;
};

/// The credits: five pages, Next through them, OK after the last.
class CPublisherDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 199, IDC_TEXT = 1152 };
  static constexpr int kPages = 5;

  explicit CPublisherDlg(QWidget* parent = nullptr);
  int NextPage() const { return m_nextPage; }
  QPushButton* NextButton() const { return m_next; }
  QPlainTextEdit* TextBox() const { return m_text; }

 protected:
  /// Shift+double-click on the text: the page's stored form, selected and
  /// copied to the clipboard.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnNext();
  void CopyStoredForm();

  int m_nextPage = 0;
  QPlainTextEdit* m_text;
  QPushButton* m_next;
};

class CDealersDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 202, IDC_TEXT = 1152 };
  explicit CDealersDlg(QWidget* parent = nullptr);
};

/// A web address shown as a link: underlined, blue, centred, with the hand
/// cursor; a click (pressed and released on it) opens it in the browser.
class CHyperlinkStatic : public QLabel {
  Q_OBJECT
 public:
  explicit CHyperlinkStatic(const QString& address, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool m_pressed = false;
};

/// Shown before the help on using help: what the help offers and the
/// maker's pages as links.
class CAboutHelpDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 129, IDC_LINK1 = 1088, IDC_LINK2 = 1089, IDC_LINK3 = 1090 };
  explicit CAboutHelpDlg(QWidget* parent = nullptr);
};

/// Shows the About box modally over parent.
void ShowAboutBox(QWidget* parent, std::function<uint32_t()> secondsRunning = {});
/// The box of every start: opened over the active window without holding
/// start-up up; it deletes itself when closed.
void OpenStartupAboutBox(std::function<uint32_t()> secondsRunning);
