// Tests of Framescope.cs against the built library and the command-line tool.
//
//   mono FramescopeTests.exe LAYOUT32 LAYOUT64
//
// LAYOUT32 and LAYOUT64 hold the output of layout_probe.c built with -m32 and
// -m64. The environment names the tool (FRAMESCOPE_CLI) and the folder of
// the encoder fixtures (FRAMESCOPE_FIXTURES). The last line reads
// "bindings dotnet: N of M passed"; the exit status is 0 when all passed.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Framescope;
using Stream = Framescope.Stream;  // not System.IO.Stream

static class FramescopeTests
{
    static string cli;
    static string folder;
    static readonly Dictionary<string, string> Files = new Dictionary<string, string>();
    static readonly byte[] Key = System.Text.Encoding.ASCII.GetBytes("k3y-for-tests");
    static byte[] sampleKey;
    static string keyFile;

    static int Main(string[] args)
    {
        cli = Environment.GetEnvironmentVariable("FRAMESCOPE_CLI");
        string fixtures = Environment.GetEnvironmentVariable("FRAMESCOPE_FIXTURES");
        folder = Path.Combine(Path.GetTempPath(), "framescope-dotnet-" + Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(folder);
        try
        {
            MakeStreams(fixtures);
            var tests = new List<KeyValuePair<string, Action>> {
                Test("records match the header's 32-bit figures", RecordsMatchTheHeaderFigures),
                Test("records match the compiler's 32-bit layout", () => RecordsMatchTheCompiler(args[0], 4)),
                Test("records match the compiler's 64-bit layout", () => RecordsMatchTheCompiler(args[1], 8)),
                Test("scan equals the tool's lines", ScanEqualsTheToolLines),
                Test("scan with a codec reads as the tool does", ScanWithACodec),
                Test("keyed scan reads what the decrypted file holds", KeyedScanReadsTheDecryptedFile),
                Test("damage ends the scan like the tool", DamageEndsTheScanLikeTheTool),
                Test("every failure comes back with its code", EveryFailureComesBackWithItsCode),
                Test("records are filled as the header lays them out", RecordsAreFilled),
                Test("the callback survives garbage collection", TheCallbackSurvivesCollection),
                Test("decrypt gives back the clear frames", DecryptGivesBackTheClearFrames),
                Test("no file is left open", NoFileIsLeftOpen),
                Test("items print as the tool's text lines", ItemsPrintAsTheToolLines),
                Test("arguments, keys and files are checked at the call", ArgumentsAreCheckedAtTheCall),
                Test("a System.IO.Stream reads as the file does", AStreamReadsAsTheFile),
                Test("runs walked in C read as frame by frame", WalkedRunsReadAsFrameByFrame),
                Test("output slots stay inside the record", OutputSlotsStayInsideTheRecord),
                Test("frames at the length limit", FramesAtTheLengthLimit),
                Test("a frame holds exactly its buffer", AFrameHoldsExactlyItsBuffer),
                Test("times are UTC DateTimeOffsets", TimesAreUtc),
                Test("the exception has the standard constructors", TheExceptionHasTheStandardConstructors),
            };
            int passed = 0;
            foreach (var test in tests)
            {
                try
                {
                    test.Value();
                    passed++;
                    Console.WriteLine("ok " + test.Key);
                }
                catch (Exception error)
                {
                    Console.WriteLine("FAILED " + test.Key + ": " + error);
                }
            }
            Console.WriteLine("bindings dotnet: " + passed + " of " + tests.Count + " passed");
            return passed == tests.Count ? 0 : 1;
        }
        finally
        {
            Directory.Delete(folder, true);
        }
    }

    static KeyValuePair<string, Action> Test(string name, Action body)
    {
        return new KeyValuePair<string, Action>(name, body);
    }

    static void Equal<T>(T expected, T actual, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Exception(what + ": expected <" + expected + "> but got <" + actual + ">");
    }

    static void True(bool condition, string what)
    {
        if (!condition) throw new Exception(what);
    }

    // ---- the tool ---------------------------------------------------------

    class Run
    {
        public int Status;
        public string Out;
        public string Err;
    }

    static Run Tool(params string[] args)
    {
        var start = new ProcessStartInfo(cli) {
            Arguments = string.Join(" ", args.Select(a => "\"" + a + "\"")),
            UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true,
        };
        using (var process = Process.Start(start))
        {
            var err = process.StandardError.ReadToEndAsync();
            string output = process.StandardOutput.ReadToEnd();
            process.WaitForExit();
            return new Run { Status = process.ExitCode, Out = output, Err = err.Result };
        }
    }

    static Run ToolOk(params string[] args)
    {
        Run run = Tool(args);
        if (run.Status != 0) throw new Exception("framescope " + string.Join(" ", args) + ": " + run.Err);
        return run;
    }

    static void MakeStreams(string fixtures)
    {
        keyFile = Path.Combine(folder, "key");
        File.WriteAllBytes(keyFile, Key.Concat(new byte[] { 10 }).ToArray());
        Files["sample"] = Path.Combine(folder, "sample.fss");
        ToolOk("sample", "-o", Files["sample"]);
        sampleKey = File.ReadAllBytes(Files["sample"] + ".key").Where(b => b != 10 && b != 13).ToArray();
        foreach (var codec in new[] { "h264", "h265" })
        {
            string raw = Path.Combine(fixtures, codec + "_userdata." + codec.Substring(1));
            Files[codec] = Path.Combine(folder, codec + ".fss");
            Files[codec + "_encrypted"] = Path.Combine(folder, codec + "_encrypted.fss");
            ToolOk("pack", raw, "-o", Files[codec], "--codec", codec, "--start-time", "1700000000");
            ToolOk("pack", raw, "-o", Files[codec + "_encrypted"], "--codec", codec, "--start-time", "1700000000",
                   "--key-file", keyFile);
        }
    }

    // The lines of `userdata --json` are flat objects of strings and numbers.
    static readonly Regex Member = new Regex("\"(\\w+)\":(\"([^\"]*)\"|-?[0-9]+)");

    static List<Dictionary<string, string>> Lines(string output)
    {
        var lines = new List<Dictionary<string, string>>();
        foreach (string line in output.Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries))
        {
            // The document a failed run ends with holds no item.
            if (line.Contains("\"error\":{")) continue;
            var members = new Dictionary<string, string>();
            foreach (Match m in Member.Matches(line))
                members[m.Groups[1].Value] = m.Groups[3].Success ? m.Groups[3].Value : m.Groups[2].Value;
            lines.Add(members);
        }
        return lines;
    }

