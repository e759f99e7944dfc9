// The .NET binding's scan of one stream file, timed: prints the best of
// REPEATS runs in seconds and the items it gave.
//
//   mono ScanBench.exe FILE KEY REPEATS   (built with bindings/dotnet/Framescope.cs)
using System;
using System.Diagnostics;
using System.Globalization;
using System.Text;

static class ScanBench
{
    static int Main(string[] args)
    {
        byte[] key = Encoding.ASCII.GetBytes(args[1]);
        int repeats = int.Parse(args[2], CultureInfo.InvariantCulture);
        double best = double.MaxValue;
        int items = 0;
        for (int run = 0; run < repeats; ++run)
        {
            var clock = Stopwatch.StartNew();
            items = 0;
            using (var scan = Framescope.Stream.Scan(args[0], key))
                foreach (var item in scan) items++;
            best = Math.Min(best, clock.Elapsed.TotalSeconds);
        }
        Console.WriteLine(best.ToString("R", CultureInfo.InvariantCulture) + " " + items);
        return 0;
    }
}
