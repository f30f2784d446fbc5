/*
 * Finds resources by binary search in generated tables sorted by id and returns views straight
 * into those tables, without copying. Texts found this way feed the argument substitution and the
 * descriptor parser. An unknown id yields an empty view, which passes through both as an empty
 * string or a descriptor with three empty parts.
 */
#include "platform/core/resources.h"

#include <algorithm>

#include "platform/core/resource_tables.h"

namespace kv {
namespace {

using resources_data::DataResource;
using resources_data::StringResource;

const StringResource* FindString(uint32_t id)
{
  const StringResource* end = resources_data::kStrings + resources_data::kStringCount;
  auto it = std::lower_bound(resources_data::kStrings, end, id,
                             [](const StringResource& r, uint32_t key) { return r.id < key; });
  // The search stops at the first id not below the key, so a gap lands on a neighbour: with ids 10
  // and 20, key 15 finds 20 and must be rejected here.
  return it != end && it->id == id ? it : nullptr;
}

const DataResource* FindIn(const DataResource* table, unsigned count, uint32_t id)
{
  const DataResource* end = table + count;
  auto it = std::lower_bound(table, end, id, [](const DataResource& r, uint32_t key) { return r.id < key; });
  return it != end && it->id == id ? it : nullptr;
}

const DataResource* FindBlock(uint32_t id)
{
  return FindIn(resources_data::kBlocks, resources_data::kBlockCount, id);
}

std::string_view TextOf(const DataResource* r)
{
  return r ? std::string_view(reinterpret_cast<const char*>(r->bytes), r->length) : std::string_view();
}

}  // namespace

std::string_view LoadString(uint32_t id)
{
  const StringResource* r = FindString(id);
  return r ? std::string_view(r->text, r->length) : std::string_view();
}

bool HasString(uint32_t id)
{
  return FindString(id) != nullptr;
}

std::string SubstituteArgs(std::string_view text, std::initializer_list<std::string_view> args)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only one digit is read, so "%10" is argument 1 followed by "0". Inserted arguments are not
    // scanned again, and "%1 of %2" with the single argument "3" gives "3 of ".
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      size_t index = size_t(text[i + 1] - '1');
      if (index < args.size())
        out += *(args.begin() + index);
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

std::string FormatString(uint32_t id, std::initializer_list<std::string_view> args)
{
  return SubstituteArgs(LoadString(id), args);
}

SettingDescriptor ParseSettingDescriptor(std::string_view text)
{
  SettingDescriptor d;
  std::string* parts[] = {&d.section, &d.entry, &d.defaultValue};
  size_t part = 0;
  size_t start = 0;
  while (part < 3) {
    // The third part takes all the remaining text, so a default may itself hold line breaks:
    // "a\nb\nc\nd" gives the default "c\nd".
    size_t end = part < 2 ? text.find('\n', start) : std::string_view::npos;
    *parts[part] = std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    ++part;
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return d;
}

SettingDescriptor LoadSettingDescriptor(uint32_t id)
{
  return ParseSettingDescriptor(LoadString(id));
}

std::span<const uint8_t> LoadRcData(uint32_t id)
{
  const DataResource* r = FindBlock(id);
  return r ? std::span<const uint8_t>(r->bytes, r->length) : std::span<const uint8_t>();
}

bool HasRcData(uint32_t id)
{
  // Tells a block of length zero from a missing one, which LoadRcData answers alike.
  return FindBlock(id) != nullptr;
}

std::string_view LoadMenuText(uint32_t id)
{
  return TextOf(FindIn(resources_data::kMenus, resources_data::kMenuCount, id));
}

std::string_view LoadToolBarText(uint32_t id)
{
  return TextOf(FindIn(resources_data::kToolbars, resources_data::kToolbarCount, id));
}

}  // namespace kv
