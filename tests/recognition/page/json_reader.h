// A small JSON reader for the ground-truth files of the engraved pages.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pagetest {

// One JSON value of any kind. type says which of the other members holds the content; the rest
// keep their defaults, so reading the wrong one gives 0, false or something empty.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const
  {
    // A missing key gives a shared Null value, and so does a lookup in a value that is no object,
    // because its fields are empty. Chains such as a["x"]["y"] therefore need no test at each
    // step, and IsNull cannot tell an absent key from a written null.
    static const Json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
  // The index is not checked; it has to be below size(), which counts array items and is 0 for an
  // object.
  const Json& operator[](size_t i) const { return items[i]; }
  size_t size() const { return items.size(); }
  double Num() const { return number; }
  bool IsNull() const { return type == Type::Null; }
};

// Recursive descent over the text with one shared position, m_pos. A step that fails returns
// false, and its callers pass that straight up.
class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : m_s(s) {}
  // Expects a fresh Json, because arrays are appended to what is there. The whole text has to be
  // used up: "1 2" fails, as the position stops at the 2.
  bool Parse(Json& out)
  {
    const bool ok = Value(out);
    Skip();
    return ok && m_pos == m_s.size();
  }

 private:
  void Skip()
  {
    while (m_pos < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
  }
  // Moves on only after a match, so Value can try one word after another from the same place.
  bool Literal(std::string_view word)
  {
    if (m_s.substr(m_pos, word.size()) != word)
      return false;
    m_pos += word.size();
    return true;
  }
  bool String(std::string& out)
  {
    if (m_pos >= m_s.size() || m_s[m_pos] != '"')
      return false;
    ++m_pos;
    while (m_pos < m_s.size() && m_s[m_pos] != '"') {
      char c = m_s[m_pos++];
      if (c == '\\' && m_pos < m_s.size()) {
        const char e = m_s[m_pos++];
        if (e == 'u') {
          // A jump past the end of the text ends the loop, and the test after it then reports an
          // unclosed string.
          m_pos += 4;  // non-ASCII text is not needed here
          c = '?';
        } else {
          // Other escaped characters stand for themselves; taking them here keeps an escaped quote
          // from ending the string.
          c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      }
      out.push_back(c);
    }
    if (m_pos >= m_s.size())
      return false;
    ++m_pos;
    return true;
  }
  bool Value(Json& v)
  {
    Skip();
    if (m_pos >= m_s.size())
      return false;
    const char c = m_s[m_pos];
    if (c == '{') {
      v.type = Json::Type::Object;
      ++m_pos;
      Skip();
      if (m_pos < m_s.size() && m_s[m_pos] == '}')
        return ++m_pos, true;
      for (;;) {
        Skip();
        std::string key;
        if (!String(key))
          return false;
        Skip();
        if (m_pos >= m_s.size() || m_s[m_pos++] != ':')
          return false;
        // Parses straight into the map entry, so nested values are not copied.
        if (!Value(v.fields[key]))
          return false;
        Skip();
        if (m_pos < m_s.size() && m_s[m_pos] == ',') {
          // After a comma another member must follow: the loop goes back to String, which refuses
          // a closing brace.
          ++m_pos;
          continue;
        }
        return m_pos < m_s.size() && m_s[m_pos++] == '}';
      }
    }
    if (c == '[') {
      v.type = Json::Type::Array;
      ++m_pos;
      Skip();
      if (m_pos < m_s.size() && m_s[m_pos] == ']')
        return ++m_pos, true;
      for (;;) {
        v.items.emplace_back();
        if (!Value(v.items.back()))
          return false;
        Skip();
        if (m_pos < m_s.size() && m_s[m_pos] == ',') {
          ++m_pos;
          continue;
        }
        return m_pos < m_s.size() && m_s[m_pos++] == ']';
      }
    }
    if (c == '"') {
      v.type = Json::Type::String;
      return String(v.text);
    }
    if (Literal("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.type = Json::Type::Bool;
      return true;
    }
    // Nothing to store, since a fresh Json is already Null.
    if (Literal("null"))
      return true;
    const char* begin = m_s.data() + m_pos;
    char* end = nullptr;
    // strtod knows no length and stops at the first character that cannot belong to a number, so
    // the viewed text needs such a character or a terminating zero behind it.
    v.number = std::strtod(begin, &end);
    if (end == begin)
      return false;
    v.type = Json::Type::Number;
    m_pos += static_cast<size_t>(end - begin);
    return true;
  }

  // Not owned: the text must outlive the parser.
  std::string_view m_s;
  size_t m_pos = 0;
};

}  // namespace pagetest
