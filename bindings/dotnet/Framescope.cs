// Framescope.cs - the .NET binding of the framescope library (framescope.dll,
// libframescope.so): P/Invoke declarations of the four exports, the records
// with explicit layouts, and a managed layer that reads stream files (whose
// scans, when the collector library framescope_collect is found, query runs
// of frames in C).
//
// Add this one file to a project; no unsafe code is needed. The records are
// plain sequential structs whose C arrays are marshalled as fixed-size arrays,
// so mono and .NET lay them out alike (a test compares them with the C
// compiler's layout). The DLL is 32-bit stdcall: a Windows client that loads
// it runs as a 32-bit (x86) process. InParam32 is the DLL's own layout,
// InParam64 the one of a 64-bit build of the library (Linux x86-64); every
// other record has no pointer and the same layout on both.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;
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
    [StructLayout(LayoutKind.Sequential)]
    public struct StreamInfo
    {
        public uint uiWord2;
        public uint uiWord4;
        public uint uiAbsTime;
        public uint uiFrameType;
        public uint uiFlag;
        public uint uiWord0;
        public uint uiReserved;

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture,
                                 "word0={0} word2={1} word4={2} time={3} frame_type={4} flag={5}", uiWord0, uiWord2,
                                 uiWord4, UserData.IsoUtc(uiAbsTime), uiFrameType, uiFlag);
        }
    }

    /// <summary>Time record (16 bytes): a UTC calendar time and its seconds count.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Time
    {
        public ushort usYear;
        public ushort usMonth;
        public ushort usDay;
        public ushort usHour;
        public ushort usMinute;
        public ushort usSecond;
        public uint uiTime;

        /// <summary>The seconds count as a UTC time.</summary>
        public DateTimeOffset ToDateTimeOffset() { return UserData.Utc(uiTime); }

        public override string ToString() { return UserData.IsoUtc(uiTime); }
    }

    /// <summary>Record of user-data item 0x0001 (72 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Item0001
    {
        public int iSize;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = Constants.SA_ITEM0001_MAX_DATA)] public byte[] ucData;
        public int iLen;

        /// <summary>The bytes stored: the first iLen (0 to 64) of ucData.</summary>
        public byte[] Stored()
        {
            return Bytes.Copy(ucData, 0, Math.Max(0, Math.Min(iLen, Constants.SA_ITEM0001_MAX_DATA)));
        }

        public override string ToString() { return "length=" + iLen + " value=" + UserData.Hex(Stored()); }
    }

    /// <summary>Outputs record of item 0xFED5 (1288 bytes): set iSize before the
    /// query. ucOutput holds the 16 slots of 80 bytes one after another.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Lpr
    {
        public int iNumOutputs;
        public int iSize;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = Constants.SA_LPR_SLOTS * Constants.SA_LPR_SLOT_SIZE)]
        public byte[] ucOutput;

        /// <summary>The first `length` bytes (0 to 80, clamped) of output slot `slot`
        /// (0 to 15; any other slot throws ArgumentOutOfRangeException).</summary>
        public byte[] Output(int slot, int length)
        {
            if (slot < 0 || slot >= Constants.SA_LPR_SLOTS)
                throw new ArgumentOutOfRangeException("slot", slot, "an output slot is 0 to 15");
            return Bytes.Copy(ucOutput, slot * Constants.SA_LPR_SLOT_SIZE,
                              Math.Max(0, Math.Min(length, Constants.SA_LPR_SLOT_SIZE)));
        }

        public override string ToString() { return "outputs=" + iNumOutputs + " size=" + iSize; }
    }

    /// <summary>Composite record of an all-types query (2256 bytes). The library
    /// never clears it: start from zeros and set stLpr.iSize.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct UserDataAll
    {
        public Time stTime;
        public Item0001 stItem0001;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = Constants.SA_ITEM_FEDA_MAX)] public byte[] ucItemFEDA;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = Constants.SA_ITEM_FED9_MAX)] public byte[] ucItemFED9;
        public Lpr stLpr;

        public byte[] ItemFEDA() { return Bytes.Copy(ucItemFEDA, 0, Constants.SA_ITEM_FEDA_MAX); }
        public byte[] ItemFED9() { return Bytes.Copy(ucItemFED9, 0, Constants.SA_ITEM_FED9_MAX); }

        public override string ToString()
        {
            return "time=" + stTime + " 0001=(" + stItem0001 + ") lpr=(" + stLpr + ")";
        }
    }

    static class Bytes
    {
        // A record read from zeros by the marshaller has its arrays; one made
        // with `new` has none: both give bytes.
        internal static byte[] Copy(byte[] from, int start, int length)
        {
            var copy = new byte[length];
            if (from != null) Array.Copy(from, start, copy, 0, Math.Min(length, Math.Max(0, from.Length - start)));
            return copy;
        }
    }

    /// <summary>Notification record (16 bytes), valid only while the callback runs.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Info
    {
        public int iSize;
        public uint uiFrameId;
        public uint uiFrameType;
        public uint uiAbsTime;

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "frame_id={0} frame_type={1} time={2}", uiFrameId,
                                 uiFrameType, UserData.IsoUtc(uiAbsTime));
        }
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
    [Serializable]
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

        public FramescopeException() : base("framescope failure") { Detail = Message; }

        public FramescopeException(string message) : base(message) { Detail = message; }

        public FramescopeException(string message, Exception innerException) : base(message, innerException)
        {
            Detail = message;
        }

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

        protected FramescopeException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Code = (int?)info.GetValue("Code", typeof(int?));
            Name = info.GetString("Name");
            Function = info.GetString("Function");
            Path = info.GetString("Path");
            Offset = (long?)info.GetValue("Offset", typeof(long?));
            Detail = info.GetString("Detail");
        }

        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            if (info == null) throw new ArgumentNullException("info");
            base.GetObjectData(info, context);
            info.AddValue("Code", Code, typeof(int?));
            info.AddValue("Name", Name);
            info.AddValue("Function", Function);
            info.AddValue("Path", Path);
            info.AddValue("Offset", Offset, typeof(long?));
            info.AddValue("Detail", Detail);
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
        public static FramescopeException InFile(string path, long? offset, string detail)
        {
            string message = offset.HasValue
                ? string.Format(CultureInfo.InvariantCulture, "{0}: offset {1}: {2}", path, offset.Value, detail)
                : path + ": " + detail;
            return new FramescopeException(message, null, null, null, path, offset, detail);
        }
    }

    /// <summary>One line of `framescope userdata FILE --json`: one notified item
    /// (one output of an outputs item).</summary>
    public sealed class Item
    {
        readonly byte[] data;

        internal Item(int frame, long offset, uint frameId, int kind, int? output, byte[] data)
        {
            Frame = frame;
            Offset = offset;
            FrameId = frameId;
            Kind = kind;
            Output = output;
            this.data = data;
        }

        /// <summary>The frame's index, from 0.</summary>
        public int Frame { get; private set; }
        /// <summary>The frame's file offset.</summary>
        public long Offset { get; private set; }
        public uint FrameId { get; private set; }
        /// <summary>The notification type (Constants.GET_USERDATA_INFO_*).</summary>
        public int Kind { get; private set; }
        /// <summary>"time", "0001", "feda", "fed9" or "lpr".</summary>
        public string Type { get { return UserData.NameOf(Kind); } }
        /// <summary>The item's tag in hexadecimal: "fed3", "0001", "feda", "fed9", "fed5".</summary>
        public string Tag { get { return UserData.TagOf(Kind); } }
        /// <summary>For outputs: the output's number among the frame's outputs.</summary>
        public int? Output { get; private set; }
        /// <summary>The item's length in bytes.</summary>
        public int Length { get { return data.Length; } }
        /// <summary>The item's bytes (read-only).</summary>
        public IReadOnlyList<byte> Data { get { return Array.AsReadOnly(data); } }
        /// <summary>A copy of the item's bytes.</summary>
        public byte[] ToArray() { return (byte[])data.Clone(); }
        /// <summary>For time items: the seconds count (its first 4 bytes).</summary>
        public uint? Seconds
        {
            get {
                if (Kind != Constants.GET_USERDATA_INFO_TIME) return null;
                uint seconds = 0;
                for (int i = 0; i < data.Length && i < 4; ++i) seconds |= (uint)data[i] << (8 * i);
                return seconds;
            }
        }
        /// <summary>For time items: the time, in UTC.</summary>
        public DateTimeOffset? Time
        {
            get {
                uint? seconds = Seconds;
                return seconds.HasValue ? UserData.Utc(seconds.Value) : (DateTimeOffset?)null;
            }
        }
        /// <summary>An ISO 8601 UTC time for time items, lowercase hexadecimal otherwise.</summary>
        public string Value
        {
            get {
                uint? seconds = Seconds;
                return seconds.HasValue ? UserData.IsoUtc(seconds.Value) : UserData.Hex(data);
            }
        }

        /// <summary>The tool's text line: "frame=0 type=lpr output=1 length=12 value=...".</summary>
        public override string ToString()
        {
            var line = new StringBuilder("frame=").Append(Frame).Append(" type=").Append(Type);
            if (Output.HasValue) line.Append(" output=").Append(Output.Value);
            line.Append(" length=").Append(Length).Append(" value=").Append(Value);
            if (Seconds.HasValue) line.Append(" seconds=").Append(Seconds.Value);
            return line.ToString();
        }
    }

    /// <summary>One frame of a stream: 32-byte header, data, extension blocks.</summary>
    public sealed class Frame
    {
        readonly byte[] buffer;

        public int Index { get; private set; }
        public long Offset { get; private set; }
        public int VideoType { get; private set; }

        /// <summary>A frame from a copy of `buffer`, which must hold exactly one
        /// frame: a valid header and uiFrameLen bytes, no more, no fewer.</summary>
        public Frame(byte[] buffer, int index = 0, long offset = 0, int videoType = Constants.SA_VIDEO_H264)
            : this(Checked(buffer), index, offset, videoType, true)
        {
        }

        // Takes the buffer as it is: the reader's own, made for this frame.
        internal Frame(byte[] owned, int index, long offset, int videoType, bool checkedAlready)
        {
            string problem = Stream.HeaderProblem(owned);
            if (problem == null && Stream.Le32(owned, 4) != owned.Length)
                problem = "uiFrameLen " + Stream.Le32(owned, 4) + " but the buffer holds " + owned.Length + " bytes";
            if (problem != null) throw new FramescopeException("invalid frame header: " + problem);
            buffer = owned;
            Index = index;
            Offset = offset;
            VideoType = videoType;
        }

        static byte[] Checked(byte[] buffer)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            return (byte[])buffer.Clone();
        }

        /// <summary>The whole frame as stored (read-only).</summary>
        public IReadOnlyList<byte> Buffer { get { return Array.AsReadOnly(buffer); } }
        /// <summary>A copy of the whole frame.</summary>
        public byte[] ToArray() { return (byte[])buffer.Clone(); }
        // The frame's own bytes, for the library's calls (which only read them).
        internal byte[] Bytes { get { return buffer; } }
        public int Length { get { return buffer.Length; } }
        public uint FrameId { get { return Stream.Le32(buffer, 12); } }
        public int FrameType { get { return buffer[8]; } }
        public uint HeaderSeconds { get { return Stream.Le32(buffer, 16); } }
        /// <summary>The header's uiAbsTime, in UTC.</summary>
        public DateTimeOffset HeaderTime { get { return UserData.Utc(HeaderSeconds); } }
        public int Flags { get { return buffer[30] | buffer[31] << 8; } }
        public bool Encrypted { get { return (Flags & 3) == 2; } }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "frame {0} at offset {1}: id {2}, type {3}, {4} bytes{5}",
                                 Index, Offset, FrameId, FrameType, Length, Encrypted ? ", encrypted" : "");
        }

        /// <summary>The frame with its data decrypted by `key` and its encryption
        /// bits cleared; throws FramescopeException when the library refuses.</summary>
        public Frame Decrypt(byte[] key)
        {
            if (key == null) throw new ArgumentNullException("key");
            var clear = (byte[])buffer.Clone();
            int code = NativeMethods.SA_DecryptOneFrame(clear, clear.Length, key, key.Length);
            if (code != 0)
            {
                string context = string.Format(CultureInfo.InvariantCulture, "frame {0} at offset {1}", Index, Offset);
                throw FramescopeException.OfResult("SA_DecryptOneFrame", code, context);
            }
            clear[30] = (byte)(clear[30] & ~3);
            return new Frame(clear, Index, Offset, VideoType, true);
        }

        // Decrypts into `into` (the frame's size), false when the library refuses.
        internal bool TryDecrypt(byte[] key, byte[] into)
        {
            Array.Copy(buffer, into, buffer.Length);
            return NativeMethods.SA_DecryptOneFrame(into, buffer.Length, key, key.Length) == 0;
        }

        /// <summary>Every item the library notifies, in container order, whole.</summary>
        public List<Item> Items()
        {
            var items = new List<Item>();
            UserData.Collect(buffer, VideoType, Constants.GET_USERDATA_INFO_ALL, Index, Offset, FrameId, items);
            return items;
        }
    }

    /// <summary>The user-data query, through one static callback.</summary>
    public static class UserData
    {
        /// <summary>Called once per notification with the item's bytes and a copy of the record.</summary>
        public delegate void Notify(int type, byte[] data, Info info);

        // What one query collects; the callback finds it through pUser.
        sealed class Collector
        {
            public Notify Notify;
            public List<Item> Items;
            public int Frame;
            public long Offset;
            public uint FrameId;
            public int Outputs;
            public Exception Failure;
        }

        // One delegate for the life of the process, so the library's function
        // pointer never outlives it; each query hands its collector as pUser.
        static readonly UserDataNotify Callback = OnNotify;
        static readonly IntPtr CallbackAddress = Marshal.GetFunctionPointerForDelegate(Callback);

        static void OnNotify(int id, int type, IntPtr data, int length, IntPtr info, IntPtr user)
        {
            var collector = (Collector)GCHandle.FromIntPtr(user).Target;
            if (collector.Failure != null) return;
            try
            {
                var bytes = new byte[data != IntPtr.Zero && length > 0 ? length : 0];
                if (bytes.Length > 0) Marshal.Copy(data, bytes, 0, bytes.Length);
                if (collector.Items != null)
                {
                    if (NameOf(type) == null) return;
                    int? output = null;
                    if (type == Constants.GET_USERDATA_INFO_LPR) output = collector.Outputs++;
                    collector.Items.Add(new Item(collector.Frame, collector.Offset, collector.FrameId, type, output,
                                                 bytes));
                }
                else if (collector.Notify != null)
                {
                    var record = info != IntPtr.Zero ? (Info)Marshal.PtrToStructure(info, typeof(Info)) : new Info();
                    collector.Notify(type, bytes, record);
                }
            }
            catch (Exception error)  // nothing may unwind through the library
            {
                collector.Failure = error;
            }
        }

        /// <summary>SA_GetUserDataInfoEx on a frame buffer, with the record that fits
        /// this process (InParam32 or InParam64). Returns the result code (-105 only
        /// says nothing of the type was found). An exception thrown by notify is
        /// thrown again after the call; the library is never unwound.</summary>
        public static int Query(byte[] frame, int videoType, int queryType, IntPtr outBuf, int outBufLen,
                                Notify notify, int frameLen = -1)
        {
            var collector = new Collector { Notify = notify };
            return Run(frame, frameLen >= 0 ? frameLen : (frame != null ? frame.Length : 0), videoType, queryType,
                       outBuf, outBufLen, collector);
        }

        internal static void Collect(byte[] frame, int videoType, int queryType, int index, long offset, uint frameId,
                                     List<Item> into)
        {
            var collector = new Collector { Items = into, Frame = index, Offset = offset, FrameId = frameId };
            Run(frame, frame.Length, videoType, queryType, IntPtr.Zero, 0, collector);
        }

        static int Run(byte[] frame, int length, int videoType, int queryType, IntPtr outBuf, int outBufLen,
                       Collector collector)
        {
            GCHandle user = GCHandle.Alloc(collector);
            try
            {
                return Run(frame, length, videoType, queryType, outBuf, outBufLen, collector, GCHandle.ToIntPtr(user));
            }
            finally
            {
                user.Free();
            }
        }

        static int Run(byte[] frame, int length, int videoType, int queryType, IntPtr outBuf, int outBufLen,
                       Collector collector, IntPtr userAddress)
        {
            GCHandle pin = frame != null ? GCHandle.Alloc(frame, GCHandleType.Pinned) : default(GCHandle);
            try
            {
                IntPtr frameAddress = frame != null ? pin.AddrOfPinnedObject() : IntPtr.Zero;
                int code;
                if (IntPtr.Size == 4)
                {
                    var param = new InParam32 { iSize = 32, iType = queryType, pucFrameBuf = frameAddress.ToInt32(),
                                                iFrameLen = length, iVideoType = videoType,
                                                pfnNotify = CallbackAddress.ToInt32(), pUser = userAddress.ToInt32() };
                    code = NativeMethods.SA_GetUserDataInfoEx32(ref param, 32, outBuf, outBufLen);
                }
                else
                {
                    var param = new InParam64 { iSize = 48, iType = queryType, pucFrameBuf = frameAddress.ToInt64(),
                                                iFrameLen = length, iVideoType = videoType,
                                                pfnNotify = CallbackAddress.ToInt64(), pUser = userAddress.ToInt64() };
                    code = NativeMethods.SA_GetUserDataInfoEx64(ref param, 48, outBuf, outBufLen);
                }
                if (collector.Failure != null) throw collector.Failure;
                return code;
            }
            finally
            {
                if (pin.IsAllocated) pin.Free();
            }
        }

        /// <summary>Queries frame after frame into one list, with one collector
        /// and one handle to it for all of them.</summary>
        internal sealed class Batch : IDisposable
        {
            readonly Collector collector = new Collector();
            readonly GCHandle handle;

            public Batch(List<Item> into)
            {
                collector.Items = into;
                handle = GCHandle.Alloc(collector);
            }

            public void Collect(byte[] frame, int length, int videoType, int index, long offset, uint frameId)
            {
                collector.Frame = index;
                collector.Offset = offset;
                collector.FrameId = frameId;
                collector.Outputs = 0;
                Run(frame, length, videoType, Constants.GET_USERDATA_INFO_ALL, IntPtr.Zero, 0, collector,
                    GCHandle.ToIntPtr(handle));
            }

            public void Dispose() { handle.Free(); }
        }

        internal static string NameOf(int type)
        {
            switch (type)
            {
                case Constants.GET_USERDATA_INFO_TIME: return "time";
                case Constants.GET_USERDATA_INFO_0001: return "0001";
                case Constants.GET_USERDATA_INFO_FEDA: return "feda";
                case Constants.GET_USERDATA_INFO_FED9: return "fed9";
                case Constants.GET_USERDATA_INFO_LPR: return "lpr";
                default: return null;
            }
        }

        internal static string TagOf(int type)
        {
            return type == Constants.GET_USERDATA_INFO_TIME ? "fed3"
                   : type == Constants.GET_USERDATA_INFO_LPR ? "fed5" : NameOf(type);
        }

        static readonly DateTimeOffset Epoch = new DateTimeOffset(1970, 1, 1, 0, 0, 0, TimeSpan.Zero);

        /// <summary>A seconds count since 1970 as a UTC time.</summary>
        public static DateTimeOffset Utc(uint seconds) { return Epoch.AddSeconds(seconds); }

        /// <summary>2023-11-14T22:13:20Z: the tool's form of a seconds count.</summary>
        public static string IsoUtc(uint seconds)
        {
            return Utc(seconds).ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", CultureInfo.InvariantCulture);
        }

        const string Digits = "0123456789abcdef";

        public static string Hex(byte[] bytes)
        {
            var text = new char[bytes.Length * 2];
            for (int i = 0; i < bytes.Length; ++i)
            {
                text[2 * i] = Digits[bytes[i] >> 4];
                text[2 * i + 1] = Digits[bytes[i] & 15];
            }
            return new string(text);
        }
    }

    /// <summary>A stream file open for reading: the 88-byte stream header, then
    /// frames back to back. Frames() enumerates its frames once; a damaged frame
    /// throws FramescopeException with the file offset, after the frames before
    /// it. Dispose it (or the Scan it came from) to close the file.</summary>
    public sealed class Stream : IDisposable
    {
        readonly System.IO.Stream file;
        readonly bool ownsFile;
        readonly byte[] header;
        // What was read from the file and not yet taken: chunk[start, end),
        // the bytes from file offset `position` on.
        byte[] chunk = TakeChunk();
        int start, end;
        long position = Constants.SA_STREAM_HEADER_SIZE;
        int framesRead;
        bool enumerated;

        // Room for some ninety frames of 1.5 KB, read at once; a larger frame
        // grows it.
        const int ChunkSize = 1 << 17;

        // The chunk of the last stream disposed on this thread, for the next:
        // making one costs more than reading a small file.
        [ThreadStatic] static byte[] spareChunk;

        static byte[] TakeChunk()
        {
            byte[] taken = spareChunk ?? new byte[ChunkSize];
            spareChunk = null;
            return taken;
        }

        public string Path { get; private set; }
        /// <summary>The stream header (read-only).</summary>
        public IReadOnlyList<byte> Header { get { return Array.AsReadOnly(header); } }
        /// <summary>The codec type code user data is read with (21, 22 or 23).</summary>
        public int VideoType { get; private set; }

        /// <summary>Opens a stream file now (a missing file throws here); codec
        /// "h264" or "h265", or null for the stream header's word2 when it holds
        /// 21, 22 or 23, else H.264.</summary>
        public Stream(string path, string codec = null)
            : this(OpenFile(path), true, path, codec)
        {
        }

        /// <summary>Reads a stream from `source`, from where it stands; `source`
        /// stays open unless `leaveOpen` is false.</summary>
        public Stream(System.IO.Stream source, string codec = null, bool leaveOpen = true)
            : this(NotNull(source), !leaveOpen, NameOf(source), codec)
        {
        }

        Stream(System.IO.Stream source, bool owns, string path, string codec)
        {
            file = source;
            ownsFile = owns;
            Path = path;
            try
            {
                VideoType = CheckCodec(codec);
                header = new byte[Constants.SA_STREAM_HEADER_SIZE];
                int got = Math.Min(Hold(header.Length), header.Length);
                if (got == 0) throw FramescopeException.InFile(path, 0, "empty file: no stream header");
                if (got < header.Length)
                    throw FramescopeException.InFile(path, 0, "stream header cut short: " + got + " of 88 bytes");
                Buffer.BlockCopy(chunk, start, header, 0, header.Length);
                start += header.Length;
                if (codec == null) VideoType = ChooseCodec(null, header[2] | header[3] << 8);
            }
            catch
            {
                if (ownsFile) file.Dispose();
                throw;
            }
        }

        static System.IO.Stream OpenFile(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            // Read in chunks of its own: the file's buffer would be one copy more.
            return new FileStream(path, FileMode.Open, FileAccess.Read, FileShare.Read, 1);
        }

        static System.IO.Stream NotNull(System.IO.Stream source)
        {
            if (source == null) throw new ArgumentNullException("source");
            if (!source.CanRead) throw new ArgumentException("the stream cannot be read", "source");
            return source;
        }

        static string NameOf(System.IO.Stream source)
        {
            var named = source as FileStream;
            return named != null ? named.Name : "<stream>";
        }

        public void Dispose()
        {
            if (ownsFile)
                file.Dispose();
            else if (end > start && file.CanSeek)
                file.Seek(start - end, SeekOrigin.Current);  // the caller's stream stands after the frames read
            start = end = 0;
            if (chunk.Length == ChunkSize) spareChunk = chunk;  // not one grown for a large frame
            chunk = new byte[0];
        }

        public override string ToString() { return Path + " (codec type " + VideoType + ")"; }

        static int CheckCodec(string codec)
        {
            if (codec == null || codec == "h264") return Constants.SA_VIDEO_H264;
            if (codec == "h265") return Constants.SA_VIDEO_H265;
            throw new ArgumentException("codec must be \"h264\" or \"h265\", not \"" + codec + "\"", "codec");
        }

        internal static int ChooseCodec(string codec, int word2)
        {
            if (codec != null) return CheckCodec(codec);
            if (word2 == Constants.SA_VIDEO_H264 || word2 == Constants.SA_VIDEO_H264_ALT || word2 == Constants.SA_VIDEO_H265)
                return word2;
            return Constants.SA_VIDEO_H264;
        }

        /// <summary>The key as the tool takes one: 1 to 16 bytes, the first not zero;
        /// ArgumentException otherwise.</summary>
        public static void CheckKey(byte[] key)
        {
            if (key == null) throw new ArgumentNullException("key");
            string problem = key.Length == 0 ? "is empty"
                             : key.Length > 16 ? "is " + key.Length + " bytes long; a key has 1 to 16 bytes"
                             : key[0] == 0 ? "begins with a zero byte" : null;
            if (problem != null) throw new ArgumentException("the key " + problem, "key");
        }

        internal static uint Le32(byte[] b, int at)
        {
            return (uint)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
        }

        /// <summary>Why the frame header at h[at] is invalid, in the tool's words; null
        /// when valid.</summary>
        internal static string HeaderProblem(byte[] h, int at = 0)
        {
            if (h.Length - at < Constants.SA_FRAME_HEADER_SIZE) return "shorter than 32 bytes";
            long frameLen = Le32(h, at + 4), dataLen = Le32(h, at + 20);
            long blocks = h[at + 24] + h[at + 25], blockSize = h[at + 26] | h[at + 27] << 8;
            if (frameLen > Constants.SA_FRAME_MAX_LEN) return "uiFrameLen " + frameLen + " is above the limit 3145728";
            if (dataLen > Constants.SA_FRAME_MAX_LEN) return "uiDataLen " + dataLen + " is above the limit 3145728";
            long expected = Constants.SA_FRAME_HEADER_SIZE + dataLen + blocks * blockSize;
            if (frameLen != expected)
                return "uiFrameLen " + frameLen + " differs from the " + expected + " bytes of header, uiDataLen " +
                       dataLen + " and " + blocks + " extension blocks of " + blockSize + " bytes";
            return null;
        }

        // Reads on until `size` bytes are held (or the file ends), as much at a
        // time as the chunk takes; returns the bytes held.
        int Hold(int size)
        {
            if (end - start >= size) return end - start;
            if (size > chunk.Length)
            {
                var larger = new byte[Math.Max(size, 2 * chunk.Length)];
                Buffer.BlockCopy(chunk, start, larger, 0, end - start);
                chunk = larger;
            }
            else if (start > 0)
            {
                Buffer.BlockCopy(chunk, start, chunk, 0, end - start);
            }
            end -= start;
            start = 0;
            while (end < size)
            {
                int n = file.Read(chunk, end, chunk.Length - end);
                if (n <= 0) break;
                end += n;
            }
            return end;
        }

        FramescopeException Damaged(long offset, string problem)
        {
            string detail = "frame " + framesRead + ": " + problem;
            int word2 = header[2] | header[3] << 8;
            if (framesRead == 0 && word2 != Constants.SA_VIDEO_H264 && word2 != Constants.SA_VIDEO_H264_ALT &&
                word2 != Constants.SA_VIDEO_H265)
            {
                // Random bytes read as a stream header: say so rather than leave
                // the reader puzzling over frame fields.
                detail += " (the stream header's word2 " + word2 +
                          " is no codec code 21, 22 or 23 and no frame follows it: not a stream file?)";
            }
            return FramescopeException.InFile(Path, offset, detail);
        }

        /// <summary>The frames, read one by one; a stream's frames are read once,
        /// so a second call throws InvalidOperationException.</summary>
        public IEnumerable<Frame> Frames()
        {
            if (enumerated) throw new InvalidOperationException("the frames of a stream are read once");
            enumerated = true;
            return ReadFrames();
        }

        IEnumerable<Frame> ReadFrames()
        {
            for (Frame frame = NextFrame(); frame != null; frame = NextFrame()) yield return frame;
        }

        // The next frame, null at the end of the file; a damaged one throws.
        internal Frame NextFrame()
        {
            long offset = position;
            int got = Hold(Constants.SA_FRAME_HEADER_SIZE);
            if (got == 0) return null;
            if (got < Constants.SA_FRAME_HEADER_SIZE)
                throw Damaged(offset, "frame header cut short: " + got + " of 32 bytes");
            string problem = HeaderProblem(chunk, start);
            if (problem != null) throw Damaged(offset, "invalid frame header: " + problem);
            int frameLen = (int)Le32(chunk, start + 4);
            got = Hold(frameLen);
            if (got < frameLen)
                throw Damaged(offset, "frame runs past the end of the file: uiFrameLen " + frameLen + " but only " +
                                      got + " bytes are left from its start");
            var buffer = new byte[frameLen];  // the frame's own
            Buffer.BlockCopy(chunk, start, buffer, 0, frameLen);
            var frame = new Frame(buffer, framesRead, offset, VideoType, true);
            start += frameLen;
            framesRead++;
            position += frameLen;
            return frame;
        }

        // The whole frames held, walked in C into `items`; false when the next
        // frame is NextFrame's to read (the end of the file, damage, or a frame
        // the walk leaves).
        internal bool Walk(Walker walker, List<Item> items)
        {
            int walked = walker.Run(chunk, start, end - start, position, framesRead, items);
            start += walked;
            position += walked;
            framesRead = walker.NextIndex;
            switch (walker.Stopped)
            {
                case Walker.StopFull:
                    return true;
                case Walker.StopMore:
                    // The next frame, its header valid when held, wholly read.
                    int size = end - start < Constants.SA_FRAME_HEADER_SIZE ? Constants.SA_FRAME_HEADER_SIZE
                                                                            : (int)Le32(chunk, start + 4);
                    return Hold(size) >= size;
                case Walker.StopFrame:
                    return walker.Fit(chunk, start);
                default:
                    return false;
            }
        }

        /// <summary>Every user-data item of a stream file, in stream and container
        /// order, matching the lines of `framescope userdata FILE --json` (with the
        /// same key: --key-file). The arguments and the file are checked now: a
        /// null path, a key the tool refuses, an unknown codec or a missing file
        /// throw here. An encrypted frame is read only with the key, from a
        /// decrypted copy; without a key, or when the key does not decrypt it, it
        /// gives no items, and at the end `notice` (when given) receives the
        /// tool's note that counts such frames. A damaged file throws
        /// FramescopeException after the items before the damage.</summary>
        public static ItemScan Scan(string path, byte[] key = null, string codec = null, Action<string> notice = null)
        {
            if (key != null) CheckKey(key);
            CheckCodec(codec);
            return new ItemScan(new Stream(path, codec), key, notice);
        }

        /// <summary>Scan over a System.IO.Stream, from where it stands (left open).</summary>
        public static ItemScan Scan(System.IO.Stream source, byte[] key = null, string codec = null,
                                Action<string> notice = null)
        {
            if (key != null) CheckKey(key);
            CheckCodec(codec);
            return new ItemScan(new Stream(source, codec), key, notice);
        }
    }

    /// <summary>Runs of whole frames queried in C, by framescope_collect_walk in the
    /// collector library (framescope_collect, beside the library, as the Python
    /// binding has it): a scan hands it the frames it holds in memory, and the
    /// walk decrypts and queries them without a call into .NET per frame or per
    /// item, and writes their items as columns. It stops before a frame that it
    /// leaves to the scan (damaged, cut short, one with more notifications than
    /// its buffer holds), which the scan reads frame by frame, with the same
    /// results and messages. Without the collector every frame is read so.</summary>
    sealed class Walker : IDisposable
    {
        public const string Library = "framescope_collect";

        // The fields of the walk record (int64 each, pointers as integers), in
        // the order of the collector's WALK_* names.
        const int FieldQuery = 0, FieldDecrypt = 1, FieldData = 2, FieldLength = 3, FieldBase = 4, FieldKey = 5,
                  FieldKeyLen = 6, FieldVideoType = 7, FieldQueryType = 8, FieldScratch = 9, FieldScratchSize = 10,
                  FieldEntries = 11, FieldEntriesSize = 12, FieldFrame = 13, FieldOffset = 14, FieldFrameId = 15,
                  FieldKind = 16, FieldOutput = 17, FieldEnds = 18, FieldSlots = 19, FieldBytes = 20,
                  FieldBytesSize = 21, FieldBytesBase = 22, FieldIndex = 23, FieldFirst = 24, FieldEnd = 25,
                  FieldConsumed = 26, FieldItems = 27, FieldBytesUsed = 28, FieldSelected = 29, FieldNoKey = 30,
                  FieldWrongKey = 31, FieldStop = 32, Fields = 33;

        // Why a walk stopped (WALK_STOP_*): the next frame not wholly held, its
        // header refused, the last index reached, the columns full, a frame
        // that needs larger buffers.
        public const int StopMore = 0, StopHeader = 1, StopEnd = 2, StopFull = 3, StopFrame = 4;

        // Items a run holds: a frame notifies at most SA_MAX_NOTIFY, and the
        // walk goes on only while a whole frame's worth is free.
        const int Slots = 2 * Constants.SA_MAX_NOTIFY;
        // One frame's notifications: its payload (1024 bytes at most) and 8
        // bytes each.
        const int EntriesSize = 1024 + 8 * Constants.SA_MAX_NOTIFY;
        const int BytesSize = 8 * EntriesSize;
        // The smallest scratch buffer: frames of up to 64 KB decrypted without
        // growing it.
        const int ScratchSize = 1 << 16;

        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate int QueryFunction(IntPtr pInParam, int iInParamSize, IntPtr pvOutBuf, int iOutBufLen);

        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate int DecryptFunction(IntPtr pucFrameBuf, int iFrameLen, IntPtr pucDecryptKey, int iKeyLen);

        [DllImport(NativeMethods.Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   EntryPoint = "SA_DecryptOneFrame")]
        static extern int SA_DecryptOneFrameAt(IntPtr pucFrameBuf, int iFrameLen, IntPtr pucDecryptKey, int iKeyLen);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        static extern void framescope_collect_walk([In, Out] long[] walk);

        // The walk calls the library through these. Mono gives the export's
        // own address for a delegate of a DllImport method; another runtime a
        // stub that calls it. The delegates live as long as the process.
        static readonly QueryFunction Query = NativeMethods.SA_GetUserDataInfoExNull;
        static readonly DecryptFunction Decrypt = SA_DecryptOneFrameAt;
        static readonly long QueryAddress, DecryptAddress;
        /// <summary>Whether the collector was found (with its walk).</summary>
        internal static readonly bool Found;

        static Walker()
        {
            try
            {
                // An empty walk (the last index is 0): it reads nothing.
                framescope_collect_walk(new long[Fields]);
                QueryAddress = Marshal.GetFunctionPointerForDelegate(Query).ToInt64();
                DecryptAddress = Marshal.GetFunctionPointerForDelegate(Decrypt).ToInt64();
                Found = true;
            }
            catch (DllNotFoundException) { }
            catch (EntryPointNotFoundException) { }
            catch (BadImageFormatException) { }
        }

        readonly long[] record = new long[Fields];
        // The columns frame, offset, frame id and end of bytes, Slots each.
        readonly long[] columns = new long[4 * Slots];
        readonly byte[] kinds = new byte[Slots];
        readonly int[] outputs = new int[Slots];
        readonly byte[] entries = new byte[EntriesSize];
        readonly byte[] bytes = new byte[BytesSize];

        byte[] key;
        byte[] scratch = new byte[0];

        // The walker of the last scan that ended on this thread, for the next:
        // its buffers cost more to make than a small file to read.
        [ThreadStatic] static Walker spare;

        /// <summary>A walker for one scan, or null without the collector;
        /// Dispose hands it on to the next scan on the thread.</summary>
        public static Walker Open(byte[] key, int videoType)
        {
            if (!Found) return null;
            Walker walker = spare ?? new Walker();
            spare = null;
            walker.key = key;
            Array.Clear(walker.record, 0, Fields);
            walker.record[FieldKeyLen] = key != null ? key.Length : 0;
            walker.record[FieldVideoType] = videoType;
            walker.record[FieldQueryType] = Constants.GET_USERDATA_INFO_ALL;
            walker.record[FieldEntriesSize] = EntriesSize;
            walker.record[FieldSlots] = Slots;
            walker.record[FieldBytesSize] = BytesSize;
            walker.record[FieldEnd] = long.MaxValue;
            return walker;
        }

        public void Dispose()
        {
            key = null;
            spare = this;
        }

        public int NextIndex { get { return (int)record[FieldIndex]; } }
        public int Stopped { get { return (int)record[FieldStop]; } }
        public long Selected { get { return record[FieldSelected]; } }
        public long NoKey { get { return record[FieldNoKey]; } }
        public long WrongKey { get { return record[FieldWrongKey]; } }

        /// <summary>Walks data[at, at + length), whose first frame lies at file
        /// offset `offset` and has index `index`; adds the items to `items` and
        /// returns the bytes of the frames walked.</summary>
        public int Run(byte[] data, int at, int length, long offset, int index, List<Item> items)
        {
            var pins = new GCHandle[8];
            try
            {
                record[FieldQuery] = QueryAddress;
                record[FieldDecrypt] = DecryptAddress;
                record[FieldData] = Pin(pins, 0, data) + at;
                record[FieldLength] = length;
                record[FieldBase] = offset;
                record[FieldKey] = key != null ? Pin(pins, 1, key) : 0;
                record[FieldScratch] = Pin(pins, 2, scratch);
                record[FieldScratchSize] = scratch.Length;
                record[FieldEntries] = Pin(pins, 3, entries);
                long column = Pin(pins, 4, columns);
                record[FieldFrame] = column;
                record[FieldOffset] = column + 8 * Slots;
                record[FieldFrameId] = column + 16 * Slots;
                record[FieldEnds] = column + 24 * Slots;
                record[FieldKind] = Pin(pins, 5, kinds);
                record[FieldOutput] = Pin(pins, 6, outputs);
                record[FieldBytes] = Pin(pins, 7, bytes);
                record[FieldIndex] = index;
                framescope_collect_walk(record);
            }
            finally
            {
                foreach (GCHandle pin in pins)
                    if (pin.IsAllocated) pin.Free();
            }
            int count = (int)record[FieldItems], from = 0;
            for (int i = 0; i < count; ++i)
            {
                int to = (int)columns[3 * Slots + i], kind = kinds[i];
                if (UserData.NameOf(kind) != null)
                {
                    var itemBytes = new byte[to - from];
                    Buffer.BlockCopy(bytes, from, itemBytes, 0, itemBytes.Length);
                    items.Add(new Item((int)columns[i], columns[Slots + i], (uint)columns[2 * Slots + i], kind,
                                       outputs[i] >= 0 ? outputs[i] : (int?)null, itemBytes));
                }
                from = to;
            }
            return (int)record[FieldConsumed];
        }

        static long Pin(GCHandle[] pins, int at, Array array)
        {
            pins[at] = GCHandle.Alloc(array, GCHandleType.Pinned);
            return pins[at].AddrOfPinnedObject().ToInt64();
        }

        /// <summary>After a stop at a frame that needs larger buffers (its header
        /// at frame[at]): true when a larger scratch buffer lets the walk take
        /// it, false when the frame is the scan's to read.</summary>
        public bool Fit(byte[] frame, int at)
        {
            int frameLen = (int)Stream.Le32(frame, at + 4);
            bool encrypted = ((frame[at + 30] | frame[at + 31] << 8) & 3) == 2;
            if (key == null || !encrypted || frameLen <= scratch.Length) return false;
            scratch = new byte[Math.Max(frameLen, Math.Max(2 * scratch.Length, ScratchSize))];
            return true;
        }
    }

    /// <summary>The items of one stream, read as they are enumerated (once).
    /// Holds the stream open until enumerated to the end or disposed.</summary>
    public sealed class ItemScan : IEnumerable<Item>, IDisposable
    {
        readonly Stream stream;
        readonly byte[] key;
        readonly Action<string> notice;
        bool started;

        internal ItemScan(Stream stream, byte[] key, Action<string> notice)
        {
            this.stream = stream;
            this.key = key != null ? (byte[])key.Clone() : null;
            this.notice = notice;
        }

        public void Dispose() { stream.Dispose(); }

        public IEnumerator<Item> GetEnumerator()
        {
            if (started) throw new InvalidOperationException("a scan is read once");
            started = true;
            return Items().GetEnumerator();
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }

        // Frame by frame, without the collector's walk, when set before the
        // enumeration (the walk is checked against this reading).
        internal bool FrameByFrame;

        IEnumerable<Item> Items()
        {
            long selected = 0, unread = 0, wrongKey = 0;
            byte[] scratch = new byte[0];
            var items = new List<Item>();
            Walker walker = FrameByFrame ? null : Walker.Open(key, stream.VideoType);
            using (walker)
            using (stream)
            using (var batch = new UserData.Batch(items))
            {
                while (true)
                {
                    if (walker != null)
                    {
                        items.Clear();
                        bool walkOn = stream.Walk(walker, items);
                        foreach (Item item in items) yield return item;
                        if (walkOn) continue;
                    }
                    Frame frame = stream.NextFrame();
                    if (frame == null) break;
                    selected++;
                    byte[] readable = null;
                    if (frame.Encrypted)
                    {
                        if (key == null)
                        {
                            unread++;
                            continue;
                        }
                        if (scratch.Length != frame.Length) scratch = new byte[frame.Length];
                        if (!frame.TryDecrypt(key, scratch))
                        {
                            wrongKey++;  // a wrong key or a damaged frame: its contents stay unknown
                            continue;
                        }
                        readable = scratch;
                    }
                    items.Clear();
                    batch.Collect(readable ?? FrameBytes(frame), frame.Length, stream.VideoType, frame.Index,
                                  frame.Offset, frame.FrameId);
                    foreach (Item item in items) yield return item;
                }
                if (walker != null)
                {
                    selected += walker.Selected;
                    unread += walker.NoKey;
                    wrongKey += walker.WrongKey;
                }
            }
            if (notice == null) yield break;
            if (unread > 0)
                notice(stream.Path + ": " + Frames(unread) + " of " + selected +
                       " encrypted and not read (no key: give --key-file or --key-env to read them)");
            if (wrongKey > 0)
                notice(stream.Path + ": " + Frames(wrongKey) + " of " + selected +
                       " not read: the key did not decrypt them (wrong key or damaged frame)");
        }

        static byte[] FrameBytes(Frame frame) { return frame.Bytes; }

        static string Frames(long count)
        {
            return count + (count == 1 ? " frame" : " frames");
        }
    }
}
