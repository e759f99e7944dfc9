// SA_DecryptOneFrame: unlocks the first 64 data bytes of an encrypted frame.
#include "byte_order.h"
#include "frame_header.h"
#include "framescope.h"
#include "hostlog.h"
#include "video_aes_ctr.h"

namespace {

// The region the frame encryption covers: the 64 bytes after the header.
constexpr std::int32_t kEncryptedEnd = SA_FRAME_HEADER_SIZE + SA_ENCRYPTED_DATA_SIZE;

}  // namespace

extern "C" FS_API int32_t FS_CALL SA_DecryptOneFrame(uint8_t* _pucFrameBuf, int32_t _iFrameLen,
                                                     const uint8_t* _pucDecryptKey,
                                                     int32_t _iKeyLen) {
    if (_pucFrameBuf == nullptr) {
        FS_REPORT("_pucFrameBuf == NULL");
        return SA_ERR_NULL_ARGUMENT;
    }
    if (_iFrameLen <= 0) {
        FS_REPORT("_iFrameLen <= 0");
        return SA_ERR_FRAME_LEN;
    }
    // A buffer shorter than a header holds no header: it is refused unread.
    if (!frame::IsValidFrameHeader(_pucFrameBuf, _iFrameLen)) {
        FS_REPORT("!IsValidFrameHeader");
        return SA_ERR_FRAME_HEADER;
    }
    const frame::FrameHeader pFrmHeader = frame::ReadFrameHeader(_pucFrameBuf);
    if (!frame::IsEncryptedFrame(pFrmHeader)) {
        return SA_DECRYPT_ERR_NOT_ENCRYPTED;
    }
    if (_pucDecryptKey == nullptr) {
        FS_REPORT("_pucDecryptKey == NULL");
        return SA_DECRYPT_ERR_KEY;
    }
    if (_iKeyLen <= 0 || _pucDecryptKey[0] == 0) {
        FS_REPORT("_iKeyLen <=0 || strlen((char*)_pucDecryptKey");
        return SA_DECRYPT_ERR_KEY;
    }
    // The encrypted region must lie inside the caller's buffer.
    if (_iFrameLen < kEncryptedEnd ||
        crypto::video_AES_CTR(_pucFrameBuf + SA_FRAME_HEADER_SIZE, SA_ENCRYPTED_DATA_SIZE,
                              pFrmHeader.uiFrameId, _pucDecryptKey, _iKeyLen) != 0) {
        FS_REPORT("video_AES_CTR fail!");
        return SA_DECRYPT_ERR_FAILED;
    }
    return SA_OK;
}
