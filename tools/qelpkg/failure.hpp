#pragma once

#include <string>

#include <tl/expected.hpp>

#include <qel_package/error.hpp>

namespace qelpkg {

// Why a command failed on bad input, reported as "qelpkg: FILE: message".
struct Failure {
  std::string file;
  std::string message;
};

template <class T>
using Outcome = tl::expected<T, Failure>;

// The failure of a library call on the named file: the error's own one line of text.
inline tl::unexpected<Failure> failure(std::string file, const qel_package::PackageError& error) {
  return tl::unexpected(Failure{std::move(file), error.message()});
}

}  // namespace qelpkg
