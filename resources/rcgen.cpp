// Build-time generator: turns the resource data files into one C++ source.
//
//   rcgen <output.cpp> <file>...
//
// strings/*.txt   lines of  <id> "<text>"  with C escapes (\n \t \\ \" \xNN);
//                 blank lines and lines starting with '#' are skipped.
// rcdata/<id>.hex hexadecimal bytes separated by white space; '#' starts a
//                 comment that runs to the end of the line.
// rcdata/<id>.bin raw bytes.
// menus/<id>.menu, toolbars/<id>.toolbar
//                 text resources, kept as they stand (parsed at run time).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what)
{
  std::cerr << file << ':' << line << ": " << what << '\n';
  std::exit(1);
}

std::string ReadAll(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    Fail(path, 0, "cannot open");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int HexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ParseStrings(const std::string& path, std::map<unsigned long, std::string>& strings)
{
  std::istringstream in(ReadAll(path));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t pos = line.find_first_not_of(" \t\r");
    if (pos == std::string::npos || line[pos] == '#')
      continue;
    char* end = nullptr;
    unsigned long id = std::strtoul(line.c_str() + pos, &end, 10);
    pos = line.find('"', end - line.c_str());
    if (end == line.c_str() + pos || pos == std::string::npos)
      Fail(path, number, "expected: <id> \"<text>\"");
    std::string text;
    size_t i = pos + 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        text += line[i];
        continue;
      }
      if (++i >= line.size())
        Fail(path, number, "escape at end of line");
      switch (line[i]) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'x': {
        if (i + 2 >= line.size() || HexValue(line[i + 1]) < 0 || HexValue(line[i + 2]) < 0)
          Fail(path, number, "bad \\x escape");
        text += char(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
        i += 2;
        break;
      }
      default: Fail(path, number, "unknown escape");
      }
    }
    if (i >= line.size())
      Fail(path, number, "unterminated text");
    if (!strings.emplace(id, text).second)
      Fail(path, number, "string id " + std::to_string(id) + " defined twice");
  }
}

std::vector<unsigned char> ParseHex(const std::string& path)
{
  std::vector<unsigned char> bytes;
  std::istringstream in(ReadAll(path));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word = word.substr(2);
      if (word.size() != 2 || HexValue(word[0]) < 0 || HexValue(word[1]) < 0)
        Fail(path, number, "expected a hexadecimal byte, got '" + word + "'");
      bytes.push_back(static_cast<unsigned char>(HexValue(word[0]) * 16 + HexValue(word[1])));
    }
  }
  return bytes;
}

void WriteEscaped(std::ostream& out, const std::string& text)
{
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out << '\\' << c;
    else if (c >= 0x20 && c < 0x7f && c != '?') out << c;
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    }
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::cerr << "usage: rcgen <output.cpp> <file>...\n";
    return 2;
  }
  std::map<unsigned long, std::string> strings;
  std::map<unsigned long, std::vector<unsigned char>> blocks;
  std::map<unsigned long, std::vector<unsigned char>> menus;
  std::map<unsigned long, std::vector<unsigned char>> toolbars;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::string ext = path.extension().string();
    if (ext == ".txt") {
      ParseStrings(path.string(), strings);
      continue;
    }
    char* end = nullptr;
    std::string stem = path.stem().string();
    unsigned long id = std::strtoul(stem.c_str(), &end, 10);
    if (stem.empty() || *end)
      Fail(path.string(), 0, "RCDATA file names are the resource id");
    std::vector<unsigned char> bytes;
    auto* table = &blocks;
    if (ext == ".hex") bytes = ParseHex(path.string());
    else if (ext == ".bin" || ext == ".menu" || ext == ".toolbar") {
      std::string raw = ReadAll(path.string());
      bytes.assign(raw.begin(), raw.end());
      if (ext == ".menu") table = &menus;
      if (ext == ".toolbar") table = &toolbars;
    } else Fail(path.string(), 0, "unknown resource kind");
    if (!table->emplace(id, std::move(bytes)).second)
      Fail(path.string(), 0, "resource id defined twice");
  }

  std::ostringstream out;
  out << "// Generated by rcgen from resources/. Do not edit.\n"
         "#include \"platform/core/resource_tables.h\"\n\n"
         "namespace kv::resources_data {\n\n";
  auto writeBytes = [&out](const char* prefix, const std::map<unsigned long, std::vector<unsigned char>>& table) {
    int index = 0;
    for (const auto& [id, bytes] : table) {
      out << "static const unsigned char " << prefix << index++ << "[] = {";
      for (size_t i = 0; i < bytes.size(); ++i)
        out << (i % 16 ? " " : "\n  ") << int(bytes[i]) << ',';
      if (bytes.empty()) out << "0";
      out << "\n};\n";
    }
  };
  auto writeTable = [&out](const char* name, const char* prefix,
                           const std::map<unsigned long, std::vector<unsigned char>>& table) {
    out << "const DataResource " << name << "s[] = {\n";
    int index = 0;
    for (const auto& [id, bytes] : table)
      out << "  {" << id << "u, " << prefix << index++ << ", " << bytes.size() << "u},\n";
    out << "  {0u, nullptr, 0u}\n};\nconst unsigned " << name << "Count = " << table.size() << "u;\n\n";
  };
  writeBytes("kBlock", blocks);
  writeBytes("kMenu", menus);
  writeBytes("kToolbar", toolbars);
  out << "\nconst StringResource kStrings[] = {\n";
  for (const auto& [id, text] : strings) {
    out << "  {" << id << "u, ";
    WriteEscaped(out, text);
    out << ", " << text.size() << "u},\n";
  }
  out << "  {0u, nullptr, 0u}\n};\nconst unsigned kStringCount = " << strings.size() << "u;\n\n";
  writeTable("kBlock", "kBlock", blocks);
  writeTable("kMenu", "kMenu", menus);
  writeTable("kToolbar", "kToolbar", toolbars);
  out << "}\n";

  // Leave the output untouched when nothing changed, so nothing relinks.
  std::string text = out.str();
  std::ifstream old(argv[1], std::ios::binary);
  if (old) {
    std::ostringstream previous;
    previous << old.rdbuf();
    if (previous.str() == text)
      return 0;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << text;
  return file ? 0 : 1;
}
