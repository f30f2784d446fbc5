/*
 * Draws a staff's lyrics in one sweep over its stream. ForEachLyricChord resolves chord records to
 * their texts, SplitLyricLines cuts a text into verses, and DrawLyricPass places and draws them.
 * Hyphens and extenders start where the verse's previous syllable ended, which is remembered per
 * verse from chord to chord, so the records have to come in left-to-right order.
 */
#include "notation/lyric_drawing.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/core/bytes.h"
#include "platform/core/cp1252.h"
#include "score/chord_record.h"
#include "score/text_style_table.h"

namespace {

constexpr uint8_t kLineMark = 0x04;
constexpr int kVrteHandleOffset = 22;
constexpr int kMaxLines = 4;
constexpr uint32_t kEditShapeBit = 0x8000;

int ChordHandle(std::span<const uint8_t> stream, int offset)
{
  // The signed 16-bit handle needs a record of at least 24 bytes; a shorter one gives 0, which
  // ForEachLyricChord skips like a negative handle.
  if (chord::RecordLengthAt(stream, size_t(offset)) < kVrteHandleOffset + 2)
    return 0;
  return kv::LoadI16LE(stream.data(), size_t(offset) + kVrteHandleOffset);
}

template <typename F>
void ForEachLyricChord(std::span<const uint8_t> stream, const LyricTextLookup& lookup, F&& f)
{
  ForEachStreamRecord(stream, [&](int offset) {
    if (kv::LoadU32LE(stream.data(), size_t(offset)) != chord::kVrteTag)
      return;
    const int handle = ChordHandle(stream, offset);
    if (handle <= 0)
      return;
    if (const std::optional<LyricText> text = lookup(handle); text && text->style)
      f(offset, *text);
  });
}

// What a verse remembers from its previous syllable.
struct VerseState {
  bool hyphen = false;
  bool hasEnd = false;
  // Right edge, in view x, of the last syllable with its trailing space; it means something only
  // while hasEnd is set.
  int end = 0;
};

}  // namespace

std::vector<LyricLine> SplitLyricLines(std::string_view text)
{
  std::vector<LyricLine> lines;
  LyricLine* line = nullptr;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    uint8_t format = 0;
    // The long form takes two bytes, the compact form one: the bytes 02 'l' 'a' 01 'b' give {0x0E,
    // "la"} and {0x0D, "b"}. A mark at the very end, or one followed by a zero byte, still opens a
    // line, of format 0x0D.
    if (c == kLineMark && i + 1 < text.size())
      format = uint8_t(text[++i]);
    else if (c >= 1 && c <= 3)
      format = uint8_t(0x0C + c);
    if (format || c == kLineMark) {
      // A fifth mark ends the split and the rest of the text is dropped, so a line index always
      // fits the four verse states.
      if (lines.size() == kMaxLines)
        break;
      lines.push_back(LyricLine{format ? format : uint8_t(0x0D), {}});
      line = &lines.back();
      continue;
    }
    if (!line) {
      lines.push_back(LyricLine{});
      line = &lines.back();
    }
    line->text.push_back(char(c));
  }
  return lines;
}

int MaxLyricLines(std::span<const uint8_t> stream, const LyricTextLookup& lookup)
{
  int most = 1;
  ForEachLyricChord(stream, lookup, [&](int, const LyricText& text) {
    most = std::max(most, int(SplitLyricLines(text.text).size()));
  });
  return most;
}

