// Names for the rows of GoogleTest parameter tables, so that a test's name says which case it
// runs (`Sql/Batch.AnswersAndEndsInDatabase/UseUnknown2000`) instead of an index or a dump of the
// row's bytes.
//
//     struct BatchCase {
//         const char* name;  // short, descriptive, unique within the table
//         ...
//     };
//     INSTANTIATE_TEST_SUITE_P(Sql, Batch, testing::ValuesIn(batchCases), rows::name);
//
// A row is named by its `name` member; a row that is itself a string (`Values("Edit1", ...)`)
// is named by its text. Characters that GoogleTest does not allow in a name become `_`. Two
// rows with the same name are a mistake in the table, and GoogleTest refuses to start with
// both names in its message, so no number is added to tell them apart.
//
// A failure also prints the row ("where GetParam() = ..."), as a dump of its bytes unless the
// row's type can be printed. `using rows::PrintTo;` in the namespace that declares the row types
// (the file's anonymous namespace, or the global one) prints such a row as its name:
//
//     namespace {
//     using rows::PrintTo;
//     struct BatchCase { ... };
//
// Every test executable is registered with `gtest_discover_tests(... NO_PRETTY_VALUES ...)`, so
// that CTest takes these names as they are and does not append the printed parameter to them.
#pragma once

#include <concepts>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace rows {

// `text` with every character outside [A-Za-z0-9_] replaced by `_`. Empty text stays empty, and
// GoogleTest refuses it as a name, pointing at the table with the unnamed row.
inline std::string sanitised(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed)
            c = '_';
    }
    return out;
}

struct NameOfRow {
    template <class Row> std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        if constexpr (std::is_convertible_v<const Row&, std::string_view>)
            return sanitised(info.param);
        else
            return sanitised(info.param.name);
    }
};

// The name generator for INSTANTIATE_TEST_SUITE_P.
inline constexpr NameOfRow name{};

template <class Row>
concept NamedRow = std::convertible_to<decltype(std::declval<const Row&>().name), std::string_view>;

// Found by argument-dependent lookup once a using-declaration brings it into the row type's
// namespace; being constrained, it is preferred to GoogleTest's own catch-all PrintTo.
template <NamedRow Row> void PrintTo(const Row& row, std::ostream* os)
{
    *os << std::string_view(row.name);
}

} // namespace rows
