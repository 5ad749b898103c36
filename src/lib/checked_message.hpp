#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/array.h>

#include <qel_package/error.hpp>
#include <qel_package/reader_options.hpp>

#include "lib/fail.hpp"
#include "lib/message.hpp"

namespace qel_package::detail {

// A message that has passed every check, held for the views: in the caller's bytes when
// they are 8-byte aligned, otherwise in one copy owned here. Its reader has no traversal
// limit of its own, so that the views can read the checked words as often as they are asked.
class CheckedMessage {
 public:
  CheckedMessage(kj::Array<capnp::word> copy, kj::ArrayPtr<const capnp::word> words)
      : copy_(std::move(copy)), reader_(words, capnp_reader_options()) {}

  template <class Root>
  typename Root::Reader root() {
    return reader_.getRoot<Root>();
  }

 private:
  kj::Array<capnp::word> copy_;
  capnp::FlatArrayMessageReader reader_;
};

template <class Root>
struct OpenedMessage {
  std::shared_ptr<const CheckedMessage> message;
  typename Root::Reader root;
  std::size_t message_bytes;
};

// Checks the framing at the front of input, then runs check over the message's root with a
// reader bounded by the message's size. Every kj::Exception of the Cap'n Proto layer becomes
// PackageError::Capnp.
template <class Root, class Check>
[[nodiscard]] Result<OpenedMessage<Root>> open_checked(std::span<const std::uint8_t> input,
                                                       Check&& check) {
  auto framed = frame_message(input);
  if (!framed) {
    return tl::unexpected(std::move(framed).error());
  }
  const std::size_t message_words = framed->words.size();
  try {
    {
      capnp::FlatArrayMessageReader bounded(framed->words, bounded_reader_options(message_words));
      QEL_TRY(std::forward<Check>(check)(bounded.getRoot<Root>()));
    }
    auto message = std::make_shared<CheckedMessage>(std::move(framed->copy), framed->words);
    const auto root = message->root<Root>();
    return OpenedMessage<Root>{std::move(message), root, message_words * sizeof(capnp::word)};
  } catch (kj::Exception& exception) {
    return capnp_failure(std::move(exception));
  }
}

}  // namespace qel_package::detail
