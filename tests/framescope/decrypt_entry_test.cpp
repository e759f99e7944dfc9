// SA_DecryptOneFrame through the built library, with the recording logging
// stand-in in front of the real one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "framebuild.h"
#include "framescope.h"
#include "reports.h"

namespace {

using framebuild::Bytes;

// Ten bytes, which matches the length 10 that the null-key calls pass, and below 16, so encryption
// and decryption both work with the padded form of this key.
const Bytes kKey = {'s', 'e', 'c', 'r', 'e', 't', '-', 'k', 'e', 'y'};

// A plain frame with 80 data bytes and two extension blocks.
Bytes PlainFrame(std::uint32_t frameId = 0x01020304, std::size_t sliceBytes = 64) {
    const Bytes data = framebuild::MakeAccessUnit(framebuild::Codec::H264, {}, sliceBytes);
    framebuild::FrameOptions options;
    options.frameId = frameId;
    options.blockNumA = 1;
    options.blockNumB = 1;
    options.blockSize = 8;
    return framebuild::MakeFrame(data, options);
}

// Encrypts exactly the frame that PlainFrame builds for the same id, so a test can rebuild either
// form separately and compare them byte by byte.
Bytes EncryptedFrame(const Bytes& key = kKey, std::uint32_t frameId = 0x01020304) {
    Bytes frame = PlainFrame(frameId);
    framebuild::EncryptFrame(frame, key);
    return frame;
}

// Passes the key's size explicitly, so zero bytes inside a key count as key bytes. The frame is
// changed in place; callers that need the old bytes copy them first.
std::int32_t Decrypt(Bytes& frame, const Bytes& key) {
    return SA_DecryptOneFrame(frame.data(), static_cast<std::int32_t>(frame.size()), key.data(),
                              static_cast<std::int32_t>(key.size()));
}

class DecryptOneFrame : public testing::Test {
  protected:
    // Reports are recorded outside the fixture, so those left by an earlier test would otherwise
    // be counted here.
    void SetUp() override { fstest::ResetReports(); }

    // The one report the call made, or an empty message when it made none.
    static std::vector<fstest::Report> Reports() {
        // A malformed recording fails the test but does not stop it, and the vector can hold any
        // number of reports. Callers therefore assert the size before they index it.
        fstest::RecordedReports recorded = fstest::TakeReports();
        EXPECT_TRUE(recorded.wellFormed) << recorded.problem;
        return recorded.reports;
    }
};

TEST_F(DecryptOneFrame, RestoresTheFirst64DataBytesOnly) {
    const Bytes plain = PlainFrame();
    Bytes frame = EncryptedFrame();
    // Without this check a decryption that does nothing would pass the comparison below if the
    // frame had never been encrypted.
    ASSERT_NE(Bytes(frame.begin() + 32, frame.begin() + 96),
              Bytes(plain.begin() + 32, plain.begin() + 96));

    EXPECT_EQ(Decrypt(frame, kKey), SA_OK);

    // Data restored; header (usFlags still says encrypted) and the rest as they were.
    EXPECT_EQ(Bytes(frame.begin() + 32, frame.begin() + 96),
              Bytes(plain.begin() + 32, plain.begin() + 96));
    EXPECT_THAT(Bytes(frame.begin() + 32, frame.begin() + 36), testing::ElementsAre(0, 0, 0, 1));
    // The header is compared with a freshly encrypted frame because the plain frame's flags
    // differ. The bytes from 96 on are compared with the plain frame, since encryption leaves them
    // as they are.
    const Bytes encrypted = EncryptedFrame();
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 32),
              Bytes(encrypted.begin(), encrypted.begin() + 32));
    EXPECT_EQ(Bytes(frame.begin() + 96, frame.end()), Bytes(plain.begin() + 96, plain.end()));
    EXPECT_TRUE(Reports().empty());
}

// Each form of the key opens what the other encrypted: 11 22 33 acts as those three bytes followed
// by thirteen FF. The last comparison shows that both directions end in the same frame, header
// included.
TEST_F(DecryptOneFrame, KeyShorterThan16ActsAsKeyPaddedWithFF) {
    const Bytes shortKey = {0x11, 0x22, 0x33};
    Bytes padded = shortKey;
    padded.resize(16, 0xFF);
    Bytes frame = EncryptedFrame(shortKey);
    EXPECT_EQ(Decrypt(frame, padded), SA_OK);
    Bytes again = EncryptedFrame(padded);
    EXPECT_EQ(Decrypt(again, shortKey), SA_OK);
    EXPECT_EQ(frame, again);
}

