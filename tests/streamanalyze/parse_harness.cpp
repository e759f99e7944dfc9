/*
 * Builds the input of a user-data parse, runs it and reads back what it logged. A list of items
 * becomes a container, the container goes into an SEI unit inside frame data, and Parse passes
 * that on with the parameters from MakeParam. Logging calls collect in one shared recording, and
 * the checks at the end reset it after reading. A test therefore parses first and can check each
 * batch of calls only once.
 */
#include "parse_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "recording_corelog.h"

namespace satest {

streamanalyze::tParam MakeParam(std::int32_t dataType, Recorder* recorder,
                                const frame::FrameHeader* head, std::int32_t videoType) {
    streamanalyze::tParam param{};
    param.iSize = static_cast<std::int32_t>(sizeof param);
    param.iVideoType = videoType;
    param.iDataType = dataType;
    param.iId = 0x1D;
    param.pFrameHead = head;
    param.pfnNotify = recorder != nullptr ? &RecordNotify : nullptr;
    param.pUser = recorder;
    return param;
}

Bytes SeiWithSizeField(Codec codec, const Bytes& sizeField, const Bytes& payload,
                       bool trailingBits) {
    // Start code, NAL header and payload type 0xF0; the H.265 header takes two bytes. Only the
    // payload is escaped below, so the size field reaches the parser exactly as given.
    Bytes out =
        codec == Codec::H264 ? Bytes{0, 0, 0, 1, 0x06, 0xF0} : Bytes{0, 0, 0, 1, 0x4E, 0x01, 0xF0};
    out.insert(out.end(), sizeField.begin(), sizeField.end());
    const Bytes escaped = framebuild::Escape(payload);
    out.insert(out.end(), escaped.begin(), escaped.end());
    if (trailingBits) out.push_back(0x80);
    return out;
}

Bytes FrameDataWith(const Bytes& payload, Codec codec) {
    return framebuild::MakeAccessUnit(codec, framebuild::MakeUserDataSei(codec, payload));
}

Bytes Container(const std::vector<framebuild::Item>& items) {
    return framebuild::MakeContainer(items);
}

Bytes Counting(std::size_t count, std::uint8_t first) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

std::int32_t Parse(const streamanalyze::tParam& param, const Bytes& frameData, void* outBuf) {
    // The buffer length is passed as 0 even when outBuf is set, and stores are still expected, so
    // the caller must provide room for the full record.
    return streamanalyze::ParseUserData(&param, frameData.data(),
                                        static_cast<std::int32_t>(frameData.size()), outBuf, 0);
}

std::vector<LoggedReport> TakeReports() {
    std::vector<LoggedReport> reports;
    const int count = corelog_recording_count();
    EXPECT_EQ(count % 4, 0) << "logging calls that do not form whole reports";
    // An incomplete group at the end is not read; the count check above has already failed the
    // test.
    for (int i = 0; i + 3 < count; i += 4) {
        RecordedCall calls[4];
        for (int k = 0; k < 4; ++k) EXPECT_EQ(corelog_recording_get(i + k, &calls[k]), 0);
        EXPECT_EQ(calls[0].kind, RECORDED_LOCK);
        EXPECT_EQ(calls[1].kind, RECORDED_DATE);
        EXPECT_EQ(calls[2].kind, RECORDED_MSG);
        EXPECT_EQ(calls[3].kind, RECORDED_UNLOCK);
        EXPECT_STREQ(calls[2].format, "file: %s line: %d ");
        reports.push_back(LoggedReport{calls[2].file, calls[2].line, calls[3].text});
    }
    EXPECT_EQ(corelog_recording_broken_records(), 0);
    corelog_recording_reset();
    return reports;
}

void ExpectOneReport(const std::string& message) {
    const std::vector<LoggedReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, message);
    // A search limited to position 0 tests for the prefix.
    EXPECT_EQ(reports[0].file.rfind("src/streamanalyze/", 0), 0u) << reports[0].file;
    EXPECT_GT(reports[0].line, 0);
}

void ExpectNoLogCall() {
    EXPECT_EQ(corelog_recording_count(), 0);
    corelog_recording_reset();
}

}  // namespace satest
