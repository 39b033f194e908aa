// Serving cost of the embedded page: path lookup and decompression of the
// table's rows (what the scheme handler does per request).
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "shell/assets.hpp"
#include "shell/escape.hpp"

namespace {

// Each lookup uses a path taken from the table itself, so every lookup is a hit. Items processed
// are iterations times rows.
void BM_FindEveryRow(benchmark::State& state) {
  const auto table = kestrow::shell::embedded_assets();
  for (auto _ : state)
    for (const auto& row : table) benchmark::DoNotOptimize(kestrow::shell::find_asset(row.path));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}
BENCHMARK(BM_FindEveryRow);

void BM_DecompressLargest(benchmark::State& state) {
  const auto table = kestrow::shell::embedded_assets();
  // Picks the row with the largest uncompressed size; throughput is counted in those raw bytes.
  const auto& row = *std::max_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
    return a.raw_size < b.raw_size;
  });
  state.SetLabel(std::string(row.path));
  for (auto _ : state) benchmark::DoNotOptimize(kestrow::shell::decompress(row));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row.raw_size));
}
BENCHMARK(BM_DecompressLargest);

void BM_DecompressWholeTable(benchmark::State& state) {
  std::size_t raw = 0;
  // The raw total is summed once, outside the timed loop.
  for (const auto& row : kestrow::shell::embedded_assets()) raw += row.raw_size;
  for (auto _ : state)
    for (const auto& row : kestrow::shell::embedded_assets())
      benchmark::DoNotOptimize(kestrow::shell::decompress(row));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw));
}
BENCHMARK(BM_DecompressWholeTable);

// Escaping a game record of about 1 MiB (a record carrying its replay).
void BM_EscapeLargePayload(benchmark::State& state) {
  std::string payload;
  // Whole records are appended until the payload reaches 1 MiB, so it ends slightly past it. Each
  // record holds escaped quotes, newlines and a multi-byte UTF-8 character.
  while (payload.size() < (std::size_t{1} << 20))
    payload += "{\n  \"name\": \"Nick \\\"Q\\\" \xE2\x98\xA0\",\n  \"replay\": \"QUJD+/==\"\n}";
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrow::shell::dispatch_script("new-game", payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_EscapeLargePayload);

}  // namespace

BENCHMARK_MAIN();