    static Dictionary<string, string> AsLine(Item item)
    {
        var line = new Dictionary<string, string> {
            { "schema", "1" }, { "frame", item.Frame.ToString() }, { "offset", item.Offset.ToString() },
            { "frame_id", item.FrameId.ToString() }, { "type", item.Type }, { "tag", item.Tag },
            { "length", item.Length.ToString() }, { "value", item.Value },
        };
        if (item.Output.HasValue) line["output"] = item.Output.Value.ToString();
        if (item.Seconds.HasValue) line["seconds"] = item.Seconds.Value.ToString();
        True(item.Data.Count == item.Length && item.ToArray().Length == item.Length, "Data holds the item's bytes");
        return line;
    }

    static string Show(Dictionary<string, string> line)
    {
        return "{" + string.Join(", ", line.OrderBy(p => p.Key).Select(p => p.Key + "=" + p.Value)) + "}";
    }

    static void SameLines(List<Dictionary<string, string>> expected, List<Item> items, string what)
    {
        True(expected.Count > 0 || items.Count == 0, what + ": the tool printed nothing");
        Equal(expected.Count, items.Count, what + ": lines");
        for (int i = 0; i < expected.Count; ++i) Equal(Show(expected[i]), Show(AsLine(items[i])), what + " line " + i);
    }

    // ---- layout -----------------------------------------------------------

    static readonly Dictionary<string, Type> Records = new Dictionary<string, Type> {
        { "tStreamInfo", typeof(StreamInfo) }, { "tTime", typeof(Time) }, { "tItem0001", typeof(Item0001) },
        { "tLpr", typeof(Lpr) }, { "tUserDataAll", typeof(UserDataAll) }, { "tInfo", typeof(Info) },
    };

    // The header's figures of the 32-bit binary interface: record, field
    // ("" for the size), offset.
    static readonly object[][] HeaderFigures = {
        new object[] { typeof(StreamInfo), "", 28 }, new object[] { typeof(StreamInfo), "uiAbsTime", 8 },
        new object[] { typeof(StreamInfo), "uiWord0", 20 },
        new object[] { typeof(Time), "", 16 }, new object[] { typeof(Time), "uiTime", 12 },
        new object[] { typeof(Item0001), "", 72 }, new object[] { typeof(Item0001), "ucData", 4 },
        new object[] { typeof(Item0001), "iLen", 68 },
        new object[] { typeof(Lpr), "", 8 + 80 * 16 },
        new object[] { typeof(UserDataAll), "stItem0001", 16 }, new object[] { typeof(UserDataAll), "ucItemFEDA", 88 },
        new object[] { typeof(UserDataAll), "ucItemFED9", 640 }, new object[] { typeof(UserDataAll), "stLpr", 968 },
        new object[] { typeof(UserDataAll), "", 976 + 80 * 16 },
        new object[] { typeof(Info), "", 16 },
        new object[] { typeof(InParam32), "", 32 }, new object[] { typeof(InParam32), "pucFrameBuf", 8 },
        new object[] { typeof(InParam32), "iFrameLen", 12 }, new object[] { typeof(InParam32), "iVideoType", 16 },
        new object[] { typeof(InParam32), "iId", 20 }, new object[] { typeof(InParam32), "pfnNotify", 24 },
        new object[] { typeof(InParam32), "pUser", 28 },
    };

    static int Layout(Type record, string field)
    {
        return field == "" ? Marshal.SizeOf(record) : Marshal.OffsetOf(record, field).ToInt32();
    }

    static void RecordsMatchTheHeaderFigures()
    {
        foreach (object[] row in HeaderFigures)
        {
            var record = (Type)row[0];
            var field = (string)row[1];
            Equal((int)row[2], Layout(record, field), record.Name + (field == "" ? " size" : "." + field));
        }
    }

    // Every line of the probe: the C# record with the C field names, InParam
    // as the record of that pointer width.
    static void RecordsMatchTheCompiler(string probeOutput, int pointerSize)
    {
        int checkedLines = 0;
        foreach (string line in File.ReadAllLines(probeOutput))
        {
            string[] parts = line.Split(' ');
            string[] name = parts[0].Split('.');
            Type record = name[0] == "InParam" ? (pointerSize == 4 ? typeof(InParam32) : typeof(InParam64))
                                               : Records[name[0]];
            Equal(int.Parse(parts[1]), Layout(record, name.Length > 1 ? name[1] : ""), pointerSize * 8 + "-bit " + line);
            checkedLines++;
        }
        True(checkedLines > 40, "the probe lists every record and field");
    }

