// Shaping throughput in words per second, with a cold cache (a face loaded afresh for each
// pass) and a warm one (every word already shaped once), over a mix of repeated and unique
// words in Latin, Cyrillic, Greek and Hebrew; plus the cost of creating a registry, against
// the per-render load of all built-in faces that sharing them replaces.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/shape_cache.h"
#include "text/text.h"

namespace {

using vellox::text::FontFace;
using vellox::text::FontRegistry;

const FontRegistry& registry() {
    static const FontRegistry r = FontRegistry::create();
    return r;
}

std::string random_word(std::mt19937& rng, const std::vector<std::string>& letters) {
    std::uniform_int_distribution<size_t> length(2, 10), pick(0, letters.size() - 1);
    std::string w;
    for (size_t i = length(rng); i > 0; --i) w += letters[pick(rng)];
    return w;
}

std::vector<std::string> utf8_range(char32_t first, char32_t last) {
    std::vector<std::string> out;
    for (char32_t c = first; c <= last; ++c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        out.push_back(s);
    }
    return out;
}

// 10,000 words: a 2,000-word vocabulary drawn with Zipf-like frequencies (most running text
// repeats), one word in five unique, one in six non-Latin.
const std::vector<std::string>& word_mix() {
    static const std::vector<std::string> words = [] {
        std::mt19937 rng(42);
        auto latin = utf8_range(U'a', U'z');
        auto cyrillic = utf8_range(U'\u0430', U'\u044F');
        auto greek = utf8_range(U'\u03B1', U'\u03C9');
        auto hebrew = utf8_range(U'\u05D0', U'\u05EA');
        std::vector<std::string> vocabulary;
        for (int i = 0; i < 2000; ++i) {
            const auto& script = i % 6 == 1 ? cyrillic : i % 6 == 3 ? greek : i % 12 == 5 ? hebrew : latin;
            vocabulary.push_back(random_word(rng, script));
        }
        std::vector<std::string> out;
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 10000; ++i) {
            if (i % 5 == 4) {
                out.push_back(random_word(rng, latin) + std::to_string(i));
            } else {
                size_t rank = static_cast<size_t>(std::pow(2000.0, u(rng))) - 1;
                out.push_back(vocabulary[rank]);
            }
        }
        return out;
    }();
    return words;
}

// Liberation Serif covers all four scripts.
const FontFace& serif() {
    return registry().builtin[8];
}

void BM_shape_cold_cache(benchmark::State& state) {
    const auto& words = word_mix();
    for (auto _ : state) {
        state.PauseTiming();
        FontFace face = serif();
        face.shape_cache = std::make_shared<vellox::text::ShapeCache>();
        state.ResumeTiming();
        for (const auto& w : words) benchmark::DoNotOptimize(face.shape(w));
    }
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(words.size() * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_shape_warm_cache(benchmark::State& state) {
    const auto& words = word_mix();
    FontFace face = serif();
    for (const auto& w : words) face.shape(w);
    for (auto _ : state) {
        for (const auto& w : words) benchmark::DoNotOptimize(face.shape(w));
    }
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(words.size() * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_registry_create(benchmark::State& state) {
    registry();
    for (auto _ : state) benchmark::DoNotOptimize(FontRegistry::create());
}

// What every registry cost before the built-ins were shared: copy and parse all 22 files.
void BM_load_all_builtin_faces(benchmark::State& state) {
    const auto& faces = registry().builtin;
    for (auto _ : state) {
        for (const FontFace& f : faces) {
            benchmark::DoNotOptimize(FontFace::load(f.data(), f.family, f.weight, f.italic));
        }
    }
}

BENCHMARK(BM_shape_cold_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shape_warm_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_registry_create)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_all_builtin_faces)->Unit(benchmark::kMicrosecond);

}  // namespace
