#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What must hold for any input bytes, shared by the fuzz targets and the mutation suite.
// Each function returns a description of the first broken expectation, or nothing. A crash
// or an escaping exception is a broken expectation too.
namespace qel_package::fuzzing {

// Reads bytes as a package. When that succeeds, the package validates, writes and reads
// back equal, every tile with segments has an image, every output can be looked up, and a
// profile report can be attempted with bytes as the run's output.
std::optional<std::string> check_package_input(std::span<const std::uint8_t> bytes);

// Reads bytes as a cycle profile report. When that succeeds, it writes and reads back equal.
std::optional<std::string> check_report_input(std::span<const std::uint8_t> bytes);

// Opens bytes as a package view, in place and from an unaligned copy, and reads them the
// owning way: both fail with the same error (rendering and location) or both succeed with
// equal packages, and tile images, output bindings and a profile report agree. The same for
// bytes as a cycle profile report.
std::optional<std::string> check_view_agrees(std::span<const std::uint8_t> bytes);

// Opens bytes as a package view with and without the package rules, in place and from an
// unaligned copy. Without the rules, it opens whenever the message is well-formed, with the
// rule that open fails on; with them, it opens only when no rule is broken. Every size tree
// of a view adds up to the size of bytes, each part to its parts, with no empty part and the
// largest first, and the trees of the same bytes are equal. Then bytes are split after their
// first message into two packages: each diffed with itself shows no change, the diff one way
// mirrors the other, and their size trees add up and compare part by part.
std::optional<std::string> check_package_anatomy(std::span<const std::uint8_t> bytes);

}  // namespace qel_package::fuzzing
