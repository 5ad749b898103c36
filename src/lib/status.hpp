#pragma once

#include <optional>
#include <utility>

#include <tl/expected.hpp>

#include <qel_package/error.hpp>

namespace qel_package::detail {

// What a check that runs once per element of a message returns: success, or the error that
// stops it. It stands in for Result<void> inside the library because g++ zero-fills the
// whole error storage of every Result<void> it constructs, a few hundred bytes, which costs
// more than most checks; a Status costs a flag. QEL_TRY takes either, and a Status becomes
// the Result<void> that public functions return.
class [[nodiscard]] Status {
 public:
  Status() noexcept {}
  Status(tl::unexpected<PackageError> error) : error_(std::move(error).value()) {}

  explicit operator bool() const noexcept { return !error_.has_value(); }
  PackageError error() && { return *std::move(error_); }

  operator Result<void>() && {
    if (error_) {
      return tl::unexpected<PackageError>(*std::move(error_));
    }
    return {};
  }

 private:
  std::optional<PackageError> error_;
};

}  // namespace qel_package::detail
