// Writes the cycle profile report of a whole device, for bench/viewer: TILES tiles of STEPS
// steps each, the same every time. The steps walk through the layers of a model, each layer
// a few operations with their own kernels, exchanges between them; the cycles vary from step
// to step and tile to tile, and some tiles' counters wrap during the run.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <qel_package/qel_package.hpp>

namespace {

using namespace qel_package::profile;

// One entry of the per-layer operation cycle. Its kind and kernel are copied into every step built
// from it, and cycles is the base from which sample() derives a step's length.
struct Operation {
  const char* name;
  StepKind kind;
  const char* kernel;
  std::uint32_t cycles;  // typical cycles
};

// Twelve operations repeat in this order, so step k uses entry k % 12: steps 0 to 11 form layer 0,
// steps 12 to 23 form layer 1, and so on.
constexpr Operation OPERATIONS[] = {
    {"load_weights", StepKind::Exchange, "multicast", 1800},
    {"matmul_qkv", StepKind::Compute, "gemm_f16_accumulate", 4200},
    {"softmax", StepKind::Compute, "softmax_f32", 900},
    {"sync_heads", StepKind::Synchronization, "barrier", 300},
    {"matmul_attention", StepKind::Compute, "gemm_f16_accumulate", 3600},
    {"gather_heads", StepKind::Exchange, "all_gather", 1500},
    {"layer_norm", StepKind::Compute, "layer_norm_f32", 700},
    {"matmul_up", StepKind::Compute, "gemm_f16_accumulate", 5200},
    {"gelu", StepKind::Compute, "gelu_f16", 600},
    {"matmul_down", StepKind::Compute, "gemm_f16_accumulate", 5000},
    {"reduce_partials", StepKind::Exchange, "reduce_scatter", 2100},
    {"wait_next_layer", StepKind::Idle, "", 400},
};
// Layer numbers wrap after this many passes through OPERATIONS, so step 12 * 96 = 1152 is named
// layer0 again.
constexpr std::uint32_t LAYERS = 96;

// Builds step k of a tile, starting at counter value start. The cycle sums are 32-bit and wrap
// with the counter, so a sample's end_cycle can be below its start_cycle.
CycleSample sample(std::uint32_t tile, std::uint32_t k, std::uint32_t start,
                   std::mt19937_64& random) {
  const std::uint32_t count = std::size(OPERATIONS);
  const Operation& operation = OPERATIONS[k % count];
  const std::uint32_t layer = k / count % LAYERS;
  // Within 25% of the typical cycles, and slower on some tiles.
  const std::uint32_t typical = operation.cycles + operation.cycles * (tile % 7) / 20;
  // Each call takes one draw from random, so the whole report follows from the seed. For typical
  // 4830, cycles range from 3622 to 3622 + 2415 = 6037.
  const std::uint32_t cycles =
      typical * 3 / 4 + static_cast<std::uint32_t>(random() % (typical / 2 + 1));
  // phase counts full passes through OPERATIONS, one per layer, and epoch counts groups of eight
  // passes; step 100 has phase 8 and epoch 1.
  ProfileStep step{.local_index = k,
                   .phase = k / count,
                   .epoch = k / (count * 8),
                   .operation = "layer" + std::to_string(layer) + "/" + operation.name,
                   .kind = operation.kind,
                   .kernel = operation.kernel,
                   .metadata = {{.name = "layer", .value = std::to_string(layer)}}};
  // Only exchange steps get the reason entry and the two activities. Every other kind keeps just
  // the layer entry.
  if (operation.kind == StepKind::Exchange) {
    step.metadata.push_back({.name = "reason", .value = "LayoutRearrangement"});
    // The send starts an eighth of the way in and lasts a third of the step. The receive runs from
    // halfway to an eighth before the end. With 2000 cycles, the send covers start+250 to
    // start+916 and the receive covers start+1000 to start+1750.
    const std::uint32_t send = cycles / 8;
    step.exchange_activities = {{.fanout = 4,
                                 .paired = true,
                                 .kind = ExchangeActivityKind::Send,
                                 .start_cycle = start + send,
                                 .end_cycle = start + send + cycles / 3},
                                {.fanout = 4,
                                 .paired = true,
                                 .kind = ExchangeActivityKind::Receive,
                                 .start_cycle = start + cycles / 2,
                                 .end_cycle = start + cycles - send}};
    // Exchange event cycles are a tenth of the step, 200 for a 2000-cycle step.
    step.exchange_event_cycles = cycles / 10;
  }
  return {.step = std::move(step), .start_cycle = start, .end_cycle = start + cycles};
}

}  // namespace

// TILES and STEPS are parsed with strtoul, so a non-numeric argument becomes 0 and yields an empty
// report or empty tiles rather than an error.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qel_package_bench_device_report TILES STEPS FILE\n";
    return 2;
  }
  const auto tiles = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto steps = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  // The fixed seed makes each run with the same TILES and STEPS write identical bytes.
  std::mt19937_64 random(23);
  ProfileReport report{.clock_hz = 1'500'000'000};
  report.tiles.reserve(tiles);
  for (std::uint32_t tile = 0; tile < tiles; ++tile) {
    // The reference stays valid for this iteration because reserve above keeps emplace_back from
    // reallocating.
    TileProfile& profile = report.tiles.emplace_back(TileProfile{.physical_tile = tile});
    profile.samples.reserve(steps);
    // Every 16th tile's counter wraps early in the run.
    std::uint32_t counter = tile % 16 == 0 ? 0xFFFF0000u : static_cast<std::uint32_t>(random());
    for (std::uint32_t k = 0; k < steps; ++k) {
      // Each sample starts where the previous one ended, so a tile's samples lie back to back.
      // From 0xFFFF0000 the counter passes 2^32 after 65536 cycles, about 30 steps at these
      // typical lengths.
      profile.samples.push_back(sample(tile, k, counter, random));
      counter = profile.samples.back().end_cycle;
    }
  }
  std::vector<std::uint8_t> bytes;
  // If serializing fails, the program exits with 1 before opening FILE, so no file is created.
  if (auto written = report.write(bytes); !written) {
    std::cerr << "qel_package_bench_device_report: " << written.error() << '\n';
    return 1;
  }
  // Resetting the report frees all samples before the write, so only the serialized bytes stay in
  // memory.
  report = {};
  std::ofstream file(argv[3], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Stream errors accumulate, so one check after close catches a failed open, write or flush.
  if (!file) {
    std::cerr << "qel_package_bench_device_report: " << argv[3] << ": cannot write\n";
    return 1;
  }
  return 0;
}
