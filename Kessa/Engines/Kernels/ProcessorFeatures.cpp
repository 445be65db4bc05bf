#include "Kessa/Engines/Kernels/ProcessorFeatures.h"

#include <cpuid.h>

#include <cstdlib>

#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

// A processor feature bit (clang 14 knows neither "f16c" nor "avxvnni" as a feature name).
bool cpuidBit(unsigned leaf, unsigned subleaf, int reg, unsigned bit) {
    unsigned regs[4] = {};
    if (!__get_cpuid_count(leaf, subleaf, &regs[0], &regs[1], &regs[2], &regs[3])) return false;
    return (regs[reg] >> bit) & 1u;
}

Isa widestOfProcessor() {
    if (processorHasAvx512Vnni()) return Isa::avx512;
    if (processorHasAvxVnni()) return Isa::avxVnni;
    if (processorHasAvx2()) return Isa::avx2;
    return Isa::portable;
}

}  // namespace

bool processorHasAvx2() {
    __builtin_cpu_init();
    // F16C: leaf 1, ECX bit 29.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuidBit(1, 0, 2, 29);
}

bool processorHasAvxVnni() {
    // Leaf 7 subleaf 1, EAX bit 4.
    return processorHasAvx2() && cpuidBit(7, 1, 0, 4);
}

bool processorHasAvx512Vnni() {
    __builtin_cpu_init();
    return processorHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vnni");
}

std::string isaName(Isa isa) {
    switch (isa) {
        case Isa::portable:
            return "portable";
        case Isa::avx2:
            return "avx2";
        case Isa::avxVnni:
            return "avx-vnni";
        case Isa::avx512:
            return "avx512";
    }
    return "portable";
}

std::optional<Isa> isaFromName(std::string_view name) {
    for (Isa isa : {Isa::portable, Isa::avx2, Isa::avxVnni, Isa::avx512})
        if (name == isaName(isa)) return isa;
    return std::nullopt;
}

Isa processorIsa() {
    static const Isa isa = [] {
        const Isa widest = widestOfProcessor();
        const char* cap = std::getenv("KESSA_MAX_ISA");
        if (cap == nullptr || *cap == '\0') return widest;
        const auto capped = isaFromName(cap);
        if (!capped) {
            log(std::string("KESSA_MAX_ISA names no instruction set (") + cap +
                "): the kernels use what the processor has.");
            return widest;
        }
        return std::min(widest, *capped);
    }();
    return isa;
}

bool processorRuns(Isa isa) {
    // AVX-512 machines without the VEX dot products (Ice Lake, Zen 4) still run AVX-512's own.
    if (isa == Isa::avxVnni && !processorHasAvxVnni()) return false;
    return isa <= processorIsa();
}

}  // namespace kessa