    // ---- scan -------------------------------------------------------------

    // The tool's lines and notes against Scan's items and notices, with the
    // same key (null: none) and codec.
    static void SameReading(string name, byte[] key, string codec, bool some)
    {
        var args = new List<string> { "userdata", Files[name], "--json" };
        if (key != null)
        {
            string thisKey = Path.Combine(folder, "this.key");
            File.WriteAllBytes(thisKey, key);
            args.Add("--key-file");
            args.Add(thisKey);
        }
        if (codec != null)
        {
            args.Add("--codec");
            args.Add(codec);
        }
        Run run = Tool(args.ToArray());
        var notices = new List<string>();
        List<Item> items = Stream.Scan(Files[name], key, codec, notices.Add).ToList();
        string what = name + (key != null ? " with a key" : "") + (codec != null ? " read as " + codec : "");
        List<Dictionary<string, string>> lines = Lines(run.Out);
        Equal(some, lines.Count > 0, what + ": the tool printed lines");
        SameLines(lines, items, what);
        // The tool's notes, without the library's records ("framescope: library: ...").
        IEnumerable<string> notes = run.Err.Split('\n').Where(l => l.StartsWith("framescope: ") &&
                                                                !l.StartsWith("framescope: library: "));
        IEnumerable<string> expected = notices.Select(n => "framescope: " + n);
        // A key that fits none of the encrypted frames fails the tool (1) after
        // the same lines; a scan goes on and says which frames stayed unread.
        bool keyFitsNone = run.Err.Contains("the key does not fit this stream");
        Equal(keyFitsNone ? 1 : 0, run.Status, what + ": the tool's status");
        if (keyFitsNone)
        {
            Func<string, bool> aboutTheKey = l => l.Contains("the key does not fit this stream") ||
                                                  l.Contains("the key did not decrypt them");
            True(expected.Count(aboutTheKey) == 1, what + ": one notice of the frames the key did not decrypt");
            notes = notes.Where(l => !aboutTheKey(l));
            expected = expected.Where(l => !aboutTheKey(l));
        }
        Equal(string.Join("|", notes), string.Join("|", expected), what + ": notes");
    }

    static void ScanEqualsTheToolLines()
    {
        byte[] wrong = { 1, 2, 3 };
        SameReading("sample", null, null, true);
        SameReading("h264", null, null, true);
        SameReading("h265", null, null, true);
        SameReading("h264_encrypted", null, null, false);
        SameReading("sample", sampleKey, null, true);
        SameReading("h264_encrypted", Key, null, true);
        SameReading("h265_encrypted", Key, null, true);
        SameReading("sample", wrong, null, true);
        // The H.265 fixture's frames under 96 bytes are too short to encrypt: they stay clear.
        SameReading("h265_encrypted", null, null, true);
        SameReading("h265_encrypted", wrong, null, true);
        SameReading("h264_encrypted", wrong, null, false);
    }

    static void ScanWithACodec()
    {
        // Read with the other codec's rules, neither finds its user data.
        SameReading("h265", null, "h264", false);
        SameReading("h264", null, "h265", false);
        SameReading("h265", null, "h265", true);
        try
        {
            Stream.Scan(Files["h264"], null, "mpeg2").ToList();
            throw new Exception("an unknown codec was taken");
        }
        catch (ArgumentException)
        {
        }
    }

    static void KeyedScanReadsTheDecryptedFile()
    {
        foreach (var name in new[] { "sample", "h264_encrypted", "h265_encrypted" })
        {
            byte[] key = name == "sample" ? sampleKey : Key;
            string thisKey = Path.Combine(folder, "this.key");
            File.WriteAllBytes(thisKey, key);
            string clear = Path.Combine(folder, "clear.fss");
            ToolOk("decrypt", Files[name], "-o", clear, "--key-file", thisKey, "--force");
            List<Item> keyed = Stream.Scan(Files[name], key).ToList();
            // The decrypted file keeps every frame's offset: the lines match whole.
            SameLines(Lines(ToolOk("userdata", clear, "--json").Out), keyed, name + " with its key");
            True(keyed.Count > Stream.Scan(Files[name]).Count(), name + ": decryption made more readable");
        }
    }

    static byte[] Patch32(byte[] data, int at, uint value)
    {
        var copy = (byte[])data.Clone();
        for (int i = 0; i < 4; ++i) copy[at + i] = (byte)(value >> (8 * i));
        return copy;
    }

    static byte[] Patch16(byte[] data, int at, int value)
    {
        var copy = (byte[])data.Clone();
        copy[at] = (byte)value;
        copy[at + 1] = (byte)(value >> 8);
        return copy;
    }

