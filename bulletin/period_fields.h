// The period's fields of a list's header and footer templates: in a job of a
// period, and only in those two templates,
//
//   {PERIOD}    the period's name as the list counts it (core/period.h's
//               periodTitle): "January 2027"; for a last period, the one
//               before the run's
//   {FROM}      its first day, YYYY-MM-DD
//   {TO}        its last day, YYYY-MM-DD
//
// and each as {PERIOD,N}: padded with blanks, or cut, to N columns (1 to 80),
// so that a frame drawn around it stays straight. The names are in capitals.
// Any other text in braces, a field of another form among it, stays as it is.
#pragma once

#include <string_view>

#include "core/io_state.h"
#include "core/period.h"
#include "core/short_text.h"
#include "core/text_output.h"

namespace kiv {

// The widest a field may be asked to be: the terminal's columns.
inline constexpr int kFieldColumns = 80;
// The longest text that can still become a field: "{PERIOD,80}".
inline constexpr int kFieldTextCapacity = 11;

struct PeriodFields {
  ShortText<kPeriodTitleCapacity> period;
  char from[10];
  char to[10];
};

// The fields of a list of `choice` (a kind other than None) on `date`.
PeriodFields periodFieldsOf(PeriodChoice choice, CalendarDate date);

// A template being copied with its fields replaced. Its bytes come in pieces
// cut anywhere, a field's text among them: what may yet become a field is
// held until it does or cannot.
struct FieldCopy {
  const PeriodFields* fields = nullptr;  // none: the template is copied as it stands
  char held[kFieldTextCapacity];
  int heldLength = 0;
};

// Copies the next piece of the template into `out`, the fields replaced.
void copyWithFields(IoState& io, FieldCopy& copy, std::string_view piece, TextOut& out);
// The template's end: what was held is written as it stands.
void endFieldCopy(IoState& io, FieldCopy& copy, TextOut& out);

}  // namespace kiv
