// What qelpkg info and dump promise for any package: the text holds no control character
// but line ends, and the JSON forms are exact documents that agree.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <qel_package/application.hpp>
#include <qel_package/application_view.hpp>

#include "json_writer.hpp"
#include "package_info.hpp"
#include "record_json.hpp"
#include "rendering_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto view = qel_package::ApplicationView::open({data, size});
  if (!view) {
    return 0;
  }
  const qelpkg::MessageSize message_size{.message = view->message_bytes(), .file = size};
  qelpkg::fuzzing::require_terminal_safe(qelpkg::package_info_text(*view, message_size));
  qelpkg::fuzzing::require_json(qelpkg::package_info_json(*view, message_size).dump(2));
  std::string dump;
  qelpkg::write_json<qel_package::Application>(*view,
                                               [&](std::string_view piece) { dump += piece; });
  if (dump != qelpkg::to_json(view->to_application()).dump(2) + "\n") {
    qelpkg::fuzzing::broken("the dump streamed from the view differs from the records' document");
  }
  qelpkg::fuzzing::require_json(dump);
  return 0;
}
