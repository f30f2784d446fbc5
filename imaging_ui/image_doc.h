// CImageDoc: the pages of one image file or of a scan (at most 32), the page
// shown and edited, one step of undo, the floating selection (an image lifted
// from the page or pasted, not yet merged) and the retouching state the
// view's tools use: tool, line width, pen colour and selection mode.
//
// A file whose first page cannot be read does not open; a damaged later page
// keeps the pages before it, with a warning. Saving writes every page into a
// new TIFF file that replaces the old one only once it is whole.
//
// Rectangles in image coordinates are {left, top, right, bottom} with right
// and bottom outside the rectangle.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/gear_image.h"
#include "platform/imaging/image.h"
#include "platform/qt/document.h"

/// The settings blocks the image windows read when they are made and keep up
/// to date: ImageDocumentSettings (12 bytes: byte 1 the Image Information
/// unit, byte 2 the tool, byte 3 the line width, 4..7 the selection mode,
/// 8..11 the pen colour), ImageViewSettings (2 bytes: byte 1 the zoom index)
/// and the folder images are saved in. The program installs its own blocks;
/// until then the windows use a private set holding the defaults.
struct ImageWindowSettings {
  uint8_t* document = nullptr;
  uint8_t* view = nullptr;
  std::string* saveFolder = nullptr;
};
ImageWindowSettings& CurrentImageSettings();
/// Installs blocks (a null member keeps the private one); returns the
/// blocks in use before. The private blocks are reset to the defaults.
ImageWindowSettings InstallImageSettings(const ImageWindowSettings& blocks);

/// The file a TIFF save dialog's chosen path names: a .tif or .tiff name is
/// kept as typed (x.tif and x.TIF are two files here), any other ending
/// gives way to ".TIF".
QString TiffSaveName(const QString& chosen);
/// Tells that Tiff CCITT G4 holds one bit per pixel and asks whether grey
/// and colour pages may be saved reduced to black and white.
bool ConfirmGroup4Reduction();
/// page reduced to one bit as recognition reduces it, for a G4 file;
/// nothing, after saying so, when memory is short.
std::optional<kv::Image> Group4Page(const kv::Image& page);

class CImageDoc : public kv::Document {
  Q_OBJECT
 public:
  static constexpr int kMaxPages = 32;

  // Tools (command id - 96).
  static constexpr int kNoTool = 0;
  static constexpr int kSelectionTool = 1;
  static constexpr int kLineTool = 2;
  static constexpr int kBrushTool = 3;
  static constexpr int kDeskewTool = 4;
  static constexpr int kZoomTool = 5;
  static constexpr int kFirstToolCommand = 96;

  // Selection modes (raster operations).
  static constexpr uint32_t kOpaque = 0x00CC0020;       // SRCCOPY
  static constexpr uint32_t kTransparent = 0x008800C6;  // SRCAND

  // Update hints: everything, or the image rectangle passed as the object.
  static constexpr int kHintAll = 0;
  static constexpr int kHintRect = 1;

  // Commands of the document.
  static constexpr int kInvertCommand = 32771;
  static constexpr int kUndoCommand = 57643;
  static constexpr int kRotateAnyCommand = 141;
  static constexpr int kImageInfoCommand = 32815;
  static constexpr int kRotateLeftCommand = 142;
  static constexpr int kRotateRightCommand = 143;
  static constexpr int kNextPageCommand = 32808;
  static constexpr int kPreviousPageCommand = 32807;
  static constexpr int kTransparentCommand = 32797;
  static constexpr int kOpaqueCommand = 32801;
  static constexpr int kBlackPenCommand = 32798;
  static constexpr int kWhitePenCommand = 32802;
  static constexpr int kPenSwitchCommand = 33173;
  static constexpr int kSaveCommand = 57603;
  static constexpr int kSaveAsCommand = 57604;

  /// The outcome of reading a file: the pages read, the file's save format
  /// and, when something failed, the library's message. No pages means the
  /// file cannot be shown.
  struct LoadResult {
    std::vector<kv::Image> pages;
    int saveFormat = kGearSaveTiffGroup4;
    bool writable = false;  // saveFormat is the file's own format
    std::string error;
  };
  /// Reads up to kMaxPages pages; a page that fails ends reading with the
  /// pages before it.
  static LoadResult LoadPages(const std::filesystem::path& path);

  CImageDoc();
  /// A document over pages already read (a scan, a test).
  explicit CImageDoc(std::vector<kv::Image> pages);
  ~CImageDoc() override;

