// TIdHeaderList: the ordered header lines of an HTTP request or reply.
//
// Each line is a header name, the separator and a value; a line that begins with a blank or a tab
// continues the value of the line above it. Lookup by name answers the first line of that name
// with its continuation lines unfolded; setting a value replaces that line in place, so the order
// of the lines is the order in which they were first set. Long lines are folded when set.
//
// The list does no I/O: it is filled from lines read elsewhere and written out line by line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vor/core/component.h"

namespace vor {

class TIdHeaderList : public TPersistent {
  VOR_CLASS(TIdHeaderList, TPersistent)
  TIdHeaderList() = default;
  explicit TIdHeaderList(int foldWidth) : FoldWidth(foldWidth) {}

  std::string Separator = ": ";
  bool NamesCaseSensitive = false;
  bool UnfoldContinuations = true;
  bool FoldLongLines = true;
  int FoldWidth = 78;

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Strings(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
  const std::string& operator[](int index) const { return Strings(index); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Insert(int index, std::string line);
  void Delete(int index);
  void Clear() { lines_.clear(); }
  // The lines joined by CR LF, each line ended by one.
  std::string Text() const;

  // The header name of a line: the text before its first ':' (trimmed), "" without a ':' and for
  // continuation lines.
  std::string Names(int index) const;
  // Index of the first line named `name`, or -1.
  int IndexOfName(std::string_view name) const;
  // The value of line `index` with its continuation lines, trimmed.
  std::string GetValueFromLine(int index) const;
  // The value of the first line named `name`, or "" when there is none.
  std::string Values(std::string_view name) const;
  // Sets the value of the first line named `name` in place (or appends a line); an empty value
  // deletes that line. Continuation lines of the old value go.
  void SetValue(std::string_view name, std::string_view value);
  // The values of every line named `name`, in order.
  std::vector<std::string> Extract(std::string_view name) const;
  // Lines that the line folds into at FoldWidth; each piece after the first begins with a blank.
  std::vector<std::string> FoldLine(std::string_view line) const;

  void Assign(const TPersistent* source) override;

 private:
  bool NameMatches(int index, std::string_view name) const;
  // Deletes the continuation lines after `index`.
  void DeleteContinuations(int index);

  std::vector<std::string> lines_;
};

}  // namespace vor