TEST_F(DecryptOneFrame, ZeroByteAfterTheFirstIsAnOrdinaryKeyByte) {
    // All four bytes take part in the key, followed by twelve FF. Cut at the first zero it would
    // be 41 followed by fifteen FF, which gives another keystream and so no start code at byte 32.
    const Bytes key = {0x41, 0x00, 0x42, 0x00};
    Bytes frame = EncryptedFrame(key);
    EXPECT_EQ(Decrypt(frame, key), SA_OK);
    // The same key cut at its first zero byte is a different key.
    Bytes other = EncryptedFrame(key);
    EXPECT_EQ(Decrypt(other, Bytes{0x41}), SA_DECRYPT_ERR_FAILED);
}

TEST_F(DecryptOneFrame, EncryptedRegionIsFixedWhateverTheDataLengthSays) {
    // A frame whose header says 70 data bytes: the region is still bytes 32..95.
    const Bytes data = framebuild::MakeAccessUnit(framebuild::Codec::H265, {}, 57);
    // The data fills bytes 32 to 101, so its last six bytes and the blocks behind it lie outside
    // the encrypted region and must stay as they are.
    ASSERT_EQ(data.size(), 70u);
    framebuild::FrameOptions options;
    options.frameId = 77;
    options.blockNumA = 2;
    options.blockSize = 40;
    const Bytes plain = framebuild::MakeFrame(data, options);
    Bytes frame = plain;
    framebuild::EncryptFrame(frame, kKey);
    // Taken after encryption, because EncryptFrame also marks the header as encrypted and
    // decryption must not undo that mark.
    const Bytes encryptedHeader(frame.begin(), frame.begin() + 32);
    EXPECT_EQ(Decrypt(frame, kKey), SA_OK);
    EXPECT_EQ(Bytes(frame.begin() + 32, frame.end()), Bytes(plain.begin() + 32, plain.end()));
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 32), encryptedHeader);
}

// Every refusal: code, report and an untouched buffer.
struct RefusalCase {
    const char* name;
    // Receives a valid encrypted frame and the matching key, and spoils just what the case is
    // about.
    std::function<void(Bytes& frame, Bytes& key)> prepare;
    // The table gives plain numbers instead of the SA_ constants, so changing a constant's value
    // makes these cases fail.
    std::int32_t expectedCode;
    const char* expectedMessage;  // nullptr: no report
    // Needs a flag of its own because prepare can only edit the key's bytes, not replace the
    // pointer that is passed.
    bool nullKey = false;         // called with a null key pointer (length 10)
};

// Byte 30 holds the low byte of the flags, and only the value 2 in its lowest two bits means
// encrypted; 0, 1 and 3 all give -3 without a report. The remaining cases fix the precedence:
// header first, then encryption state, then key pointer, then key content, and last the decryption
// itself.
const RefusalCase kRefusals[] = {
    {"frame not encrypted, flags 0", [](Bytes& f, Bytes&) { f = PlainFrame(); }, -3, nullptr},
    {"frame not encrypted, flags 1",
     [](Bytes& f, Bytes&) { f[30] = static_cast<std::uint8_t>((f[30] & ~3) | 1); }, -3, nullptr},
    {"frame not encrypted, flags 3", [](Bytes& f, Bytes&) { f[30] |= 3; }, -3, nullptr},
    {"unencrypted frame with empty key is still -3",
     [](Bytes& f, Bytes& k) {
         f = PlainFrame();
         k = Bytes{0};
     },
     -3, nullptr},
    // The encryption check comes before the key checks: swapping them would
    // answer -2 with a report here.
    {"unencrypted frame with null key is still -3", [](Bytes& f, Bytes&) { f = PlainFrame(); }, -3,
     nullptr, true},
    {"invalid header", [](Bytes& f, Bytes&) { f[4] ^= 1; }, -102, "!IsValidFrameHeader"},
    {"invalid header wins over a null key", [](Bytes& f, Bytes&) { f[4] ^= 1; }, -102,
     "!IsValidFrameHeader", true},
    {"invalid header wins over an empty key",
     [](Bytes& f, Bytes& k) {
         f[20] ^= 1;
         k = Bytes{0};
     },
     -102, "!IsValidFrameHeader"},
    {"empty key string",
     [](Bytes&, Bytes& k) {
         // The length 3 is positive, so the refusal comes from the first byte alone: a key that
         // starts with zero counts as an empty string.
         k = Bytes{0, 1, 2};
     },
     -2, "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"},
    {"wrong key", [](Bytes&, Bytes& k) { k.back() ^= 0x80; }, -4, "video_AES_CTR fail!"},
    {"wrong frame id",
     [](Bytes& f, Bytes&) {
         // The frame id feeds the keystream. This turns 0x01020304 into 0x01020305, so the header
         // stays valid but the decrypted data no longer opens with the start code.
         f[12] ^= 1;  // uiFrameId, not covered by the validity test
     },
     -4, "video_AES_CTR fail!"},
    {"key of 17 bytes", [](Bytes&, Bytes& k) { k.resize(17, 'x'); }, -4, "video_AES_CTR fail!"},
    {"already decrypted", [](Bytes& f, Bytes& k) { ASSERT_EQ(Decrypt(f, k), SA_OK); }, -4,
     "video_AES_CTR fail!"},
};

