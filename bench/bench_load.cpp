// Load-loop throughput: how fast a macro file held in memory goes through
// the load loop into a resident that answers at once.
#include <string>

#include <benchmark/benchmark.h>

#include "enhancer/enhancer.h"
#include "macrofile/load.h"
#include "tests/support/vorn_fakes.h"

namespace {

// Every byte the loader writes is handed to DoNotOptimize and dropped, so console output costs
// only the call.
class NullConsole final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override { benchmark::DoNotOptimize(byte); }
};

// Accepts every definition and holds none: the figures measure the load
// loop alone.
class AcceptingResident final : public ResidentPort {
public:
    // Answers from the function number alone. A check gets the signature, a table-size query gets
    // 60000, and a fetch gets enh_no_record. Every other function gets 0.
    uint16_t call(uint8_t function, uint16_t, TextBuffer& buffer) override {
        // Reading the first byte keeps the buffer the loader filled from counting as unused.
        benchmark::DoNotOptimize(buffer.bytes[0]);
        switch (function) {
        case enh_fn_check:
            return enh_signature;
        case enh_fn_table_size:
            return 60000;
        case enh_fn_fetch:
            return enh_no_record;
        default:
            return 0;
        }
    }
};

// 4 << 20 is 4,194,304 bytes. Both builders stop after the first whole pass that reaches this
// size, so each file ends slightly past it, on a line boundary.
constexpr size_t file_size = 4 << 20;

std::string definitions_file() {
    const char* lines[] = {
        "<F1>=\"dir /w<Return>\"\n",
        "<alt a>=\"copy a:*.* b:\\n\"   copies the whole disk\n",
        "<^F10>=\"cd \\\\projects\\\\kit<Return>make all<Return>\"\n",
        "<Shift F2>=\"<Home><^Right><Del>\\tfound\\\"it\\\"<End>\"\n",
        "<KP5>=\"The quick brown fox jumps over the lazy dog.\n"
        "Second line of the same text.\"\n",
    };
    std::string file;
    while (file.size() < file_size) {
        for (const char* line : lines) {
            file += line;
        }
    }
    return file;
}

std::string ignored_file() {
    std::string file;
    while (file.size() < file_size) {
        // Each line ends in CR LF, so the loader's handling of carriage returns is timed as well.
        file += "; remark lines are every line that does not begin with a less-than sign\r\n";
    }
    return file;
}

void run_load(benchmark::State& state, const std::string& file) {
    NullConsole console;
    AcceptingResident resident;
    for (auto _ : state) {
        state.PauseTiming(); // the copy of the file is not part of the load
        // A fresh source holding the whole file is built in every iteration, inside the paused
        // region, so each load starts from the file's beginning.
        vorn_test::MemorySource timed;
        timed.data = file;
        state.ResumeTiming();
        // Any end other than LoadEnd::complete marks the whole benchmark as failed rather than
        // just skipping the figure.
        if (load_macro_file("bench.mac", TableStart::kept, console, timed, resident) !=
            LoadEnd::complete) {
            state.SkipWithError("the load failed");
        }
    }
    // Iterations times file size lets the library report throughput in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(file.size()));
}

void BM_LoadDefinitions(benchmark::State& state) {
    // Static, so the 4 MiB file is built once for all runs and never inside the timed loop.
    static const std::string file = definitions_file();
    run_load(state, file);
}

void BM_LoadIgnoredLines(benchmark::State& state) {
    static const std::string file = ignored_file();
    run_load(state, file);
}

} // namespace

BENCHMARK(BM_LoadDefinitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadIgnoredLines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