    static void DamageEndsTheScanLikeTheTool()
    {
        byte[] data = File.ReadAllBytes(Files["h264"]);
        int second = 88 + (int)(data[92] | data[93] << 8 | data[94] << 16);
        var damage = new Dictionary<string, byte[]> {
            { "empty file", new byte[0] },
            { "stream header cut", data.Take(50).ToArray() },
            { "frame header cut", data.Take(second + 12).ToArray() },
            { "frame length above the limit", Patch32(data, second + 4, 0x300001) },
            { "data length above the limit", Patch32(data, second + 20, 0x300001) },
            { "frame length differs", Patch32(data, second + 4, (uint)(data[second + 4] | data[second + 5] << 8) + 1) },
            { "frame runs past the end", data.Take(data.Length - 10).ToArray() },
            // A stream header that names no codec: only the first frame's fault
            // says that the file may be no stream file at all.
            { "no codec and frame 0 cut", Patch16(data, 2, 0).Take(second - 5).ToArray() },
            { "no codec and frame 1 cut", Patch16(data, 2, 0).Take(second + 5).ToArray() },
        };
        foreach (var row in damage)
        {
            string path = Path.Combine(folder, "damaged.fss");
            File.WriteAllBytes(path, row.Value);
            var got = new List<Item>();
            FramescopeException caught = null;
            try
            {
                foreach (Item item in Stream.Scan(path)) got.Add(item);
            }
            catch (FramescopeException error)
            {
                caught = error;
            }
            True(caught != null, row.Key + ": no exception");
            Run run = Tool("userdata", path, "--json");
            Equal(1, run.Status, row.Key + ": the tool's status");
            SameLines(Lines(run.Out), got, row.Key);
            Equal(run.Err.Trim(), "framescope: " + caught.Message, row.Key);
            Equal(path, caught.Path, row.Key + ": path");
            Equal(row.Key == "no codec and frame 0 cut", caught.Message.Contains("not a stream file?"),
                  row.Key + ": not a stream file?");
        }
    }

    // ---- the exports ------------------------------------------------------

    static List<Frame> FramesOf(string name)
    {
        using (var stream = new Stream(Files[name])) return stream.Frames().ToList();
    }

    // One failure: the function, the call, its code and the code's name.
    static Tuple<string, Func<int>, int, string> Row(string function, Func<int> call, int code, string name)
    {
        return Tuple.Create(function, call, code, name);
    }

