// What qelpkg pack and dump promise for any text: pack, which leaves the segments' data in
// the text until it writes the package, gives the bytes or the error that reading the records
// and writing them gives; a package that packs reads back equal, and its dump, written as it
// goes, equals the JSON document and packs to the same package.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <qel_package/application.hpp>

#include "json_writer.hpp"
#include "package_json.hpp"
#include "record_json.hpp"
#include "record_json_reader.hpp"

namespace {

using qel_package::Application;

[[noreturn]] void broken(const char* expectation) {
  std::fprintf(stderr, "%s\n", expectation);
  std::abort();
}

// The package written from the records, or the message of the first thing refused. Reading
// the records and the package both refuse data larger than the tile memory; pack may refuse
// it before a fault later in the text, but only for a megabyte of digits, far beyond what
// the fuzzer tries.
std::string outcome(const tl::expected<Application, std::string>& application,
                    std::vector<std::uint8_t>& package) {
  if (!application) {
    return application.error();
  }
  const auto written = application->write(package);
  return written ? std::string() : written.error().message();
}

std::string packed(std::string_view text, std::vector<std::uint8_t>& package) {
  const auto json = qelpkg::read_package_json(text);
  if (!json) {
    return json.error();
  }
  const auto written = json->records.write(package, json->data);
  return written ? std::string() : written.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto application = qelpkg::from_json_text<Application>(text);
  std::vector<std::uint8_t> package;
  const std::string refused = outcome(application, package);
  std::vector<std::uint8_t> pack_output;
  if (packed(text, pack_output) != refused || pack_output != package) {
    broken("pack differs from writing the records read");
  }
  if (!refused.empty()) {
    return 0;
  }
  const auto read = Application::read(package);
  if (!read) {
    broken("a packed package cannot be read");
  }
  if (*read != *application) {
    broken("a packed package reads back different");
  }
  std::string dump;
  qelpkg::write_json(*read, [&](std::string_view piece) { dump += piece; });
  if (dump != qelpkg::to_json(*read).dump(2) + "\n") {
    broken("the streamed dump differs from the JSON document");
  }
  const auto again = qelpkg::from_json_text<Application>(dump);
  if (!again || *again != *read) {
    broken("a dump does not pack back to the same package");
  }
  return 0;
}
