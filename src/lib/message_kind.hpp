#pragma once

#include <capnp/any.h>

#include <qel_package/message_kind.hpp>

#include "lib/status.hpp"

namespace qel_package::detail {

// Which kind of message root is the root of, told by its header. Never throws.
MessageKind kind_of_root(capnp::AnyStruct::Reader root);

// Fails when root belongs to the other of the two kinds than expected.
[[nodiscard]] Status expect_kind(capnp::AnyStruct::Reader root, MessageKind expected);

}  // namespace qel_package::detail
