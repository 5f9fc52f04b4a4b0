#pragma once
// The server's messages in one table: number, severity, usual state and wording, one row per
// number and the run of generations that word it so (9008 reads differently on 2005 and on
// 2008). %1, %2, … in a wording stand for the arguments in order. The executor, the parser,
// the tokenizer and the session take every text they send from here.

#include "model/Generation.h"
#include "model/Results.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace testserver {

struct MessageRow {
    int number;
    int severity;
    int state; // the usual one; a caller whose context sends another says so
    Release from;
    Release to;
    std::string_view text;
};

// The message `number` as `generation` sends it, on line 1 without a procedure. Asking for a
// number the table does not hold for that generation is a bug and throws std::logic_error.
Message serverMessage(const Generation& generation, int number,
                      std::initializer_list<std::string_view> args = {});

std::span<const MessageRow> messageTable();

// An operating system error as 3201 shows it, "5(Access is denied.)"; none for a number the
// table does not know.
std::optional<std::string> osErrorText(int number);
// The numbers osErrorText knows, "2, 3, 5, …", for a refusal that lists them.
std::string osErrorNumbers();

} // namespace testserver
