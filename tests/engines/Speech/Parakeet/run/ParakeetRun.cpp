// kessa_parakeet_run <reference folder> <case>: loads the reference's float32 model in float and in the
// default precision (KESSA_PARAKEET_THREADS sets their threads), transcribes the case with both and
// prints one JSON line: the float path's tokens and text, the default encoder's error against the
// reference rows, and the team the products ran on.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kessa_parakeet_run <reference folder> <case>\n");
        return 2;
    }
    try {
        using namespace kessa;
        // A count above what the thread limit allows, for a plan that cannot be had.
        if (const char* threads = std::getenv("KESSA_PARAKEET_THREADS")) setParakeetThreads(std::atoi(threads));
        const auto c = test::oracleCase(argv[2], argv[1]);
        const auto exact = ParakeetModel::load(std::filesystem::path(argv[1]) / "model-f32", ParakeetPrecision::float32);
        const auto fast = ParakeetModel::load(std::filesystem::path(argv[1]) / "model-f32");
        const ParakeetResult result = exact->transcribe(c.samples.data(), c.samples.size());
        const ParakeetMatrix rows = fast->encode(c.featureMatrix(fast->config().melBins));
        nlohmann::json out;
        out["tokens"] = nlohmann::json::array();
        for (const ParakeetToken& token : result.tokens) out["tokens"].push_back(token.id);
        out["text"] = result.text;
        out["defaultError"] = c.rows.empty() ? 0.0 : test::relativeError(rows.values, c.rows);
        out["team"] = useParakeetThreads();
        std::printf("%s\n", out.dump().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
