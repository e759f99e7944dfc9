// The user-data query over a frame without user data, which searches the
// whole frame for the marker, against glibc's memchr over the same bytes and
// against the plain byte loop; and each variant of the marker search on its
// own over the same bytes, those the processor runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_frames.h"
#include "cpu_features.h"
#include "find_pattern.h"
#include "framescope.h"

namespace fsbench {
namespace {

// Times the whole library call on a frame built before the loop starts, so generating the data is
// never measured. The parameters and the record are set up once and reused by every iteration.
void RunQuery(benchmark::State& state, const Bytes& frame) {
    tUserDataAll record{};
    InParam param{};
    param.iSize = sizeof param;
    param.iType = GET_USERDATA_INFO_ALL;
    param.pucFrameBuf = frame.data();
    param.iFrameLen = static_cast<std::int32_t>(frame.size());
    param.iVideoType = SA_VIDEO_H264;
    for (auto _ : state) {
        const std::int32_t result =
            SA_GetUserDataInfoEx(&param, sizeof param, &record, sizeof record);
        benchmark::DoNotOptimize(result);
        // With no marker in the data, this error is the expected outcome and shows that the search
        // found nothing. Any other result means the timing would describe different work.
        if (result != SA_ERR_USERDATA_PARSE) state.SkipWithError("the frame holds user data");
    }
    // The header is left out of the byte count, so the throughput compares directly with the
    // subjects that are handed only the data.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame.size() - SA_FRAME_HEADER_SIZE));
}

// Data and DataLen must be used together: both leave out the header, so the pair covers exactly
// the bytes after it.
const std::uint8_t* Data(const Bytes& frame) { return frame.data() + SA_FRAME_HEADER_SIZE; }
std::size_t DataLen(const Bytes& frame) { return frame.size() - SA_FRAME_HEADER_SIZE; }

void MarkerScanRandom(benchmark::State& state) { RunQuery(state, RandomFrame()); }

// A reference for the random frame: the byte looked for is absent from the data, so memchr must
// read all of it. The search starts after the header because only the data is built to exclude
// that byte.
void MarkerScanRandomMemchr(benchmark::State& state) {
    const Bytes& frame = RandomFrame();
    for (auto _ : state) {
        const void* hit = std::memchr(Data(frame), kAbsentByte, DataLen(frame));
        // Keeps the compiler from dropping a search whose result is otherwise barely used.
        benchmark::DoNotOptimize(hit);
        if (hit != nullptr) state.SkipWithError("the absent byte is there");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(DataLen(frame)));
}

void MarkerScanNearMiss(benchmark::State& state) { RunQuery(state, NearMissFrame()); }

// The reference for the near-miss case calls the plain search directly, without the query around
// it. It needs the same frame as MarkerScanNearMiss, or the two throughputs would not be
// comparable.
void MarkerScanNearMissByteLoop(benchmark::State& state) {
    const Bytes& frame = NearMissFrame();
    for (auto _ : state) {
        const std::int32_t at = streamanalyze::FindPatternPlain(
            Data(frame), static_cast<std::int32_t>(DataLen(frame)), kH264Marker.data(),
            static_cast<std::int32_t>(kH264Marker.size()));
        benchmark::DoNotOptimize(at);
        // A result of 0 or more is the position of a match, and 0 counts too, so the test is not
        // for a nonzero value.
        if (at >= 0) state.SkipWithError("the frame holds a marker");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(DataLen(frame)));
}

using SearchFn = std::int32_t (*)(const std::uint8_t*, std::int32_t, const std::uint8_t*,
                                  std::int32_t);

// One body serves all variants: the function to time arrives as an extra argument bound at
// registration. The pointer has the same signature for each variant, so they all get identical
// data, lengths and marker.
void MarkerSearchRandom(benchmark::State& state, SearchFn search) {
    const Bytes& frame = RandomFrame();
    for (auto _ : state) {
        const std::int32_t at =
            search(Data(frame), static_cast<std::int32_t>(DataLen(frame)), kH264Marker.data(),
                   static_cast<std::int32_t>(kH264Marker.size()));
        benchmark::DoNotOptimize(at);
        if (at >= 0) state.SkipWithError("the frame holds a marker");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(DataLen(frame)));
}

// The names match those in the variant table below, so the reported path can be looked up among
// the marker_search_random results. A path without a case of its own is reported as plain.
const char* PathName(streamanalyze::FindPatternPath path) {
    switch (path) {
        case streamanalyze::FindPatternPath::kSse2:
            return "sse2";
        case streamanalyze::FindPatternPath::kAvx2:
            return "avx2";
        case streamanalyze::FindPatternPath::kAvx512:
            return "avx512";
        default:
            return "plain";
    }
}

// The search variants this processor runs, each as marker_search_random/<variant>,
// and the one the library chose, in the report's context as marker_search_path.
bool RegisterSearchVariants() {
    struct Variant {
        const char* name;
        SearchFn search;
        bool available;
    };
    // Availability is decided at run time, because a kernel that was compiled in may still use
    // instructions this processor lacks.
    const platform::CpuFeatures cpu = platform::QueryCpuFeatures();
    const Variant variants[] = {
        {"plain", streamanalyze::FindPatternPlain, true},
#if FS_HAVE_X86_KERNELS
        {"sse2", streamanalyze::FindPatternSse2, cpu.sse2},
        {"avx2", streamanalyze::FindPatternAvx2, cpu.avx2},
        {"avx512", streamanalyze::FindPatternAvx512, cpu.avx512bw},
#endif
    };
    // Without the x86 kernels the table never reads cpu, and this use keeps the compiler from
    // warning about it.
    static_cast<void>(cpu);
    for (const Variant& variant : variants) {
        // Running an unsupported variant would end the process with an illegal instruction, so it
        // is not even registered.
        if (!variant.available) continue;
        benchmark::RegisterBenchmark((std::string("marker_search_random/") + variant.name).c_str(),
                                     MarkerSearchRandom, variant.search)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::AddCustomContext("marker_search_path",
                                PathName(streamanalyze::SelectedFindPatternPath()));
    return true;
}

// The initialiser exists for its side effect: it registers the variants during static
// initialisation, as the BENCHMARK macros do for theirs. The value itself is not read.
const bool kSearchVariantsRegistered = RegisterSearchVariants();

// Names: <case>/<subject>; scripts/bench pairs each case with its reference.
BENCHMARK(MarkerScanRandom)->Name("marker_scan_random/framescope")->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkerScanRandomMemchr)->Name("marker_scan_random/memchr")->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkerScanNearMiss)
    ->Name("marker_scan_near_miss/framescope")
    ->Unit(benchmark::kMicrosecond);
// The part of the name before the slash must equal that of the framescope entry above, since the
// pairing goes by it.
BENCHMARK(MarkerScanNearMissByteLoop)
    ->Name("marker_scan_near_miss/byte_loop")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fsbench