  bool OnOpenDocument(const QString& path) override;
  /// Writes every page to path in the document's save format.
  bool OnSaveDocument(const QString& path) override;
  /// Save (path given) or Save As (path empty: asks for a name and format).
  /// With replace the document takes the name as its path. False when
  /// nothing was saved.
  bool DoSave(const QString& path, bool replace);
  /// Whether Save can write the pages back to the document's file in its
  /// format; else Save asks for a name as Save As does.
  bool CanSaveInPlace() const;

  int PageCount() const { return int(m_pages.size()); }
  const kv::Image& Page(int index) const { return *m_pages.at(size_t(index))->GetImage(); }
  CGearImage& GearPage(int index) { return *m_pages.at(size_t(index)); }
  int CurrentPage() const { return m_nCurPage; }
  /// The page shown and edited; null without pages.
  CGearImage* Current();
  /// Counts the edits of page index (for what views keep about a page).
  int PageRevision(int index) const { return m_revisions.at(size_t(index)); }
  /// Clamps n to the pages there are; a new page drops the undo copy.
  void SetCurrentPage(int n);
  /// Takes image as a new last page and makes it current; the page count
  /// (unchanged at kMaxPages).
  int AddPageImage(kv::Image image);

  /// (format << 0) | (compression << 16): kGearSaveTiff or kGearSaveTiffGroup4.
  int SaveFormat() const { return m_nSaveFormat; }

  // Retouching state.
  int Tool() const { return m_nTool; }
  /// The tool command's rule: choosing the active tool goes back to the one
  /// before; the tool left becomes the one before.
  void ChooseTool(int tool);
  int LineWidth() const { return m_nLineWidth; }
  void SetLineWidth(int width) { m_nLineWidth = std::max(1, width); }
  uint32_t PenColour() const { return m_crPen; }
  void SetPenColour(uint32_t colorref) { m_crPen = colorref & 0xFFFFFF; }
  uint32_t SelectionMode() const { return m_dwSelectionRop; }
  bool TransparentSelection() const { return m_dwSelectionRop == kTransparent; }
  void SetSelectionMode(uint32_t rop);

  // Edits, in image coordinates; each does nothing without a current page.
  /// Copies the current page into the undo image; false when it failed.
  bool TakeUndoCopy();
  // Before a Save As in CCITT G4: grey and colour pages, after the user
  // agreed, become one bit; false when the user declined.
  bool ReducePagesForGroup4();
  bool CanUndo() const { return m_undoImage.IsValid(); }
  /// Puts the undo copy back (one step, no redo).
  void Undo();
  void DrawStroke(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  /// Merges the floating image into the page with its top-left at (x, y).
  bool MergeFloating(int32_t x, int32_t y);
  void LiftSelection(const GearRect& rect);
  void CopySelection(const GearRect& rect);
  void CutSelection(const GearRect& rect);
  void DeleteSelection(const GearRect& rect) { CutSelection(rect); }
  /// The clipboard's image becomes the floating image; false without one.
  bool PasteFromClipboard();
  void CropToSelection(const GearRect& rect);
  void DiscardFloating();
  bool Invert();
  /// 1 a quarter turn right, 3 left.
  bool RotateQuarter(int turns);
  /// Degrees clockwise; mode 0 keeps the size, 1 enlarges.
  bool Rotate(double degrees, int mode);
  /// Turns the page so that the line (x1, y1)-(x2, y2) becomes level; false
  /// for a level line or a failed rotation.
  bool DeskewByLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  CGearImage& FloatImage() { return m_floatImage; }
  bool HasFloating() const { return m_floatImage.IsValid(); }
  GearRect m_rcSelection;

 private:
  void Adopt(std::vector<kv::Image> pages);
  void RegisterCommands();
  void PageEdited(bool modified = true);
  /// Runs an undoable edit of the current page; true when it succeeded.
  template <typename Edit>
  bool UndoableEdit(Edit edit);

  std::vector<std::unique_ptr<CGearImage>> m_pages;
  std::vector<int> m_revisions;
  int m_nCurPage = 0;
  CGearImage m_undoImage;
  CGearImage m_floatImage;
  int m_nSaveFormat = kGearSaveTiffGroup4;
  bool m_bOwnFormatFile = false;  // the path names a file read or written in m_nSaveFormat
  int m_nTool = kSelectionTool;
  int m_nLineWidth = 4;
  uint32_t m_crPen = 0;
  uint32_t m_dwSelectionRop = kOpaque;
};
