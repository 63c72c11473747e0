// The settings store: one lookup in stores of 128 and 1024 entries (the
// most one file can add), and reading a settings text whose keys are all
// new. A lookup should cost the same at both sizes, and reading should
// grow linearly with the number of keys.
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/ini.h"

namespace {

std::string settings_text(int keys) {
    std::string text;
    for (int i = 0; i < keys; i++) {
        if (i % 64 == 0) text += "[section" + std::to_string(i / 64) + "]\n";
        text += "key_number_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    return text;
}

void BM_IniGet(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string text = settings_text(keys);
    ini_store store{};
    fe_ini_parse(&store, text.data(), text.size());
    // The last key: the one a linear search reaches last.
    const std::string section = "section" + std::to_string((keys - 1) / 64);
    const std::string key = "key_number_" + std::to_string(keys - 1);
    for (auto _ : state) benchmark::DoNotOptimize(fe_ini_get(&store, section.c_str(), key.c_str()));
    fe_ini_free(&store);
}
BENCHMARK(BM_IniGet)->Arg(128)->Arg(1024);

void BM_IniParse(benchmark::State& state) {
    const std::string text = settings_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ini_store store{};
        fe_ini_parse(&store, text.data(), text.size());
        benchmark::DoNotOptimize(store.count);
        fe_ini_free(&store);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniParse)->Arg(128)->Arg(1024);

}  // namespace