int DrawLyricPass(kv::Painter& dc, std::span<const uint8_t> stream, const CStaffDrawContext& ctx,
                  const StaffDrawSettings& settings, const LyricTextLookup& lookup, const LyricPlacement& place)
{
  dc.Save();
  dc.SetTextAlign(kv::kAlignLeft | kv::kAlignTop);
  dc.SetBackground(0xFFFFFF, false);
  const TextStyleEntry* currentStyle = nullptr;
  int lineHeight = 0;
  bool firstChord = true;
  std::array<VerseState, kMaxLines> verses{};
  const int staffBottom = ctx.m_nViewY + ctx.m_nViewHeight;
  int maxLines = 0;
  ForEachLyricChord(stream, lookup, [&](int offset, const LyricText& text) {
    const uint8_t* record = stream.data() + offset;
    // This leaves only the callback: a skipped chord changes neither the verse states nor
    // firstChord.
    if ((settings.steps && settings.steps->stopped) || !IsStaffRecordDrawn(record[5], settings))
      return;
    if (text.style != currentStyle) {
      currentStyle = text.style;
      dc.SetFont(text_block::ScaleTextFont(*text.style, place.resolution, ctx.m_pRatio));
      lineHeight = dc.TextExtent(" ").cy;
    }
    kv::Colour colour = GetObjectColour(record, ctx, settings);
    // The style's own colour replaces only the standard colour, so a colour set by the object
    // rules wins.
    if (colour == settings.colours.standard && !settings.paintingPane && settings.colours.graphLayout < 2)
      colour = (settings.modeWord & kEditShapeBit) ? kEditableColour : kv::Colour(text.style->Colour());
    dc.SetTextColour(colour);

    const int x1 = ctx.m_nViewX + ctx.ScaleX(kv::LoadI16LE(record, 8));
    const int x2 = ctx.m_nViewX + ctx.ScaleX(kv::LoadI16LE(record, 12));
    int y;
    if (place.lineOffset >= 1) {
      y = ctx.m_nViewY + ctx.ScaleY(place.lineOffset);
    } else if (place.nextStaffGap != 0) {
      // The count is at least 1, so 0 means not counted yet and the stream is scanned once at
      // most. A scaled gap of 60 with two lines of 14 starts the verses (60 - 28) / 2 = 16 below
      // the staff.
      if (maxLines == 0)
        maxLines = MaxLyricLines(stream, lookup);
      y = staffBottom + (ctx.ScaleY(place.nextStaffGap) - maxLines * lineHeight) / 2;
    } else {
      y = staffBottom + ctx.ScaleY(20);
    }

    const std::vector<LyricLine> lines = SplitLyricLines(text.text);
    for (size_t i = 0; i < lines.size(); ++i) {
      const LyricLine& line = lines[i];
      VerseState& verse = verses[i];
      const int code = line.format & 0x0F;
      // The score keeps Windows-1252; the painter takes UTF-8.
      const std::string shown = kv::Cp1252ToUtf8(line.text) + " ";
      const int width = dc.TextExtent(shown).cx;
      // Centred on the chord: x1 = 100, x2 = 120 and width 40 give 90. The first chord drawn, or
      // bit 0x10, gives 95 instead.
      int left = (x1 + x2 - width) / 2;
      if (firstChord || (line.format & 0x10))
        left = x1 - 5;
      if (code == 0x0F) {
        if (verse.hasEnd) {
          // Underscores fill the space from the previous syllable to the chord's right edge: from
          // 100 to 160 at 8 each makes 7. The floor of 1 prevents a division by zero.
          const int underscore = std::max(1, dc.TextExtent("_").cx);
          const int count = std::max(0, (x2 - verse.end) / underscore);
          if (count > 0)
            dc.DrawText(kv::Point{verse.end, y}, std::string(size_t(count), '_'));
        }
      } else if (verse.hyphen && verse.hasEnd) {
        const int hyphen = dc.TextExtent("-").cx;
        dc.DrawText(kv::Point{(verse.end + left - hyphen) / 2, y}, "-");
      }
      verse.hyphen = code == 0x0E;
      // An empty word-end line keeps the old end, so a later extender still starts at the last
      // real syllable.
      if (!(code == 0x0D && line.text.empty())) {
        verse.hasEnd = true;
        verse.end = left + width;
      }
      const bool highlighted = i < place.highlighted.size() && place.highlighted[i] == offset;
      if (highlighted)
        dc.SetTextColour(place.highlightColour);
      if (place.edited.chord == offset && place.edited.verse == int(i)) {
        // The line is rebuilt with its mark and format byte, even if it was stored in the compact
        // form.
        const std::string marked = std::string{char(0x04), char(line.format)} + line.text;
        text_block::DrawText(dc, kv::Point{left, y}, marked, dc.State().font, colour, &place.edited.marks);
      } else {
        dc.DrawText(kv::Point{left, y}, shown);
      }
      if (highlighted)
        dc.SetTextColour(colour);
      y += lineHeight;
    }
    firstChord = false;
    // Each lyric is a step of its own when drawing object by object.
    CountDrawStep(dc, settings.steps, record, offset, ctx);
  });
  dc.Restore();
  return 1;
}
