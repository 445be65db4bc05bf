// The float64 reference's output (written by parakeet_oracle.py before these tests run): its models and,
// per test signal, the samples, features, encoder rows and tokens.
#pragma once

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetMatrix.h"
#include "Kessa/Engines/Speech/Parakeet/TdtGreedy.h"
#include "support/BuildPaths.h"

namespace kessa::test {

inline nlohmann::json oracleIndex(const std::filesystem::path& folder) {
    std::ifstream in(folder / "index.json");
    return nlohmann::json::parse(in);
}

template <class T>
std::vector<T> readValues(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

struct OracleCase {
    std::string name;
    std::vector<float> samples;
    std::vector<double> features, rows;
    int frames = 0, rowCount = 0, width = 0;
    std::vector<ParakeetToken> tokens;
    std::string text;

    ParakeetMatrix featureMatrix(int bins) const {
        ParakeetMatrix m(frames, bins);
        for (size_t i = 0; i < features.size(); ++i) m.values[i] = static_cast<float>(features[i]);
        return m;
    }
    ParakeetMatrix rowMatrix() const {
        ParakeetMatrix m(rowCount, width);
        for (size_t i = 0; i < rows.size(); ++i) m.values[i] = static_cast<float>(rows[i]);
        return m;
    }
};

inline OracleCase oracleCase(const std::string& name, const std::filesystem::path& folder) {
    const auto entry = oracleIndex(folder)["cases"][name];
    const auto base = folder / "cases" / name;
    OracleCase c;
    c.name = name;
    c.samples = readValues<float>(base.string() + ".samples.f32");
    c.features = readValues<double>(base.string() + ".features.f64");
    c.rows = readValues<double>(base.string() + ".encoder.f64");
    c.frames = entry["frames"];
    c.rowCount = entry["rows"];
    c.width = entry["width"];
    for (const auto& t : entry["tokens"])
        c.tokens.push_back({t["id"].get<int>(), t["frame"].get<int>(), t["duration"].get<int>(), t["confidence"].get<double>()});
    c.text = entry["text"];
    return c;
}

// The small models' reference, written before the tests run (defined for the parakeet tests only).
inline std::filesystem::path oracleFolder() {
    return paths::parakeetOracle;
}
inline nlohmann::json oracleIndex() { return oracleIndex(oracleFolder()); }
inline OracleCase oracleCase(const std::string& name) {
    return oracleCase(name, oracleFolder());
}

// The root-mean-square of the difference over that of the reference.
inline double relativeError(const std::vector<float>& got, const std::vector<double>& want) {
    double difference = 0, scale = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        difference += (got[i] - want[i]) * (got[i] - want[i]);
        scale += want[i] * want[i];
    }
    return scale == 0 ? std::sqrt(difference) : std::sqrt(difference / scale);
}

}  // namespace kessa::test
