// Framescope.cs - the .NET binding of the framescope library (framescope.dll,
// libframescope.so): P/Invoke declarations of the four exports, the records
// with explicit layouts, and a small managed layer that reads stream files.
//
// Add this one file to a project and allow unsafe code (AllowUnsafeBlocks,
// mcs -unsafe): the records hold their C arrays as fixed buffers, so that
// they are blittable and every layout is explicit. The DLL is 32-bit stdcall: a Windows client
// that loads it runs as a 32-bit (x86) process. The records are laid out for
// both pointer widths: InParam32 is the DLL's own layout, InParam64 the one of
// a 64-bit build of the library (Linux x86-64); every other record has no
// pointer and the same layout on both. Framescope.Stream picks the right one.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Framescope
{
    /// <summary>Result codes, record sizes, codec and query types of framescope.h.</summary>
    public static class Constants
    {
        public const int SA_OK = 0;
        public const int SA_ERR_TYPE_RANGE = -100;
        public const int SA_ERR_NULL_ARGUMENT = -101;
        public const int SA_ERR_FRAME_HEADER = -102;
        public const int SA_ERR_FRAME_LEN = -104;
        public const int SA_ERR_USERDATA_PARSE = -105;
        public const int SA_STREAMINFO_ERR_NULL_OUTBUF = -1;
        public const int SA_STREAMINFO_ERR_NULL_FRAME = -2;
        public const int SA_STREAMINFO_ERR_FRAME_HEADER = -3;
        public const int SA_STREAMINFO_ERR_NULL_STREAM_HEADER = -4;
        public const int SA_STREAMINFO_ERR_SHORT_STREAM_HEADER = -5;
        public const int SA_DECRYPT_ERR_KEY = -2;
        public const int SA_DECRYPT_ERR_NOT_ENCRYPTED = -3;
        public const int SA_DECRYPT_ERR_FAILED = -4;

        public const int SA_FRAME_HEADER_SIZE = 32;
        public const int SA_FRAME_MAX_LEN = 0x300000;
        public const int SA_STREAM_HEADER_SIZE = 88;
        public const int SA_ENCRYPTED_DATA_SIZE = 64;
        public const int SA_ITEM0001_MAX_DATA = 64;
        public const int SA_ITEM_FEDA_MAX = 552;
        public const int SA_ITEM_FED9_MAX = 328;
        public const int SA_LPR_SLOTS = 16;
        public const int SA_LPR_SLOT_SIZE = 80;
        public const int SA_MAX_NOTIFY = 1008;

        public const int SA_VIDEO_H264 = 21;
        public const int SA_VIDEO_H264_ALT = 22;
        public const int SA_VIDEO_H265 = 23;

        public const int GET_USERDATA_INFO_MIN = 0;
        public const int GET_USERDATA_INFO_TIME = 0;
        public const int GET_USERDATA_INFO_FED1 = 1;
        public const int GET_USERDATA_INFO_FED4 = 2;
        public const int GET_USERDATA_INFO_FED2 = 3;
        public const int GET_USERDATA_INFO_0001 = 4;
        public const int GET_USERDATA_INFO_FEDA = 5;
        public const int GET_USERDATA_INFO_FED9 = 6;
        public const int GET_USERDATA_INFO_LPR = 7;
        public const int GET_USERDATA_INFO_MAX = 8;
        public const int GET_USERDATA_INFO_ALL = 255;
    }

    /// <summary>Stream-information record (28 bytes), filled by SA_GetStreamInfo.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 28)]
    public struct StreamInfo
    {
        [FieldOffset(0)] public uint uiWord2;
        [FieldOffset(4)] public uint uiWord4;
        [FieldOffset(8)] public uint uiAbsTime;
        [FieldOffset(12)] public uint uiFrameType;
        [FieldOffset(16)] public uint uiFlag;
        [FieldOffset(20)] public uint uiWord0;
        [FieldOffset(24)] public uint uiReserved;
    }

    /// <summary>Time record (16 bytes): a UTC calendar time and its seconds count.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct Time
    {
        [FieldOffset(0)] public ushort usYear;
        [FieldOffset(2)] public ushort usMonth;
        [FieldOffset(4)] public ushort usDay;
        [FieldOffset(6)] public ushort usHour;
        [FieldOffset(8)] public ushort usMinute;
        [FieldOffset(10)] public ushort usSecond;
        [FieldOffset(12)] public uint uiTime;
    }

    /// <summary>Record of user-data item 0x0001 (72 bytes).</summary>
    [StructLayout(LayoutKind.Explicit, Size = 72)]
    public unsafe struct Item0001
    {
        [FieldOffset(0)] public int iSize;
        [FieldOffset(4)] public fixed byte ucData[Constants.SA_ITEM0001_MAX_DATA];
        [FieldOffset(68)] public int iLen;

        /// <summary>The bytes stored: the first iLen (0 to 64) of ucData.</summary>
        public byte[] Stored()
        {
            fixed (byte* data = ucData) return Bytes.Copy(data, Math.Max(0, Math.Min(iLen, Constants.SA_ITEM0001_MAX_DATA)));
        }
    }

    /// <summary>Outputs record of item 0xFED5 (1288 bytes): set iSize before the
    /// query. ucOutput holds the 16 slots of 80 bytes one after another.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 8 + Constants.SA_LPR_SLOTS * Constants.SA_LPR_SLOT_SIZE)]
    public unsafe struct Lpr
    {
        [FieldOffset(0)] public int iNumOutputs;
        [FieldOffset(4)] public int iSize;
        [FieldOffset(8)] public fixed byte ucOutput[Constants.SA_LPR_SLOTS * Constants.SA_LPR_SLOT_SIZE];

        /// <summary>The first `length` bytes (at most 80) of output slot `slot` (0 to 15).</summary>
        public byte[] Output(int slot, int length)
        {
            if (slot < 0 || slot >= Constants.SA_LPR_SLOTS) throw new ArgumentOutOfRangeException("slot");
            fixed (byte* data = ucOutput)
                return Bytes.Copy(data + slot * Constants.SA_LPR_SLOT_SIZE,
                                  Math.Max(0, Math.Min(length, Constants.SA_LPR_SLOT_SIZE)));
        }
    }

    /// <summary>Composite record of an all-types query (2256 bytes). The library
    /// never clears it: start from zeros and set stLpr.iSize.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 976 + Constants.SA_LPR_SLOTS * Constants.SA_LPR_SLOT_SIZE)]
    public unsafe struct UserDataAll
    {
        [FieldOffset(0)] public Time stTime;
        [FieldOffset(16)] public Item0001 stItem0001;
        [FieldOffset(88)] public fixed byte ucItemFEDA[Constants.SA_ITEM_FEDA_MAX];
        [FieldOffset(640)] public fixed byte ucItemFED9[Constants.SA_ITEM_FED9_MAX];
        [FieldOffset(968)] public Lpr stLpr;

        public byte[] ItemFEDA() { fixed (byte* data = ucItemFEDA) return Bytes.Copy(data, Constants.SA_ITEM_FEDA_MAX); }
        public byte[] ItemFED9() { fixed (byte* data = ucItemFED9) return Bytes.Copy(data, Constants.SA_ITEM_FED9_MAX); }
    }

    static class Bytes
    {
        internal static unsafe byte[] Copy(byte* from, int length)
        {
            var copy = new byte[length];
            Marshal.Copy((IntPtr)from, copy, 0, length);
            return copy;
        }
    }

    /// <summary>Notification record (16 bytes), valid only while the callback runs.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct Info
    {
        [FieldOffset(0)] public int iSize;
        [FieldOffset(4)] public uint uiFrameId;
        [FieldOffset(8)] public uint uiFrameType;
        [FieldOffset(12)] public uint uiAbsTime;
    }

    /// <summary>InParam as the 32-bit DLL reads it (32 bytes, 4-byte pointers).</summary>
    [StructLayout(LayoutKind.Explicit, Size = 32)]
    public struct InParam32
    {
        [FieldOffset(0)] public int iSize;
        [FieldOffset(4)] public int iType;
        [FieldOffset(8)] public int pucFrameBuf;
        [FieldOffset(12)] public int iFrameLen;
        [FieldOffset(16)] public int iVideoType;
        [FieldOffset(20)] public int iId;
        [FieldOffset(24)] public int pfnNotify;
        [FieldOffset(28)] public int pUser;
    }

    /// <summary>InParam of a 64-bit build of the library (48 bytes, natural layout).</summary>
    [StructLayout(LayoutKind.Explicit, Size = 48)]
    public struct InParam64
    {
        [FieldOffset(0)] public int iSize;
        [FieldOffset(4)] public int iType;
        [FieldOffset(8)] public long pucFrameBuf;
        [FieldOffset(16)] public int iFrameLen;
        [FieldOffset(20)] public int iVideoType;
        [FieldOffset(24)] public int iId;
        [FieldOffset(32)] public long pfnNotify;
        [FieldOffset(40)] public long pUser;
    }

    /// <summary>The notification callback: once per item (once per output of an
    /// outputs item), synchronously, inside the call that was given it.</summary>
    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void UserDataNotify(int iId, int iType, IntPtr pvData, int iDataLen, IntPtr ptInfo,
                                        IntPtr pUser);

    /// <summary>The four exports, by plain name, stdcall (the platform's own
    /// convention on 64-bit, where stdcall does not exist).</summary>
    public static class NativeMethods
    {
        public const string Library = "framescope";

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SA_DecryptOneFrame([In, Out] byte[] pucFrameBuf, int iFrameLen, byte[] pucDecryptKey,
                                                    int iKeyLen);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SA_GetStreamInfo(byte[] pucStreamHead, uint uiStreamHeadLen, byte[] pucFrameBuf,
                                                  int iReserved, IntPtr pvOutBuf, int iOutBufLen);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SA_GetUserDataInfo(int iType, byte[] pucFrameBuf, int iFrameLen, IntPtr pvOutBuf,
                                                    int iOutBufLen);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   EntryPoint = "SA_GetUserDataInfoEx")]
        public static extern int SA_GetUserDataInfoEx32(ref InParam32 pInParam, int iInParamSize, IntPtr pvOutBuf,
                                                        int iOutBufLen);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   EntryPoint = "SA_GetUserDataInfoEx")]
        public static extern int SA_GetUserDataInfoEx64(ref InParam64 pInParam, int iInParamSize, IntPtr pvOutBuf,
                                                        int iOutBufLen);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   EntryPoint = "SA_GetUserDataInfoEx")]
        public static extern int SA_GetUserDataInfoExNull(IntPtr pInParam, int iInParamSize, IntPtr pvOutBuf,
                                                          int iOutBufLen);
    }

    /// <summary>A failure of the library, or a fault in a stream file.</summary>
    public class FramescopeException : Exception
    {
        /// <summary>The library's result code, or null for a fault in a file.</summary>
        public int? Code { get; private set; }
        /// <summary>The code's name in the header (SA_DECRYPT_ERR_FAILED), or null.</summary>
        public string Name { get; private set; }
        /// <summary>The export that returned the code, or null.</summary>
        public string Function { get; private set; }
        public string Path { get; private set; }
        public long? Offset { get; private set; }
        /// <summary>What is wrong, without the file and offset.</summary>
        public string Detail { get; private set; }

        public FramescopeException(string message, int? code, string name, string function, string path, long? offset,
                                   string detail)
            : base(message)
        {
            Code = code;
            Name = name;
            Function = function;
            Path = path;
            Offset = offset;
            Detail = detail;
        }

        static readonly Dictionary<int, string> Common = new Dictionary<int, string> {
            { -100, "SA_ERR_TYPE_RANGE" }, { -101, "SA_ERR_NULL_ARGUMENT" }, { -102, "SA_ERR_FRAME_HEADER" },
            { -104, "SA_ERR_FRAME_LEN" }, { -105, "SA_ERR_USERDATA_PARSE" },
        };
        static readonly Dictionary<int, string> StreamInfoCodes = new Dictionary<int, string> {
            { -1, "SA_STREAMINFO_ERR_NULL_OUTBUF" }, { -2, "SA_STREAMINFO_ERR_NULL_FRAME" },
            { -3, "SA_STREAMINFO_ERR_FRAME_HEADER" }, { -4, "SA_STREAMINFO_ERR_NULL_STREAM_HEADER" },
            { -5, "SA_STREAMINFO_ERR_SHORT_STREAM_HEADER" },
        };
        static readonly Dictionary<int, string> DecryptCodes = new Dictionary<int, string> {
            { -2, "SA_DECRYPT_ERR_KEY" }, { -3, "SA_DECRYPT_ERR_NOT_ENCRYPTED" }, { -4, "SA_DECRYPT_ERR_FAILED" },
        };

        /// <summary>The header's name of a code returned by a function: codes -1 to
        /// -5 mean different things in different functions.</summary>
        public static string CodeName(string function, int code)
        {
            if (code == 0) return "SA_OK";
            string name;
            var own = function == "SA_GetStreamInfo" ? StreamInfoCodes
                      : function == "SA_DecryptOneFrame" ? DecryptCodes : null;
            if (own != null && own.TryGetValue(code, out name)) return name;
            return Common.TryGetValue(code, out name) ? name : "unknown";
        }

        public static FramescopeException OfResult(string function, int code, string context)
        {
            string name = CodeName(function, code);
            string detail = string.Format(CultureInfo.InvariantCulture, "{0} returned {1} ({2})", function, code, name);
            string message = context == null ? detail : context + ": " + detail;
            return new FramescopeException(message, code, name, function, null, null, detail);
        }

        /// <summary>A fault in a stream file, worded like the command-line tool's.</summary>
        public static FramescopeException InFile(string path, long? offset, string detail, FramescopeException cause)
        {
            string message = offset.HasValue
                ? string.Format(CultureInfo.InvariantCulture, "{0}: offset {1}: {2}", path, offset.Value, detail)
                : path + ": " + detail;
            return new FramescopeException(message, cause == null ? null : cause.Code,
                                           cause == null ? null : cause.Name, cause == null ? null : cause.Function,
                                           path, offset, detail);
        }
    }

    /// <summary>One line of `framescope userdata FILE --json`: one notified item
    /// (one output of an outputs item).</summary>
    public sealed class Item
    {
        /// <summary>The frame's index, from 0.</summary>
        public int Frame { get; internal set; }
        /// <summary>The frame's file offset.</summary>
        public long Offset { get; internal set; }
        public uint FrameId { get; internal set; }
        /// <summary>"time", "0001", "feda", "fed9" or "lpr".</summary>
        public string Type { get; internal set; }
        /// <summary>The item's tag in hexadecimal: "fed3", "0001", "feda", "fed9", "fed5".</summary>
        public string Tag { get; internal set; }
        /// <summary>For outputs: the output's number among the frame's outputs.</summary>
        public int? Output { get; internal set; }
        /// <summary>The item's bytes.</summary>
        public int Length { get; internal set; }
        /// <summary>An ISO 8601 UTC time for time items, lowercase hexadecimal otherwise.</summary>
        public string Value { get; internal set; }
        /// <summary>For time items: the seconds count.</summary>
        public uint? Seconds { get; internal set; }
        /// <summary>The item's bytes themselves.</summary>
        public byte[] Data { get; internal set; }
    }

    /// <summary>One frame of a stream: 32-byte header, data, extension blocks.</summary>
    public sealed class Frame
    {
        public int Index { get; private set; }
        public long Offset { get; private set; }
        /// <summary>The whole frame as stored.</summary>
        public byte[] Buffer { get; private set; }
        public int VideoType { get; private set; }

        public Frame(byte[] buffer, int index, long offset, int videoType)
        {
            string problem = Stream.HeaderProblem(buffer);
            if (problem == null && Stream.Le32(buffer, 4) != buffer.Length)
                problem = "uiFrameLen differs from the buffer's " + buffer.Length + " bytes";
            if (problem != null) throw new FramescopeException("invalid frame header: " + problem, null, null, null,
                                                               null, null, "invalid frame header: " + problem);
            Buffer = buffer;
            Index = index;
            Offset = offset;
            VideoType = videoType;
        }

        public uint FrameId { get { return Stream.Le32(Buffer, 12); } }
        public int FrameType { get { return Buffer[8]; } }
        public uint HeaderSeconds { get { return Stream.Le32(Buffer, 16); } }
        public int Flags { get { return Buffer[30] | Buffer[31] << 8; } }
        /// <summary>Bits 0-1 of usFlags equal to 2 mark the data encrypted.</summary>
        public bool Encrypted { get { return (Flags & 3) == 2; } }
        public int DataLength { get { return (int)Stream.Le32(Buffer, 20); } }

        /// <summary>The frame with its data decrypted and its encryption bits
        /// cleared; throws FramescopeException when the library refuses.</summary>
        public Frame Decrypt(byte[] key)
        {
            var clear = (byte[])Buffer.Clone();
            int code = NativeMethods.SA_DecryptOneFrame(clear, clear.Length, key, key == null ? 0 : key.Length);
            if (code != 0)
            {
                string context = string.Format(CultureInfo.InvariantCulture, "frame {0} at offset {1}", Index, Offset);
                throw FramescopeException.OfResult("SA_DecryptOneFrame", code, context);
            }
            clear[30] = (byte)(clear[30] & ~3);
            return new Frame(clear, Index, Offset, VideoType);
        }

        /// <summary>Every item the library notifies, in container order, whole.</summary>
        public List<Item> Items()
        {
            var items = new List<Item>();
            int outputs = 0;
            UserData.Query(Buffer, VideoType, Constants.GET_USERDATA_INFO_ALL, IntPtr.Zero, 0,
                           delegate(int type, byte[] data, Info info) {
                string name, tag;
                if (!UserData.KindOf(type, out name, out tag)) return;
                var item = new Item { Frame = Index, Offset = Offset, FrameId = FrameId, Type = name, Tag = tag,
                                      Length = data.Length, Data = data };
                if (type == Constants.GET_USERDATA_INFO_LPR) item.Output = outputs++;
                if (type == Constants.GET_USERDATA_INFO_TIME)
                {
                    uint seconds = 0;
                    for (int i = 0; i < data.Length && i < 4; ++i) seconds |= (uint)data[i] << (8 * i);
                    item.Seconds = seconds;
                    item.Value = UserData.IsoUtc(seconds);
                }
                else
                {
                    item.Value = UserData.Hex(data);
                }
                items.Add(item);
            });
            return items;
        }
    }

    /// <summary>The user-data query with a managed callback.</summary>
    public static class UserData
    {
        /// <summary>Called once per notification with the item's bytes and a copy of the record.</summary>
        public delegate void Notify(int type, byte[] data, Info info);

        /// <summary>SA_GetUserDataInfoEx on a frame buffer, with the record that fits
        /// this process (InParam32 or InParam64). The frame is pinned and the
        /// callback's delegate kept alive for the whole call. Returns the result
        /// code (-105 only says nothing of the type was found). An exception thrown
        /// by notify is thrown again after the call; the library is never unwound.</summary>
        public static int Query(byte[] frame, int videoType, int queryType, IntPtr outBuf, int outBufLen,
                                Notify notify, int frameLen = -1)
        {
            Exception failure = null;
            UserDataNotify callback = delegate(int id, int type, IntPtr data, int length, IntPtr info, IntPtr user) {
                if (failure != null || notify == null) return;
                try
                {
                    var bytes = new byte[data != IntPtr.Zero && length > 0 ? length : 0];
                    if (bytes.Length > 0) Marshal.Copy(data, bytes, 0, bytes.Length);
                    var record = info != IntPtr.Zero ? (Info)Marshal.PtrToStructure(info, typeof(Info)) : new Info();
                    notify(type, bytes, record);
                }
                catch (Exception error)
                {
                    failure = error;
                }
            };
            GCHandle pin = frame != null ? GCHandle.Alloc(frame, GCHandleType.Pinned) : default(GCHandle);
            try
            {
                IntPtr frameAddress = frame != null ? pin.AddrOfPinnedObject() : IntPtr.Zero;
                IntPtr callbackAddress = Marshal.GetFunctionPointerForDelegate(callback);
                int length = frameLen >= 0 ? frameLen : (frame != null ? frame.Length : 0);
                int code;
                if (IntPtr.Size == 4)
                {
                    var param = new InParam32 { iSize = 32, iType = queryType, pucFrameBuf = frameAddress.ToInt32(),
                                                iFrameLen = length, iVideoType = videoType,
                                                pfnNotify = callbackAddress.ToInt32() };
                    code = NativeMethods.SA_GetUserDataInfoEx32(ref param, 32, outBuf, outBufLen);
                }
                else
                {
                    var param = new InParam64 { iSize = 48, iType = queryType, pucFrameBuf = frameAddress.ToInt64(),
                                                iFrameLen = length, iVideoType = videoType,
                                                pfnNotify = callbackAddress.ToInt64() };
                    code = NativeMethods.SA_GetUserDataInfoEx64(ref param, 48, outBuf, outBufLen);
                }
                // The library holds the delegate's address until it returns.
                GC.KeepAlive(callback);
                if (failure != null) throw failure;
                return code;
            }
            finally
            {
                if (pin.IsAllocated) pin.Free();
            }
        }

        internal static bool KindOf(int type, out string name, out string tag)
        {
            switch (type)
            {
                case Constants.GET_USERDATA_INFO_TIME: name = "time"; tag = "fed3"; return true;
                case Constants.GET_USERDATA_INFO_0001: name = "0001"; tag = "0001"; return true;
                case Constants.GET_USERDATA_INFO_FEDA: name = "feda"; tag = "feda"; return true;
                case Constants.GET_USERDATA_INFO_FED9: name = "fed9"; tag = "fed9"; return true;
                case Constants.GET_USERDATA_INFO_LPR: name = "lpr"; tag = "fed5"; return true;
                default: name = null; tag = null; return false;
            }
        }

        static readonly DateTime Epoch = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);

        /// <summary>2023-11-14T22:13:20Z: the tool's form of a seconds count.</summary>
        public static string IsoUtc(uint seconds)
        {
            return Epoch.AddSeconds(seconds).ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", CultureInfo.InvariantCulture);
        }

        public static string Hex(byte[] bytes)
        {
            var text = new StringBuilder(bytes.Length * 2);
            foreach (byte b in bytes) text.Append(b.ToString("x2", CultureInfo.InvariantCulture));
            return text.ToString();
        }
    }

    /// <summary>A stream file open for reading: the 88-byte stream header, then
    /// frames back to back. Enumerates its frames once; a damaged frame throws
    /// FramescopeException with the file offset, after the frames before it.</summary>
    public sealed class Stream : IDisposable
    {
        readonly FileStream file;
        long position = Constants.SA_STREAM_HEADER_SIZE;
        int framesRead;

        public string Path { get; private set; }
        public byte[] Header { get; private set; }
        /// <summary>The codec type code user data is read with (21, 22 or 23).</summary>
        public int VideoType { get; private set; }

        /// <summary>Opens a stream file; codec "h264" or "h265", or null for the
        /// stream header's word2 when it holds 21, 22 or 23, else H.264.</summary>
        public Stream(string path, string codec = null)
        {
            Path = path;
            file = new FileStream(path, FileMode.Open, FileAccess.Read, FileShare.Read, 1 << 20);
            try
            {
                Header = ReadUpTo(Constants.SA_STREAM_HEADER_SIZE);
                if (Header.Length == 0) throw FramescopeException.InFile(path, 0, "empty file: no stream header", null);
                if (Header.Length < Constants.SA_STREAM_HEADER_SIZE)
                    throw FramescopeException.InFile(path, 0, "stream header cut short: " + Header.Length + " of 88 bytes",
                                                     null);
                VideoType = ChooseCodec(codec, Header[2] | Header[3] << 8);
            }
            catch
            {
                file.Dispose();
                throw;
            }
        }

        public void Dispose() { file.Dispose(); }

        internal static int ChooseCodec(string codec, int word2)
        {
            if (codec == "h264") return Constants.SA_VIDEO_H264;
            if (codec == "h265") return Constants.SA_VIDEO_H265;
            if (codec != null) throw new ArgumentException("codec must be \"h264\" or \"h265\"", "codec");
            if (word2 == Constants.SA_VIDEO_H264 || word2 == Constants.SA_VIDEO_H264_ALT || word2 == Constants.SA_VIDEO_H265)
                return word2;
            return Constants.SA_VIDEO_H264;
        }

        internal static uint Le32(byte[] b, int at)
        {
            return (uint)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
        }

        /// <summary>Why a frame header is invalid, in the tool's words; null when valid.</summary>
        internal static string HeaderProblem(byte[] h)
        {
            if (h.Length < Constants.SA_FRAME_HEADER_SIZE) return "shorter than 32 bytes";
            long frameLen = Le32(h, 4), dataLen = Le32(h, 20);
            long blocks = h[24] + h[25], blockSize = h[26] | h[27] << 8;
            if (frameLen > Constants.SA_FRAME_MAX_LEN) return "uiFrameLen " + frameLen + " is above the limit 3145728";
            if (dataLen > Constants.SA_FRAME_MAX_LEN) return "uiDataLen " + dataLen + " is above the limit 3145728";
            long expected = Constants.SA_FRAME_HEADER_SIZE + dataLen + blocks * blockSize;
            if (frameLen != expected)
                return "uiFrameLen " + frameLen + " differs from the " + expected + " bytes of header, uiDataLen " +
                       dataLen + " and " + blocks + " extension blocks of " + blockSize + " bytes";
            return null;
        }

        byte[] ReadUpTo(int size)
        {
            var buffer = new byte[size];
            int got = 0;
            while (got < size)
            {
                int n = file.Read(buffer, got, size - got);
                if (n <= 0) break;
                got += n;
            }
            if (got < size) Array.Resize(ref buffer, got);
            return buffer;
        }

        FramescopeException Damaged(long offset, string problem)
        {
            string detail = "frame " + framesRead + ": " + problem;
            int word2 = Header[2] | Header[3] << 8;
            if (framesRead == 0 && word2 != Constants.SA_VIDEO_H264 && word2 != Constants.SA_VIDEO_H264_ALT &&
                word2 != Constants.SA_VIDEO_H265)
            {
                // Random bytes read as a stream header: say so rather than leave
                // the reader puzzling over frame fields.
                detail += " (the stream header's word2 " + word2 +
                          " is no codec code 21, 22 or 23 and no frame follows it: not a stream file?)";
            }
            return FramescopeException.InFile(Path, offset, detail, null);
        }

        /// <summary>The frames, read one by one from where the reading stands.</summary>
        public IEnumerable<Frame> Frames()
        {
            while (true)
            {
                long offset = position;
                byte[] head = ReadUpTo(Constants.SA_FRAME_HEADER_SIZE);
                if (head.Length == 0) yield break;
                if (head.Length < Constants.SA_FRAME_HEADER_SIZE)
                    throw Damaged(offset, "frame header cut short: " + head.Length + " of 32 bytes");
                string problem = HeaderProblem(head);
                if (problem != null) throw Damaged(offset, "invalid frame header: " + problem);
                int frameLen = (int)Le32(head, 4);
                byte[] rest = ReadUpTo(frameLen - Constants.SA_FRAME_HEADER_SIZE);
                if (rest.Length < frameLen - Constants.SA_FRAME_HEADER_SIZE)
                    throw Damaged(offset, "frame runs past the end of the file: uiFrameLen " + frameLen + " but only " +
                                          (head.Length + rest.Length) + " bytes are left from its start");
                var buffer = new byte[frameLen];
                Array.Copy(head, buffer, head.Length);
                Array.Copy(rest, 0, buffer, head.Length, rest.Length);
                var frame = new Frame(buffer, framesRead, offset, VideoType);
                framesRead++;
                position += frameLen;
                yield return frame;
            }
        }

        /// <summary>Every user-data item of a stream file, in stream and container
        /// order, matching the lines of `framescope userdata FILE --json` (with the
        /// same key: --key-file). An encrypted frame is read only with the key,
        /// from a decrypted copy; without a key, or when the key does not decrypt
        /// it, it gives no items, and at the end `notice` (when given) receives
        /// the tool's note that counts such frames. A damaged file throws
        /// FramescopeException after the items before the damage.</summary>
        public static IEnumerable<Item> Scan(string path, byte[] key = null, string codec = null,
                                             Action<string> notice = null)
        {
            int selected = 0, unread = 0, wrongKey = 0;
            using (var stream = new Stream(path, codec))
            {
                foreach (Frame read in stream.Frames())
                {
                    selected++;
                    Frame frame = read;
                    if (frame.Encrypted)
                    {
                        if (key == null)
                        {
                            unread++;
                            continue;
                        }
                        frame = TryDecrypt(frame, key);
                        if (frame == null)
                        {
                            wrongKey++;  // a wrong key or a damaged frame: its contents stay unknown
                            continue;
                        }
                    }
                    foreach (Item item in frame.Items()) yield return item;
                }
            }
            if (notice == null) yield break;
            if (unread > 0)
                notice(path + ": " + Frames(unread) + " of " + selected +
                       " encrypted and not read (no key: give --key-file or --key-env to read them)");
            if (wrongKey > 0)
                notice(path + ": " + Frames(wrongKey) + " of " + selected +
                       " not read: the key did not decrypt them (wrong key or damaged frame)");
        }

        static Frame TryDecrypt(Frame frame, byte[] key)
        {
            try
            {
                return frame.Decrypt(key);
            }
            catch (FramescopeException)
            {
                return null;
            }
        }

        static string Frames(int count)
        {
            return count + (count == 1 ? " frame" : " frames");
        }
    }
}
