// Test harness of the user-data parser: frame data with a user-data SEI,
// parse parameters, a recording notification callback, result buffers filled
// with a sentinel, and the recorded failure reports.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framebuild.h"
#include "notification_recorder.h"
#include "recording_corelog.h"
#include "user_data_parser.h"

namespace satest {

using framebuild::Bytes;
using framebuild::Codec;

inline constexpr std::uint8_t kSentinel = 0xA5;

// The recording callback; pUser is the Recorder.
using fstest::Notification;
using fstest::RecordNotify;
using Recorder = fstest::NotificationRecorder;

// Parameters of an H.264 parse for one tag (or kAllTags) that notify into
// `recorder` (none when it is null).
streamanalyze::tParam MakeParam(std::int32_t dataType, Recorder* recorder,
                                const frame::FrameHeader* head = nullptr,
                                std::int32_t videoType = SA_VIDEO_H264);

// A user-data SEI NAL unit with the payload size field given byte by byte
// (no trailing bits when `trailingBits` is false).
Bytes SeiWithSizeField(Codec codec, const Bytes& sizeField, const Bytes& payload,
                       bool trailingBits = true);

// Frame data: an access unit that carries the payload in its user-data SEI.
Bytes FrameDataWith(const Bytes& payload, Codec codec = Codec::H264);

// A container of the given items with correct count and length.
Bytes Container(const std::vector<framebuild::Item>& items);

// `count` bytes counting up from `first`.
Bytes Counting(std::size_t count, std::uint8_t first = 1);

// ParseUserData over the whole vector.
std::int32_t Parse(const streamanalyze::tParam& param, const Bytes& frameData, void* outBuf);

// A result buffer of `size` sentinel bytes.
inline Bytes SentinelBuffer(std::size_t size) { return Bytes(size, kSentinel); }

// One failure report, read back from the recording logging library.
struct LoggedReport {
    std::string file;
    int line = 0;
    std::string message;
};

// The reports recorded since the last reset, then resets. Fails the current
// test when the calls are not whole four-call reports (lock, date,
// msg("file: %s line: %d ", file, line), unlock(message)).
std::vector<LoggedReport> TakeReports();

// Expects exactly one report, from this module, with this message text.
void ExpectOneReport(const std::string& message);

// Expects that no logging call was made since the last reset.
void ExpectNoLogCall();

// Starts every test with an empty log.
template <typename Base = testing::Test>
class WithCleanLog : public Base {
  protected:
    void SetUp() override { corelog_recording_reset(); }
};

}  // namespace satest
