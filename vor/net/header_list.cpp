/*
 * Keeps header lines as plain strings and works out names and values from them on each call, with
 * no index. A name is the trimmed text before a line's first colon, and lines that start with a
 * blank or tab are continuations belonging to the named line above. Lookups scan from the top, so
 * duplicates answer the first. SetValue rewrites only that first line and drops its continuations,
 * folding the new text with FoldLine when FoldLongLines is set.
 */
#include "vor/net/header_list.h"

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"

namespace vor {

namespace {

bool IsContinuation(const std::string& line) {
  // A line is a continuation only when its very first character is a blank or tab; an empty line
  // is not one.
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

void TIdHeaderList::Insert(int index, std::string line) {
  // index may equal Count, which appends; anything outside 0..Count raises EListError naming the
  // index.
  if (index < 0 || index > Count()) throw EListError(Format("List index out of bounds (%d)", index));
  lines_.insert(lines_.begin() + index, std::move(line));
}

void TIdHeaderList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", index));
  lines_.erase(lines_.begin() + index);
}

// Each line, the last one too, ends with CR LF; an empty list gives an empty string.
std::string TIdHeaderList::Text() const {
  std::string out;
  for (const std::string& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::string TIdHeaderList::Names(int index) const {
  const std::string& line = Strings(index);
  if (IsContinuation(line)) return {};
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  return Trim(std::string_view(line).substr(0, colon));
}

bool TIdHeaderList::NameMatches(int index, std::string_view name) const {
  const std::string n = Names(index);
  // A line without a name (a continuation, or one without a colon) never matches, even when the
  // name asked for is empty.
  if (n.empty()) return false;
  return NamesCaseSensitive ? n == TrimView(name) : SameText(n, TrimView(name));
}

int TIdHeaderList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (NameMatches(i, name)) return i;
  }
  return -1;
}

std::string TIdHeaderList::GetValueFromLine(int index) const {
  const std::string& line = Strings(index);
  const std::size_t colon = line.find(':');
  // Without a colon the value starts empty. Each following continuation is trimmed and joined with
  // one blank: "X-Long: first part", "\tsecond part", "  third" give "first part second part
  // third".
  std::string value = colon == std::string::npos ? std::string() : Trim(std::string_view(line).substr(colon + 1));
  if (UnfoldContinuations) {
    for (int i = index + 1; i < Count() && IsContinuation(lines_[static_cast<std::size_t>(i)]); ++i) {
      value = Trim(value) + " " + Trim(lines_[static_cast<std::size_t>(i)]);
    }
  }
  return Trim(value);
}

// A missing header and a header with an empty value both answer "".
std::string TIdHeaderList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : GetValueFromLine(i);
}

std::vector<std::string> TIdHeaderList::Extract(std::string_view name) const {
  std::vector<std::string> out;
  for (int i = 0; i < Count(); ++i) {
    if (NameMatches(i, name)) out.push_back(GetValueFromLine(i));
  }
  return out;
}

void TIdHeaderList::DeleteContinuations(int index) {
  // index must name an existing line; erasing stops at the first following line that is not a
  // continuation.
  const auto first = lines_.begin() + index + 1;
  auto last = first;
  while (last != lines_.end() && IsContinuation(*last)) ++last;
  lines_.erase(first, last);
}

void TIdHeaderList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  // An empty value deletes only the first matching line. Its continuations go first, since erasing
  // the line alone would leave them attached to the line above.
  if (value.empty()) {
    if (i >= 0) {
      DeleteContinuations(i);
      lines_.erase(lines_.begin() + i);
    }
    return;
  }
  // The line uses the name as the caller spelled it, so replacing "B" by way of "b" writes "b".
  std::string line = std::string(name) + Separator + std::string(value);
  std::vector<std::string> pieces;
  if (FoldLongLines) {
    pieces = FoldLine(line);
  } else {
    pieces.push_back(std::move(line));
  }
  if (i >= 0) {
    DeleteContinuations(i);
    // The first piece takes the old line's place and the rest are inserted right after it, so the
    // header keeps its position in the list.
    lines_[static_cast<std::size_t>(i)] = std::move(pieces[0]);
    lines_.insert(lines_.begin() + i + 1, std::make_move_iterator(pieces.begin() + 1),
                  std::make_move_iterator(pieces.end()));
  } else {
    for (std::string& p : pieces) lines_.push_back(std::move(p));
  }
}

std::vector<std::string> TIdHeaderList::FoldLine(std::string_view line) const {
  std::vector<std::string> out;
  // A width of 0 or less turns folding off: the whole line comes back as one piece.
  const std::size_t width = FoldWidth > 0 ? static_cast<std::size_t>(FoldWidth) : 0;
  std::string rest(line);
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  // The first piece keeps at least the name and its separator.
  const std::size_t colon = rest.find(':');
  // Breaks start two characters past the colon, so the blank of ": " is never chosen. Without a
  // colon, a break may fall anywhere from the second character on.
  std::size_t firstBreak = colon == std::string::npos ? 1 : colon + 2;
  while (width > 0 && rest.size() > width) {
    // Candidate breaks outside double quotes: the last one that keeps the piece within the width,
    // else the first one after it.
    std::size_t best = std::string::npos, after = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      const char c = rest[i];
      if (i < firstBreak) continue;
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (quoted || !(isBlank(c) || c == ',')) continue;
      // A comma stays at the end of its piece; a blank is dropped.
      const std::size_t pieceEnd = c == ',' ? i + 1 : i;
      if (pieceEnd <= width) {
        best = i;
      } else {
        after = i;
        break;
      }
    }
    // Prefers the last break that fits. If none fits, the first break past the width gives an
    // overlong piece rather than none.
    std::size_t brk = best != std::string::npos ? best : after;
    if (brk == std::string::npos) break;
    std::string piece = TrimRight(std::string_view(rest).substr(0, rest[brk] == ',' ? brk + 1 : brk));
    std::size_t next = brk + 1;
    while (next < rest.size() && isBlank(rest[next])) ++next;
    // Folding stops when the piece would be empty or only the leading blank, or when only blanks
    // follow the break.
    if (piece.empty() || piece == " " || next >= rest.size()) break;
    out.push_back(std::move(piece));
    // The rest starts with one blank so it reads back as a continuation; that blank is never a
    // break, since the scan starts at the second character.
    rest = " " + rest.substr(next);
    firstBreak = 1;
  }
  // Trailing blanks are trimmed from the last piece unless that would leave it empty.
  out.push_back(TrimRight(rest).empty() ? rest : TrimRight(rest));
  return out;
}

void TIdHeaderList::Assign(const TPersistent* source) {
  // Only the lines are copied; the source's separator, case rule and folding settings are not. A
  // source of any other class goes to TPersistent::Assign.
  if (const auto* src = source ? source->As<TIdHeaderList>() : nullptr) {
    lines_ = src->lines_;
    return;
  }
  TPersistent::Assign(source);
}

}  // namespace vor
