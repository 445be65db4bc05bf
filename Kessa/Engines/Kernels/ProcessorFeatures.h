// Which instruction-set family the hand-written kernels of both engines may use on this processor, read
// once. KESSA_MAX_ISA ("portable", "avx2", "avx-vnni", "avx512") caps it, so that a test or a benchmark
// on a processor with more can run the path most desktops take; a cap above what the processor has
// changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kessa {

// In order: each family includes what the ones before it run.
enum class Isa { portable, avx2, avxVnni, avx512 };

// The widest family the processor runs and the cap allows.
Isa processorIsa();
// Whether kernels of `isa` may run here.
bool processorRuns(Isa isa);
// "portable", "avx2", "avx-vnni", "avx512".
std::string isaName(Isa isa);
// The family a name gives, or none for a name that is none of them.
std::optional<Isa> isaFromName(std::string_view name);

// What the processor itself runs, before any cap: AVX2 with FMA and F16C; AVX-VNNI (the VEX form of
// the 8-bit dot products); AVX-512 F, BW, DQ, VL and VNNI.
bool processorHasAvx2();
bool processorHasAvxVnni();
bool processorHasAvx512Vnni();

}  // namespace kessa
