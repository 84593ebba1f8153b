/*
 * Scans script source for bare `invoke` calls and records the line, the command name and the
 * top-level keys of the argument object for each one. `run` walks the text once and skips comments
 * and literals. It remembers the last significant character so that a member call after `.` is
 * passed over. When it finds `invoke` followed by `<` or `(`, `read_call` and its helpers move the
 * same cursor `i_` through the call. The first shape they cannot read ends the whole scan with
 * "line N: why", where N is the line on which that call starts.
 */
#include "support/invoke_scanner.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace lumvane::testing {

namespace {

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view source) : s_(source) {}

  Result<std::vector<InvokeCall>> run() {
    std::vector<InvokeCall> calls;
    // A comment or literal sets this to '"', a word to 'a' and a finished call to ')', so only a
    // `.` just before `invoke` marks a member call.
    char previous_mark = 0;
    while (i_ < s_.size()) {
      const std::size_t start = i_;
      // Comments and literals are checked first, so an `invoke(` inside a string or a comment is
      // never matched.
      if (auto skipped = skip_comment_or_literal()) {
        if (!*skipped) return fail_at(start, "unterminated comment or literal");
        previous_mark = '"';
        continue;
      }
      const char c = s_[i_];
      if (is_word_start(c)) {
        // `read_word` takes the whole identifier, so `invokePlugin` is a different word and never
        // matches.
        if (read_word() == "invoke" && previous_mark != '.') {
          skip_blanks();
          if (i_ < s_.size() && (s_[i_] == '<' || s_[i_] == '(')) {
            Result<InvokeCall> call = read_call(start);
            if (!call) return call.error();
            calls.push_back(std::move(*call));
            previous_mark = ')';
            continue;
          }
        }
        previous_mark = 'a';
        continue;
      }
      // Blanks leave the mark alone, so `ipc . invoke` still sees the '.'.
      if (!is_blank(c)) previous_mark = c;
      ++i_;
    }
    return calls;
  }

 private:
  int line_of(std::size_t pos) const {
    return 1 + static_cast<int>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
  }

  Error fail_at(std::size_t pos, const std::string& why) const {
    return Error{"line " + std::to_string(line_of(pos)) + ": " + why};
  }

  // Returns '\0' past the end, so a comparison with any expected character fails without a
  // separate bounds check.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  std::string read_word() {
    const std::size_t start = i_;
    while (i_ < s_.size() && is_word_char(s_[i_])) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  // Skips a comment or a quoted or template literal at the cursor: nothing
  // when there is none there, false when it does not end.
  std::optional<bool> skip_comment_or_literal() {
    // The caller must ensure `i_ < s_.size()`. Every loop that calls this checks that first.
    const char c = s_[i_];
    const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    if (c == '/' && next == '/') {
      const std::size_t end = s_.find('\n', i_);
      // The cursor stops on the newline itself, and the caller then treats it as a blank.
      i_ = end == std::string_view::npos ? s_.size() : end;
      return true;
    }
    if (c == '/' && next == '*') {
      const std::size_t end = s_.find("*/", i_ + 2);
      if (end == std::string_view::npos) return false;
      i_ = end + 2;
      return true;
    }
    if (c != '"' && c != '\'' && c != '`') return std::nullopt;
    // A backslash skips the character after it, so `"a\"b"` ends only at its last quote.
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] == '\\') {
        ++i_;
      } else if (s_[i_] == c) {
        ++i_;
        return true;
      }
    }
    return false;
  }

  // Skips blanks and comments.
  void skip_blanks() {
    while (i_ < s_.size()) {
      if (is_blank(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '/' && i_ + 1 < s_.size() && (s_[i_ + 1] == '/' || s_[i_ + 1] == '*')) {
        if (!*skip_comment_or_literal()) return;
      } else {
        return;
      }
    }
  }

  // Skips the type argument `<...>`, nested ones included.
  Status skip_type_argument() {
    const std::size_t start = i_;
    // `depth` counts `<` minus `>`. For `<Map<K, V[]>>` it goes 1, 2, 1, 0, and the cursor ends
    // just past the last `>`. An `=` is refused because an arrow type's `=>` would otherwise
    // reduce the depth.
    int depth = 0;
    while (i_ < s_.size()) {
      if (auto skipped = skip_comment_or_literal()) {
        if (!*skipped) break;
        continue;
      }
      const char c = s_[i_++];
      if (c == '=') return fail_at(start, "a type argument holding `=` (name the type instead)");
      if (c == '<') ++depth;
      if (c == '>' && --depth == 0) return Status::ok();
    }
    return fail_at(start, "unterminated type argument");
  }

  // Skips one property value, up to the `,` or `}` that ends it.
  Status skip_value() {
    const std::size_t start = i_;
    // Brackets of every kind share one depth counter. In `{ a: f(x, y), b }` the inner comma sits
    // at depth 1 and is skipped. The `,` or `}` at depth 0 is left under the cursor for
    // `read_keys`.
    int depth = 0;
    while (i_ < s_.size()) {
      if (auto skipped = skip_comment_or_literal()) {
        if (!*skipped) break;
        continue;
      }
      const char c = s_[i_];
      if (depth == 0 && (c == ',' || c == '}')) return Status::ok();
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) return fail_at(start, "a value that closes a bracket it did not open");
        --depth;
      }
      ++i_;
    }
    return fail_at(start, "unterminated argument object");
  }

  // Blanks and comments are skipped before the check. A failure reports the call's start, not the
  // spot where the check failed.
  Status expect(char wanted, std::size_t call_start, const char* why) {
    skip_blanks();
    if (peek() != wanted) return fail_at(call_start, why);
    ++i_;
    return Status::ok();
  }

  // The argument object's keys; the cursor is just past its `{`.
  Result<std::vector<std::string>> read_keys(std::size_t call_start) {
    // `{ a, b: 1 }` gives ["a", "b"] and `{}` gives no keys. A trailing comma, as in `{ a, }`, is
    // accepted, and a repeated key is kept twice.
    std::vector<std::string> keys;
    for (;;) {
      skip_blanks();
      if (peek() == '}') {
        ++i_;
        return keys;
      }
      // Only identifiers are accepted here, so `...rest`, `"k"`, `[k]` and numeric keys are all
      // refused.
      if (!is_word_start(peek()))
        return fail_at(call_start, "an argument key that is not a plain name (spread, quoted or computed)");
      keys.push_back(read_word());
      skip_blanks();
      // The value is skipped and not parsed, so keys inside nested objects never appear in the
      // list.
      if (peek() == ':') {
        ++i_;
        if (Status s = skip_value(); !s) return s.error();
      } else if (peek() != ',' && peek() != '}') {
        return fail_at(call_start, "argument key `" + keys.back() + "` followed by neither `:`, `,` nor `}`");
      }
      skip_blanks();
      if (peek() == ',') ++i_;
      else if (peek() != '}') return fail_at(call_start, "argument object not closed after `" + keys.back() + "`");
    }
  }

  // One call; the cursor is at the `<` or `(` after `invoke`.
  Result<InvokeCall> read_call(std::size_t call_start) {
    InvokeCall call;
    // The line is taken from the start of the word `invoke`.
    call.line = line_of(call_start);
    if (peek() == '<') {
      if (Status s = skip_type_argument(); !s) return s.error();
    }
    if (Status s = expect('(', call_start, "invoke without its argument list"); !s) return s.error();
    if (Status s = expect('"', call_start, "a command name that is not a literal in double quotes"); !s)
      return s.error();
    // The name must end at a `"` before any backslash or newline. For `"get_album"`, the name is
    // get_album.
    const std::size_t name_end = s_.find_first_of("\"\\\n", i_);
    if (name_end == std::string_view::npos || s_[name_end] != '"')
      return fail_at(call_start, "a command name with an escape or no closing quote");
    call.name = std::string(s_.substr(i_, name_end - i_));
    i_ = name_end + 1;
    skip_blanks();
    // `invoke("x")` has no argument object and returns with no keys.
    if (peek() == ')') {
      ++i_;
      return call;
    }
    if (Status s = expect(',', call_start, "a command name followed by neither `)` nor `,`"); !s) return s.error();
    if (Status s = expect('{', call_start, "arguments that are not an object literal"); !s) return s.error();
    Result<std::vector<std::string>> keys = read_keys(call_start);
    if (!keys) return keys.error();
    call.keys = std::move(*keys);
    skip_blanks();
    // A trailing comma after the object is accepted before the closing `)`.
    if (peek() == ',') ++i_;
    if (Status s = expect(')', call_start, "more than a command name and one argument object"); !s)
      return s.error();
    return call;
  }

  // The source is only viewed, not copied, so it must outlive the scanner. `scan_invoke_calls`
  // uses each scanner only within one call.
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

Result<std::vector<InvokeCall>> scan_invoke_calls(std::string_view source) { return Scanner(source).run(); }

}  // namespace lumvane::testing