    static void EveryFailureComesBackWithItsCode()
    {
        byte[] header;
        using (var stream = new Stream(Files["h264"])) header = stream.Header.ToArray();
        byte[] clear = FramesOf("h264")[0].ToArray();
        byte[] locked = FramesOf("h264_encrypted")[0].ToArray();
        byte[] invalid = Patch32(clear, 4, (uint)clear.Length + 1);
        IntPtr record = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(UserDataAll)));
        try
        {
            var rows = new List<Tuple<string, Func<int>, int, string>> {
                Row("SA_GetStreamInfo",
                    () => NativeMethods.SA_GetStreamInfo(header, 88, clear, 0, IntPtr.Zero, 28), -1,
                    "SA_STREAMINFO_ERR_NULL_OUTBUF"),
                Row("SA_GetStreamInfo",
                    () => NativeMethods.SA_GetStreamInfo(header, 88, null, 0, record, 28), -2,
                    "SA_STREAMINFO_ERR_NULL_FRAME"),
                Row("SA_GetStreamInfo",
                    () => NativeMethods.SA_GetStreamInfo(header, 88, invalid, 0, record, 28), -3,
                    "SA_STREAMINFO_ERR_FRAME_HEADER"),
                Row("SA_GetStreamInfo",
                    () => NativeMethods.SA_GetStreamInfo(null, 88, clear, 0, record, 28), -4,
                    "SA_STREAMINFO_ERR_NULL_STREAM_HEADER"),
                Row("SA_GetStreamInfo",
                    () => NativeMethods.SA_GetStreamInfo(header, 87, clear, 0, record, 28), -5,
                    "SA_STREAMINFO_ERR_SHORT_STREAM_HEADER"),
                Row("SA_GetUserDataInfo",
                    () => NativeMethods.SA_GetUserDataInfo(0, clear, clear.Length, IntPtr.Zero, 0), -101,
                    "SA_ERR_NULL_ARGUMENT"),
                Row("SA_GetUserDataInfoEx",
                    () => NativeMethods.SA_GetUserDataInfoExNull(IntPtr.Zero, 48, IntPtr.Zero, 0), -101,
                    "SA_ERR_NULL_ARGUMENT"),
                Row("SA_GetUserDataInfoEx",
                    () => UserData.Query(clear, 21, 0, record, 0, null, 0), -104, "SA_ERR_FRAME_LEN"),
                Row("SA_GetUserDataInfoEx",
                    () => UserData.Query(null, 21, 0, record, 0, null, 100), -102, "SA_ERR_FRAME_HEADER"),
                Row("SA_GetUserDataInfoEx",
                    () => UserData.Query(invalid, 21, 0, record, 0, null), -102, "SA_ERR_FRAME_HEADER"),
                Row("SA_GetUserDataInfoEx",
                    () => UserData.Query(clear, 21, 9, record, 0, null), -100, "SA_ERR_TYPE_RANGE"),
                Row("SA_GetUserDataInfoEx",
                    () => UserData.Query(clear, 21, Constants.GET_USERDATA_INFO_FED1, record, 0, null), -105,
                    "SA_ERR_USERDATA_PARSE"),
                Row("SA_DecryptOneFrame",
                    () => NativeMethods.SA_DecryptOneFrame(null, 100, Key, Key.Length), -101, "SA_ERR_NULL_ARGUMENT"),
                Row("SA_DecryptOneFrame",
                    () => NativeMethods.SA_DecryptOneFrame((byte[])locked.Clone(), 0, Key, Key.Length), -104,
                    "SA_ERR_FRAME_LEN"),
                Row("SA_DecryptOneFrame",
                    () => NativeMethods.SA_DecryptOneFrame((byte[])invalid.Clone(), invalid.Length, Key, Key.Length),
                    -102, "SA_ERR_FRAME_HEADER"),
                Row("SA_DecryptOneFrame",
                    () => NativeMethods.SA_DecryptOneFrame((byte[])clear.Clone(), clear.Length, Key, Key.Length), -3,
                    "SA_DECRYPT_ERR_NOT_ENCRYPTED"),
                Row("SA_DecryptOneFrame",
                    () => NativeMethods.SA_DecryptOneFrame((byte[])locked.Clone(), locked.Length, null, 4), -2,
                    "SA_DECRYPT_ERR_KEY"),
                Row("SA_DecryptOneFrame",
                    () => NativeMethods.SA_DecryptOneFrame((byte[])locked.Clone(), locked.Length, new byte[] { 1, 2 }, 2),
                    -4, "SA_DECRYPT_ERR_FAILED"),
            };
            foreach (var row in rows)
            {
                Equal(row.Item3, row.Item2(), row.Item1 + " " + row.Item4);
                Equal(row.Item4, FramescopeException.CodeName(row.Item1, row.Item3), row.Item1 + " name");
            }
        }
        finally
        {
            Marshal.FreeHGlobal(record);
        }
    }

    static void RecordsAreFilled()
    {
        Frame frame = FramesOf("sample")[0];
        List<Dictionary<string, string>> lines =
            Lines(ToolOk("userdata", Files["sample"], "--json", "--frame", "0").Out);
        IntPtr buffer = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(UserDataAll)));
        try
        {
            Equal(0, NativeMethods.SA_GetUserDataInfo(0, frame.ToArray(), frame.Length, buffer, 16), "time query");
            var time = (Time)Marshal.PtrToStructure(buffer, typeof(Time));
            Equal("2023-11-14 22:13:20 1700000000", string.Format("{0}-{1}-{2} {3}:{4}:{5} {6}", time.usYear,
                  time.usMonth, time.usDay, time.usHour, time.usMinute, time.usSecond, time.uiTime), "tTime");

            var zero = new byte[Marshal.SizeOf(typeof(UserDataAll))];
            Marshal.Copy(zero, 0, buffer, zero.Length);
            Marshal.WriteInt32(buffer, (int)Marshal.OffsetOf(typeof(UserDataAll), "stLpr") + 4, 12);  // stLpr.iSize
            Equal(0, UserData.Query(frame.ToArray(), 21, 255, buffer, zero.Length, null), "all-types query");
            var all = (UserDataAll)Marshal.PtrToStructure(buffer, typeof(UserDataAll));
            Equal(1700000000u, all.stTime.uiTime, "stTime");
            Equal(72, all.stItem0001.iSize, "stItem0001.iSize");
            Equal(lines.First(l => l["type"] == "0001")["value"],
                  UserData.Hex(all.stItem0001.Stored()), "stItem0001");
            var outputs = lines.Where(l => l["type"] == "lpr").Select(l => l["value"]).ToList();
            Equal(outputs.Count, all.stLpr.iNumOutputs, "stLpr.iNumOutputs");
            for (int i = 0; i < outputs.Count; ++i)
                Equal(outputs[i], UserData.Hex(all.stLpr.Output(i, 12)), "output " + i);
        }
        finally
        {
            Marshal.FreeHGlobal(buffer);
        }
    }

    static void TheCallbackSurvivesCollection()
    {
        Frame frame = FramesOf("sample")[0];
        int expected = frame.Items().Count;
        True(expected > 2, "the frame has several items");
        var seen = new List<string>();
        int code = UserData.Query(frame.ToArray(), 21, 255, IntPtr.Zero, 0, delegate(int type, byte[] data, Info info) {
            for (int i = 0; i < 1000; ++i) new object();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            seen.Add(type + " " + data.Length + " " + info.iSize + " " + info.uiFrameId + " " + info.uiAbsTime);
        });
        Equal(0, code, "result");
        Equal(string.Join("|", frame.Items().Select(i => UserDataTypeOf(i.Type) + " " + i.Length + " 16 " +
                                                         frame.FrameId + " " + frame.HeaderSeconds)),
              string.Join("|", seen), "notifications");
    }

    static int UserDataTypeOf(string name)
    {
        return new Dictionary<string, int> { { "time", 0 }, { "0001", 4 }, { "feda", 5 }, { "fed9", 6 }, { "lpr", 7 } }[name];
    }

    static void DecryptGivesBackTheClearFrames()
    {
        foreach (var codec in new[] { "h264", "h265" })
        {
            List<Frame> locked = FramesOf(codec + "_encrypted"), clear = FramesOf(codec);
            Equal(clear.Count, locked.Count, codec + " frames");
            for (int i = 0; i < clear.Count; ++i)
            {
                True(!clear[i].Encrypted, codec + " clear flags");
                Equal(clear[i].Length >= 96, locked[i].Encrypted, codec + " frame " + i + " encrypted");
                if (!locked[i].Encrypted)
                {
                    True(locked[i].Buffer.SequenceEqual(clear[i].Buffer), codec + " frame " + i + " stored clear");
                    continue;
                }
                Frame opened = locked[i].Decrypt(Key);
                True(opened.Buffer.SequenceEqual(clear[i].Buffer), codec + " frame " + i + " decrypted");
                True(!opened.Encrypted, "encryption bits cleared");
            }
            try
            {
                locked.First(f => f.Encrypted).Decrypt(new byte[] { 1, 2, 3 });
                throw new Exception("a wrong key was taken");
            }
            catch (FramescopeException error)
            {
                Equal("frame 0 at offset 88: SA_DecryptOneFrame returned -4 (SA_DECRYPT_ERR_FAILED)", error.Message,
                      "wrong key");
                Equal(-4, error.Code.Value, "wrong key's code");
            }
            try
            {
                clear[0].Decrypt(Key);
                throw new Exception("a clear frame was decrypted");
            }
            catch (FramescopeException error)
            {
                Equal("SA_DECRYPT_ERR_NOT_ENCRYPTED", error.Name, "clear frame");
            }
        }
    }

    static int OpenFiles()
    {
        return Directory.GetFileSystemEntries("/proc/self/fd").Length;
    }

    static void NoFileIsLeftOpen()
    {
        int before = OpenFiles();
        foreach (Item item in Stream.Scan(Files["h264"])) break;  // the enumerator is disposed
        Equal(before, OpenFiles(), "after a scan broken off");
        Stream.Scan(Files["h264"]).ToList();
        Equal(before, OpenFiles(), "after a whole scan");
        string empty = Path.Combine(folder, "empty.fss");
        File.WriteAllBytes(empty, new byte[0]);
        try
        {
            new Stream(empty).Dispose();
            throw new Exception("an empty file was taken");
        }
        catch (FramescopeException error)
        {
            Equal(empty + ": offset 0: empty file: no stream header", error.Message, "empty file");
        }
        Equal(before, OpenFiles(), "after a refused file");
    }

    // ---- the managed layer ------------------------------------------------

    static void ItemsPrintAsTheToolLines()
    {
        foreach (var name in new[] { "sample", "h264", "h265" })
        {
            string text = ToolOk("userdata", Files[name]).Out;
            using (var scan = Stream.Scan(Files[name]))
                Equal(text, string.Concat(scan.Select(item => item + "\n")), name + " as text");
        }
    }

    static void Throws<T>(Action call, string what, Func<T, bool> check = null) where T : Exception
    {
        try
        {
            call();
        }
        catch (T error)
        {
            if (error.GetType() != typeof(T)) throw new Exception(what + ": threw " + error.GetType().Name);
            if (check != null && !check(error)) throw new Exception(what + ": " + error.Message);
            return;
        }
        throw new Exception(what + ": nothing thrown");
    }

    static void ArgumentsAreCheckedAtTheCall()
    {
        string missing = Path.Combine(folder, "missing.fss");
        // Thrown by the call itself, before anything is enumerated.
        Throws<ArgumentNullException>(() => Stream.Scan((string)null), "null path", e => e.ParamName == "path");
        Throws<ArgumentNullException>(() => Stream.Scan((System.IO.Stream)null), "null stream");
        Throws<FileNotFoundException>(() => Stream.Scan(missing), "missing file");
        Throws<ArgumentException>(() => Stream.Scan(Files["h264"], null, "mpeg2"), "unknown codec",
                                  e => e.ParamName == "codec");
        var keys = new Dictionary<string, byte[]> {
            { "the key is empty", new byte[0] },
            { "the key is 17 bytes long; a key has 1 to 16 bytes", new byte[17].Select(b => (byte)'x').ToArray() },
            { "the key begins with a zero byte", new byte[] { 0, 1, 2 } },
        };
        foreach (var row in keys)
        {
            Throws<ArgumentException>(() => Stream.Scan(Files["h264_encrypted"], row.Value), row.Key,
                                      e => e.Message.StartsWith(row.Key) && e.ParamName == "key");
            // The tool refuses the same key at once.
            string thisKey = Path.Combine(folder, "refused.key");
            File.WriteAllBytes(thisKey, row.Value);
            Run run = Tool("userdata", Files["h264_encrypted"], "--key-file", thisKey);
            Equal(2, run.Status, row.Key + ": the tool's status");
            True(run.Err.Contains(row.Key.Replace("the key", "the key from key file " + thisKey)), row.Key + ": " + run.Err);
        }
        Frame frame = FramesOf("h264_encrypted")[0];
        Throws<ArgumentNullException>(() => frame.Decrypt(null), "Decrypt(null)", e => e.ParamName == "key");
        Throws<ArgumentNullException>(() => new Frame(null), "new Frame(null)", e => e.ParamName == "buffer");
        using (var stream = new Stream(Files["h264"]))
        {
            int count = stream.Frames().Count();
            True(count > 0, "the first reading has frames");
            Throws<InvalidOperationException>(() => stream.Frames(), "a second Frames()");
        }
        using (var scan = Stream.Scan(Files["h264"]))
        {
            scan.ToList();
            Throws<InvalidOperationException>(() => scan.ToList(), "a second enumeration of a scan");
        }
    }

    static void AStreamReadsAsTheFile()
    {
        foreach (var name in new[] { "sample", "h265_encrypted" })
        {
            byte[] key = name == "sample" ? sampleKey : Key;
            List<string> expected = Stream.Scan(Files[name], key).Select(i => i.ToString()).ToList();
            using (var memory = new MemoryStream(File.ReadAllBytes(Files[name])))
            {
                Equal(string.Join("|", expected),
                      string.Join("|", Stream.Scan(memory, key).Select(i => i.ToString())), name + " from memory");
                True(memory.CanRead, "the caller's stream is left open");
            }
            // A stream that hands out a few bytes a read, as a pipe does.
            using (var trickle = new Trickle(File.ReadAllBytes(Files[name])))
                Equal(string.Join("|", expected),
                      string.Join("|", Stream.Scan(trickle, key).Select(i => i.ToString())), name + " a few bytes a read");
            // The caller's stream stands after the frames taken, not after what
            // was read ahead.
            using (var memory = new MemoryStream(File.ReadAllBytes(Files[name])))
            {
                int first;
                using (var stream = new Stream(memory)) first = stream.Frames().First().Length;
                Equal(88L + first, memory.Position, name + ": position after one frame");
            }
        }
    }

    // The walk in C (the collector's) against the frame-by-frame reading, on
    // the fixtures and on a long stream: chunks of the file end inside
    // frames, frames of 600 outputs fill the columns, and an encrypted frame
    // of 100 KB grows the scratch buffer.
    static void WalkedRunsReadAsFrameByFrame()
    {
        True(Walker.Found, "the collector is found beside the library");
        byte[] encrypted = File.ReadAllBytes(Files["h264_encrypted"]);
        var outputs = new byte[600];
        for (int i = 0; i < outputs.Length; ++i) outputs[i] = (byte)(4 + i % 250);  // no 00 00 0x: nothing to escape
        byte[] unit = AccessUnit(Le(0xFED5, 2).Concat(Le(4 + 600, 2)).Concat(Le(600, 4)).Concat(outputs).ToArray());
        byte[] many = HandFrame(unit, (uint)(32 + unit.Length));
        string raw = Path.Combine(folder, "large.264"), large = Path.Combine(folder, "large.fss");
        var slice = new byte[100012];
        for (int i = 12; i < slice.Length; ++i) slice[i] = 0x55;
        new byte[] { 0, 0, 0, 1, 9, 0xF0, 0, 0, 0, 1, 0x65, 0x88 }.CopyTo(slice, 0);
        File.WriteAllBytes(raw, slice);
        ToolOk("pack", raw, "-o", large, "--codec", "h264", "--start-time", "1700000000", "--key-file", keyFile);
        byte[] largeFrame = File.ReadAllBytes(large);
        Files["long"] = Path.Combine(folder, "long.fss");
        using (var longer = new FileStream(Files["long"], FileMode.Create))
        {
            longer.Write(encrypted, 0, encrypted.Length);
            while (longer.Length < 2 << 17) longer.Write(encrypted, 88, encrypted.Length - 88);
            for (int i = 0; i < 5; ++i) longer.Write(many, 0, many.Length);
            longer.Write(largeFrame, 88, largeFrame.Length - 88);
            longer.Write(encrypted, 88, encrypted.Length - 88);
        }
        var rows = new[] {
            Tuple.Create("long", Key, " with its key"), Tuple.Create("long", (byte[])null, ""),
            Tuple.Create("sample", sampleKey, " with its key"), Tuple.Create("h265_encrypted", Key, " with its key"),
            Tuple.Create("h264_encrypted", new byte[] { 1, 2, 3 }, " with a wrong key"),
        };
        foreach (var row in rows)
            Equal(Reading(row.Item1, row.Item2, true), Reading(row.Item1, row.Item2, false), row.Item1 + row.Item3);
    }

    static string Reading(string name, byte[] key, bool frameByFrame)
    {
        var notices = new List<string>();
        using (var scan = Stream.Scan(Files[name], key, null, notices.Add))
        {
            scan.FrameByFrame = frameByFrame;
            return string.Join("\n", scan.Select(i => i.Offset + " " + i.FrameId + " " + i).Concat(notices));
        }
    }

    sealed class Trickle : MemoryStream
    {
        public Trickle(byte[] data) : base(data) { }
        public override int Read(byte[] buffer, int offset, int count)
        {
            return base.Read(buffer, offset, Math.Min(count, 7));
        }
    }

    static void OutputSlotsStayInsideTheRecord()
    {
        var lpr = new Lpr { iNumOutputs = 16, iSize = 80, ucOutput = new byte[16 * 80] };
        for (int i = 0; i < lpr.ucOutput.Length; ++i) lpr.ucOutput[i] = (byte)(i / 80 + 1);
        Equal(80, lpr.Output(15, 200).Length, "a length above 80 keeps 80");
        True(lpr.Output(15, 80).All(b => b == 16), "slot 15 is the last 80 bytes");
        Equal(0, lpr.Output(3, -5).Length, "a negative length keeps nothing");
        foreach (int slot in new[] { 16, -1, int.MaxValue, int.MinValue })
            Throws<ArgumentOutOfRangeException>(() => lpr.Output(slot, 12), "slot " + slot, e => e.ParamName == "slot");
    }

    // Frames built by hand: header, H.264 access unit with a user-data SEI.
    static byte[] Le(uint value, int size)
    {
        var bytes = new byte[size];
        for (int i = 0; i < size; ++i) bytes[i] = (byte)(value >> (8 * i));
        return bytes;
    }

    static byte[] TimeAccessUnit(uint seconds)
    {
        return AccessUnit(Le(0xFED3, 2).Concat(Le(4, 2)).Concat(Le(seconds, 4)).ToArray());
    }

    // The items must hold no 00 00 0x run: nothing is escaped.
    static byte[] AccessUnit(byte[] items)
    {
        byte[] payload = new byte[] { (byte)'V', (byte)'X', (byte)'U', (byte)'D' }.Concat(Le(1, 2))
                             .Concat(Le((uint)items.Length, 2)).Concat(items).ToArray();
        var sei = new List<byte> { 0, 0, 0, 1, 6, 0xF0 };
        int size = payload.Length;
        for (; size >= 255; size -= 255) sei.Add(0xFF);
        sei.Add((byte)size);
        sei.AddRange(payload);
        sei.Add(0x80);
        return new byte[] { 0, 0, 0, 1, 9, 0xF0 }.Concat(sei).Concat(new byte[] { 0, 0, 0, 1, 0x65, 0x41 }).ToArray();
    }

    static byte[] HandFrame(byte[] data, uint frameLen)
    {
        var frame = new byte[32 + data.Length];
        Le(frameLen, 4).CopyTo(frame, 4);
        Le(1000, 4).CopyTo(frame, 12);
        Le(1700000000, 4).CopyTo(frame, 16);
        Le((uint)data.Length, 4).CopyTo(frame, 20);
        data.CopyTo(frame, 32);
        return frame;
    }

    static void FramesAtTheLengthLimit()
    {
        byte[] unit = TimeAccessUnit(1700000123);
        foreach (int size in new[] { 0x300000, 0x300001 })
        {
            var data = new byte[size - 32];
            unit.CopyTo(data, 0);
            byte[] frame = HandFrame(data, (uint)size);
            string path = Path.Combine(folder, "limit.fss");
            File.WriteAllBytes(path, new byte[] { 1, 0, 21, 0, 25, 0 }.Concat(new byte[82]).Concat(frame).ToArray());
            Run run = Tool("userdata", path, "--json");
            var items = new List<Item>();
            FramescopeException caught = null;
            try
            {
                foreach (Item item in Stream.Scan(path)) items.Add(item);
            }
            catch (FramescopeException error)
            {
                caught = error;
            }
            Equal(size == 0x300000 ? 0 : 1, run.Status, size + ": the tool's status");
            SameLines(Lines(run.Out), items, size + " bytes");
            Equal(size == 0x300000, caught == null, size + ": read without fault");
            if (caught != null) Equal(run.Err.Trim(), "framescope: " + caught.Message, size + ": message");
            Equal(size == 0x300000, Record(() => new Frame(frame)) == null, size + ": new Frame");
        }
    }

    static Exception Record(Action call)
    {
        try
        {
            call();
            return null;
        }
        catch (Exception error)
        {
            return error;
        }
    }

    static void AFrameHoldsExactlyItsBuffer()
    {
        byte[] buffer = FramesOf("h264")[1].ToArray();
        var longer = buffer.Concat(new byte[] { 0 }).ToArray();
        var shorter = buffer.Take(buffer.Length - 1).ToArray();
        foreach (var row in new[] { Tuple.Create("one byte more", longer), Tuple.Create("one byte less", shorter),
                                    Tuple.Create("no header", buffer.Take(20).ToArray()) })
        {
            var error = Record(() => new Frame(row.Item2)) as FramescopeException;
            True(error != null && error.Message.StartsWith("invalid frame header: "), row.Item1);
        }
        var frame = new Frame(buffer, 1, 99);
        buffer[40] ^= 0xFF;  // the frame keeps its own copy
        True(!frame.Buffer.SequenceEqual(buffer) && frame.ToArray()[40] == (byte)(buffer[40] ^ 0xFF), "a copy");
        True(frame.Buffer is System.Collections.ObjectModel.ReadOnlyCollection<byte>, "read-only bytes");
    }

    static void TimesAreUtc()
    {
        using (var scan = Stream.Scan(Files["sample"]))
            foreach (Item item in scan)
            {
                if (item.Type != "time") continue;
                DateTimeOffset time = item.Time.Value;
                Equal(TimeSpan.Zero, time.Offset, "UTC");
                Equal((long)item.Seconds.Value, time.ToUnixTimeSeconds(), "seconds");
                Equal(item.Value, time.ToString("yyyy-MM-dd'T'HH:mm:ss'Z'"), "value");
            }
        Frame frame = FramesOf("h264")[0];
        Equal(1700000000L, frame.HeaderTime.ToUnixTimeSeconds(), "header time");
    }

    static void TheExceptionHasTheStandardConstructors()
    {
        var inner = new IOException("disk");
        Equal("message", new FramescopeException("message").Message, "(message)");
        Equal(inner, new FramescopeException("outer", inner).InnerException, "(message, inner)");
        True(new FramescopeException().Message.Length > 0, "()");
        FramescopeException thrown = null;
        try
        {
            FramesOf("h264")[0].Decrypt(Key);
        }
        catch (FramescopeException error)
        {
            thrown = error;
        }
        var formatter = new System.Runtime.Serialization.Formatters.Binary.BinaryFormatter();
        using (var memory = new MemoryStream())
        {
            formatter.Serialize(memory, thrown);
            memory.Position = 0;
            var copy = (FramescopeException)formatter.Deserialize(memory);
            Equal(thrown.Message + "|" + thrown.Code + "|" + thrown.Name + "|" + thrown.Function,
                  copy.Message + "|" + copy.Code + "|" + copy.Name + "|" + copy.Function, "serialized");
        }
    }
}
