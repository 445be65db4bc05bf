// The cap on the kernels' instruction sets, read once per process: each case runs in a child of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "Kessa/Engines/Kernels/ProcessorFeatures.h"
#include "Kessa/Engines/LanguageModel/Int4Kernels.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

// Run only inside the child that CapsLowerTheKernelPaths starts.
TEST(ProcessorFeaturesChild, Prints) {
    if (!std::getenv("KESSA_FEATURES_CHILD")) GTEST_SKIP() << "run by ProcessorFeatures";
    std::string paths;
    for (KernelPath path : supportedKernelPaths()) paths += kernelPathName(path) + ",";
    std::cout << "isa=" << isaName(processorIsa()) << " paths=" << paths
              << " fastest=" << kernelPathName(fastestKernelPath()) << " end" << std::endl;
}

std::string childLine(const std::string& cap) {
    const auto run = test::inChild([&](int out) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("KESSA_MAX_ISA", cap.c_str(), 1);
        ::setenv("KESSA_FEATURES_CHILD", "1", 1);
        ::execl("/proc/self/exe", "kessa_llm_tests", "--gtest_filter=ProcessorFeaturesChild.Prints",
                static_cast<char*>(nullptr));
        _exit(127);
    });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    const auto at = run.output.find("isa=");
    if (at == std::string::npos) return run.output;
    return run.output.substr(at, run.output.find(" end", at) - at);
}

TEST(ProcessorFeatures, CapsLowerTheKernelPaths) {
    const bool avx2 = processorHasAvx2(), vnni = processorHasAvxVnni(), avx512 = processorHasAvx512Vnni();
    const std::string widest = avx512 ? "avx512" : vnni ? "avx-vnni" : avx2 ? "avx2" : "portable";
    const std::string widestPath = avx512 ? "avx512-vnni" : vnni ? "avx-vnni" : avx2 ? "avx2" : "scalar";
    std::string all = "reference,scalar,";
    if (avx2) all += "avx2,";
    if (vnni) all += "avx-vnni,";
    if (avx512) all += "avx512-vnni,";
    struct Case {
        std::string cap, expected;
    };
    const Case cases[] = {
        {"portable", "isa=portable paths=reference,scalar, fastest=scalar"},
        {"avx2", avx2 ? "isa=avx2 paths=reference,scalar,avx2, fastest=avx2"
                      : "isa=portable paths=reference,scalar, fastest=scalar"},
        // An unknown name or one above the processor leaves what the processor has.
        {"avx512", "isa=" + widest + " paths=" + all + " fastest=" + widestPath},
        {"sse9", "isa=" + widest + " paths=" + all + " fastest=" + widestPath},
    };
    for (const auto& c : cases) EXPECT_EQ(childLine(c.cap), c.expected) << c.cap;
    if (!vnni) std::cout << "This processor has no AVX-VNNI: the avx-vnni cap is not checked here.\n";
    if (vnni && avx2) {
        EXPECT_EQ(childLine("avx-vnni"),
                  "isa=avx-vnni paths=reference,scalar,avx2,avx-vnni, fastest=avx-vnni");
    }
}

}  // namespace
}  // namespace kessa
