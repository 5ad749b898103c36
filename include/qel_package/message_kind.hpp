#pragma once

#include <cstdint>
#include <span>

#include <qel_package/error.hpp>
#include <qel_package/export.hpp>

namespace qel_package {

// The kinds of message the library reads.
enum class MessageKind {
  ApplicationPackage,
  ProfileReport,
  Unknown,
};

// Which kind of message the framed message at the front of input holds, told by the header of
// its root alone: nothing else is checked, so an invalid package is still a package. A package
// carries the package header of constants.hpp. A report carries a profile schema version that
// the report readers take, and zero where a package keeps its tile memory base (the two roots'
// first fields overlap, so a package would otherwise read as a plausible report). Anything
// else, a broken framing included, is Unknown.
QEL_PACKAGE_API MessageKind message_kind(std::span<const std::uint8_t> input);

// Fails when input holds one of the two kinds and expected is the other, with the error the
// report readers give for a package: Invalid("holds an application package, not a cycle
// profile report"), or the reverse. Succeeds otherwise, Unknown included: the reader of the
// expected kind then says what is wrong.
[[nodiscard]] QEL_PACKAGE_API Result<void> expect_message_kind(std::span<const std::uint8_t> input,
                                                               MessageKind expected);

}  // namespace qel_package
