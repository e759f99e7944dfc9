// The user-data query over a frame without user data, which searches the
// whole frame for the marker, against glibc's memchr over the same bytes and
// against the plain byte loop.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_frames.h"
#include "find_pattern.h"
#include "framescope.h"

namespace fsbench {
namespace {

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
        if (result != SA_ERR_USERDATA_PARSE) state.SkipWithError("the frame holds user data");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame.size() - SA_FRAME_HEADER_SIZE));
}

const std::uint8_t* Data(const Bytes& frame) { return frame.data() + SA_FRAME_HEADER_SIZE; }
std::size_t DataLen(const Bytes& frame) { return frame.size() - SA_FRAME_HEADER_SIZE; }

void MarkerScanRandom(benchmark::State& state) { RunQuery(state, RandomFrame()); }

void MarkerScanRandomMemchr(benchmark::State& state) {
    const Bytes& frame = RandomFrame();
    for (auto _ : state) {
        const void* hit = std::memchr(Data(frame), kAbsentByte, DataLen(frame));
        benchmark::DoNotOptimize(hit);
        if (hit != nullptr) state.SkipWithError("the absent byte is there");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(DataLen(frame)));
}

void MarkerScanNearMiss(benchmark::State& state) { RunQuery(state, NearMissFrame()); }

void MarkerScanNearMissByteLoop(benchmark::State& state) {
    const Bytes& frame = NearMissFrame();
    for (auto _ : state) {
        const std::int32_t at = streamanalyze::FindPatternPlain(
            Data(frame), static_cast<std::int32_t>(DataLen(frame)), kH264Marker.data(),
            static_cast<std::int32_t>(kH264Marker.size()));
        benchmark::DoNotOptimize(at);
        if (at >= 0) state.SkipWithError("the frame holds a marker");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(DataLen(frame)));
}

// Names: <case>/<subject>; scripts/bench pairs each case with its reference.
BENCHMARK(MarkerScanRandom)->Name("marker_scan_random/framescope")->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkerScanRandomMemchr)->Name("marker_scan_random/memchr")->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkerScanNearMiss)
    ->Name("marker_scan_near_miss/framescope")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkerScanNearMissByteLoop)
    ->Name("marker_scan_near_miss/byte_loop")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fsbench