class DecryptRefusals : public DecryptOneFrame, public testing::WithParamInterface<RefusalCase> {};

TEST_P(DecryptRefusals, AnswerWithCodeAndLeaveTheFrameAlone) {
    const RefusalCase& c = GetParam();
    Bytes frame = EncryptedFrame();
    Bytes key = kKey;
    c.prepare(frame, key);
    // One prepare step decrypts the frame itself, so the recording is cleared and the reference
    // copy taken only after it has run.
    fstest::ResetReports();
    const Bytes before = frame;

    const std::int32_t code =
        c.nullKey
            ? SA_DecryptOneFrame(frame.data(), static_cast<std::int32_t>(frame.size()), nullptr, 10)
            : Decrypt(frame, key);
    EXPECT_EQ(code, c.expectedCode);

    EXPECT_EQ(frame, before);
    const std::vector<fstest::Report> reports = Reports();
    if (c.expectedMessage == nullptr) {
        EXPECT_TRUE(reports.empty());
    } else {
        // Must stop the test here on a mismatch, as the lines below index the first report.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, c.expectedMessage);
        EXPECT_EQ(reports[0].file, "src/framescope/decrypt_entry.cpp");
        // Looks up the source line the report names and requires the literal FS_REPORT call with
        // this message on it. A message passed through a variable or a shared helper would fail,
        // as would a wrong line number.
        EXPECT_THAT(fstest::SourceLine(reports[0]),
                    testing::HasSubstr(std::string("FS_REPORT(\"") + c.expectedMessage + "\")"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecryptRefusals, testing::ValuesIn(kRefusals), fstest::CaseName());

// Several calls carry more than one fault, and the code shows which check ran first. The null
// frame also has zero length and no key, yet answers -101; the zero length also has a null key,
// yet answers -104.
TEST_F(DecryptOneFrame, ArgumentChecksComeInTheirOrder) {
    Bytes frame = EncryptedFrame();
    const Bytes before = frame;
    const std::int32_t len = static_cast<std::int32_t>(frame.size());
    // Length 1 passes the length test, leaving the zero first byte as the only reason to refuse.
    const std::uint8_t emptyKey[1] = {0};
    struct {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {"null frame wins over everything",
         [&] { return SA_DecryptOneFrame(nullptr, 0, nullptr, 0); }, -101, "_pucFrameBuf == NULL"},
        {"zero length", [&] { return SA_DecryptOneFrame(frame.data(), 0, nullptr, 0); }, -104,
         "_iFrameLen <= 0"},
        {"negative length", [&] { return SA_DecryptOneFrame(frame.data(), -96, kKey.data(), 10); },
         -104, "_iFrameLen <= 0"},
        {"null key", [&] { return SA_DecryptOneFrame(frame.data(), len, nullptr, 10); }, -2,
         "_pucDecryptKey == NULL"},
        {"key length zero", [&] { return SA_DecryptOneFrame(frame.data(), len, kKey.data(), 0); },
         -2, "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"},
        {"key length negative",
         [&] { return SA_DecryptOneFrame(frame.data(), len, kKey.data(), -1); }, -2,
         "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"},
        {"empty key", [&] { return SA_DecryptOneFrame(frame.data(), len, emptyKey, 1); }, -2,
         "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"},
    };
    for (const auto& c : cases) {
        fstest::ResetReports();
        EXPECT_EQ(c.call(), c.code) << c.name;
        // All cases share one frame, so a call that changed it would also spoil the cases after
        // it.
        EXPECT_EQ(frame, before) << c.name;
        const std::vector<fstest::Report> reports = Reports();
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].message, c.message) << c.name;
        EXPECT_EQ(reports[0].file, "src/framescope/decrypt_entry.cpp") << c.name;
        EXPECT_THAT(fstest::SourceLine(reports[0]),
                    testing::HasSubstr(std::string("FS_REPORT(\"") + c.message + "\")"))
            << c.name;
    }
}

TEST_F(DecryptOneFrame, EveryCheckReportsFromALineOfItsOwn) {
    std::set<std::string> messagesSeen;
    std::set<int> lines;
    // Takes a plain function pointer, so the lambdas passed in cannot capture anything. Each call
    // gets a fresh encrypted frame, and its return code is ignored because only the reports matter
    // here.
    auto record = [&](std::int32_t (*call)(Bytes&)) {
        Bytes frame = EncryptedFrame();
        fstest::ResetReports();
        call(frame);
        for (const fstest::Report& r : Reports()) {
            messagesSeen.insert(r.message);
            lines.insert(r.line);
        }
    };
    record([](Bytes&) { return SA_DecryptOneFrame(nullptr, 1, kKey.data(), 1); });
    record([](Bytes& f) { return SA_DecryptOneFrame(f.data(), 0, kKey.data(), 1); });
    record([](Bytes& f) { return SA_DecryptOneFrame(f.data(), 16, kKey.data(), 1); });
    record([](Bytes& f) { return SA_DecryptOneFrame(f.data(), 96, nullptr, 1); });
    record([](Bytes& f) { return SA_DecryptOneFrame(f.data(), 96, kKey.data(), 0); });
    // Length 1 cuts the key to its first byte, a different key, so this call gets past every
    // argument check and fails in the decryption. The six calls thus stop at six different places.
    record([](Bytes& f) { return SA_DecryptOneFrame(f.data(), 96, kKey.data(), 1); });
    // Sets drop duplicates, so two checks that share a message or a line bring one of the counts
    // below six.
    EXPECT_EQ(messagesSeen.size(), 6u);
    EXPECT_EQ(lines.size(), 6u);
}

// Buffers shorter than the header or than the encrypted region: exactly
// sized, so that a read or write past them is caught by the address sanitizer.
TEST_F(DecryptOneFrame, ShortBuffersAreRefusedWithinTheirLength) {
    // All below the 32 header bytes, 31 being the longest length that must still be refused as a
    // header error.
    for (const std::int32_t size : {1, 16, 31}) {
        Bytes frame = EncryptedFrame();
        frame.resize(static_cast<std::size_t>(size));
        frame.shrink_to_fit();
        fstest::ResetReports();
        EXPECT_EQ(Decrypt(frame, kKey), SA_ERR_FRAME_HEADER) << size;
        const std::vector<fstest::Report> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "!IsValidFrameHeader");
    }
    // A valid encrypted frame with 10 data bytes: its header is fine, but the
    // 64 bytes that decryption covers are not all in the buffer.
    framebuild::FrameOptions options;
    // Marks the frame as encrypted without encrypting it, since ten data bytes cannot hold the
    // 64-byte region.
    options.flags = 2;
    const Bytes data = {0, 0, 0, 1, 9, 9, 9, 9, 9, 9};
    // The frame is 32 + 10 = 42 bytes long, and 53 more make 95, one short of the end of the
    // region.
    for (const std::size_t extra : {std::size_t{0}, std::size_t{53}}) {
        Bytes frame = framebuild::MakeFrame(data, options);
        frame.resize(frame.size() + extra, 0xAA);  // still short of 96 bytes
        frame.shrink_to_fit();
        const Bytes before = frame;
        fstest::ResetReports();
        EXPECT_EQ(Decrypt(frame, kKey), SA_DECRYPT_ERR_FAILED);
        EXPECT_EQ(frame, before);
        const std::vector<fstest::Report> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "video_AES_CTR fail!");
    }
}

TEST_F(DecryptOneFrame, BufferOfExactly96BytesIsEnough) {
    framebuild::FrameOptions options;
    options.frameId = 5;
    const Bytes plain =
        framebuild::MakeFrame(framebuild::MakeAccessUnit(framebuild::Codec::H264, {}, 53), options);
    // Here 53 slice bytes must yield exactly 64 data bytes. That puts the buffer's end on the
    // region's end, one byte above the longest buffer refused in the test before.
    ASSERT_EQ(plain.size(), 96u);
    Bytes frame = plain;
    framebuild::EncryptFrame(frame, kKey);
    frame.shrink_to_fit();
    EXPECT_EQ(Decrypt(frame, kKey), SA_OK);
    EXPECT_EQ(Bytes(frame.begin() + 32, frame.end()), Bytes(plain.begin() + 32, plain.end()));
}

}  // namespace
