// Writes the framed package of a workload to a file, so that other programs (the Python
// benchmark, the tool's big-file benchmark) measure the same bytes as the benchmark program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "workload.hpp"

int main(int argc, char** argv) {
  using namespace qel_package::bench;
  const bool known =
      argc == 3 && (std::strcmp(argv[1], "data_heavy") == 0 || std::strcmp(argv[1], "device") == 0);
  if (!known) {
    std::cerr << "usage: qel_package_bench_workload data_heavy|device FILE\n";
    return 2;
  }
  std::vector<std::uint8_t> package;
  if (std::strcmp(argv[1], "data_heavy") == 0) {
    package = prepare("data_heavy", data_heavy()).package;
  } else if (const auto written = device().write(package); !written) {
    std::cerr << "qel_package_bench_workload: device: " << written.error() << '\n';
    return EXIT_FAILURE;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(package.data()),
             static_cast<std::streamsize>(package.size()));
  file.close();
  if (!file) {
    std::cerr << "qel_package_bench_workload: " << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
