// Times the JSON reader on a document of the size and shape of a real asset
// index: an object "objects" of about 3800 entries {"hash": "<40 hex>", "size": n}
// (about 450 KB), read into a record with a hash map of entries.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "shared/json/json.hpp"

namespace json = shared::json;

namespace {

// Only the "hash" key of each entry is bound to a member here; "size" has no field.
struct ObjectData {
    std::string hash;
};

struct AssetsMetadata {
    std::unordered_map<std::string, ObjectData> objects;
};

}  // namespace

// Each Record lists the JSON key to member pairs that json::parse<T> reads into.
template <>
struct shared::json::Record<ObjectData> {
    static constexpr std::string_view name = "ObjectData";
    static constexpr auto fields = std::make_tuple(json::field("hash", &ObjectData::hash));
};

template <>
struct shared::json::Record<AssetsMetadata> {
    static constexpr std::string_view name = "AssetsMetadata";
    // "objects" is bound to the hash map, so each asset name in the document becomes a string key
    // of the map.
    static constexpr auto fields = std::make_tuple(json::field("objects", &AssetsMetadata::objects));
};

namespace {

std::string make_index(std::size_t entries) {
    // The fixed seed makes every run build the same document, so timings compare from build to
    // build.
    std::mt19937_64 random(42);
    const char* folders[] = {"minecraft/sounds/ambient/cave/", "minecraft/sounds/block/", "minecraft/lang/",
                             "minecraft/textures/entity/", "realms/textures/"};
    std::string out = "{\"objects\": {";
    for (std::size_t i = 0; i < entries; ++i) {
        std::string hash;
        // Five 8-digit hex words give 5 × 8 = 40 hex characters per hash.
        for (int k = 0; k < 5; ++k) hash += fmt::format("{:08x}", static_cast<std::uint32_t>(random()));
        if (i > 0) out += ", ";
        // For i = 7 the key is "minecraft/lang/asset_entry_7.ogg" (folders[7 % 5]). The doubled
        // braces are fmt's escapes for literal braces.
        out += fmt::format("\"{}{}_{}.ogg\": {{\"hash\": \"{}\", \"size\": {}}}", folders[i % 5], "asset_entry", i, hash,
                           random() % 2000000);
    }
    out += "}}";
    return out;
}

}  // namespace

int main() {
    // The document is built once, outside the timed region.
    const std::string text = make_index(3800);
    constexpr int runs = 50;
    std::vector<double> times;
    std::size_t count = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto index = json::parse<AssetsMetadata>(text);
        const auto stop = std::chrono::steady_clock::now();
        if (!index) {
            std::fprintf(stderr, "parse failed: %s\n", index.error().message().c_str());
            return 1;
        }
        // Every run parses the same text, so the count from the last run stands for all of them.
        count = index->objects.size();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    // After sorting, the best time is at the front. With 50 runs, index 25 is the upper of the two
    // middle values.
    std::sort(times.begin(), times.end());
    std::printf("asset index: %zu bytes, %zu objects; parse into record over %d runs: best %.3f ms, median %.3f ms\n",
                text.size(), count, runs, times.front(), times[times.size() / 2]);
    return 0;
}
