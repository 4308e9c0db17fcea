/*
 * Checks the system information code with GoogleTest: table-driven cases for the pure encodings
 * (version word, name, text, clock rounding, CPU names, megabytes), the stopping rule and rounding
 * of SCpuSpeedMeter, EvaluateSystemFacts on hand-built facts with a fixed measuring function, and
 * the Linux text parsers. The last test runs TakeSystemStock on the live machine and checks only
 * what holds wherever the tests run. Each loop streams its inputs with a failed expectation so the
 * failing case is named.
 */
#include "framework/sys_info.h"

#include <gtest/gtest.h>

TEST(SysInfoEncoding, VersionWordNameAndText) {
  struct Case {
    bool nt;
    unsigned major;
    unsigned minor;
    uint16_t word;
    const char* name;
    const char* text;
  };
  // Each row is checked three ways: the encoded word, the name from the same parts and the text
  // back from the word. Non-NT 4.3 and NT 5.2 and later get no suffix, since WindowsNameFor names
  // only the listed versions; 6.99 shows a nonzero minor units digit being printed.
  const Case cases[] = {
      {false, 4, 0, 0x0400, "Windows 95", "4.0"},
      {false, 4, 10, 0x0410, "Windows 98", "4.1"},
      {false, 4, 90, 0x0490, "Windows Me", "4.9"},
      {false, 4, 3, 0x0403, "Windows", "4.03"},
      {false, 3, 10, 0x0310, "Windows", "3.1"},  // high bit set, major 3: no suffix
      {true, 3, 51, 0x0351, "Windows NT", "3.51"},
      {true, 4, 0, 0x0400, "Windows NT", "4.0"},
      {true, 5, 0, 0x0500, "Windows 2000", "5.0"},
      {true, 5, 1, 0x0501, "Windows XP", "5.01"},
      {true, 5, 2, 0x0502, "Windows", "5.02"},
      {true, 6, 1, 0x0601, "Windows", "6.01"},
      {true, 10, 0, 0x1000, "Windows", "10.0"},
      {true, 6, 99, 0x0699, "Windows", "6.99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeOsVersionWord(c.major, c.minor), c.word) << c.major << "." << c.minor;
    EXPECT_EQ(WindowsNameFor(c.nt, c.major, c.minor), c.name) << c.major << "." << c.minor;
    EXPECT_EQ(OsVersionTextFor(c.word), c.text) << c.major << "." << c.minor;
  }
  // Parts of 100 or more are reduced modulo 100 first.
  EXPECT_EQ(EncodeOsVersionWord(105, 201), 0x0501);
}

TEST(SysInfoEncoding, CpuSpeedRounding) {
  struct Case {
    int32_t in;
    int32_t out;
  };
  // Traced through RoundCpuSpeed: 483 has candidates 500 and 499, takes the nearer 499 and raises
  // it to 500; 475 takes 466 (9 away) over 500 (25 away); 975 gives 966 while 976 and above stay
  // as given; 8 takes 0 over 33, and 17 takes 33 (16 away) over 0 (17 away).
  const Case cases[] = {
      {0, 0},     {166, 166}, {199, 200}, {200, 200}, {233, 233}, {266, 266}, {299, 300},
      {333, 333}, {350, 350}, {366, 366}, {400, 400}, {451, 450}, {466, 466}, {475, 466},
      {483, 500}, {533, 533}, {598, 600}, {975, 966}, {976, 976}, {1004, 1004}, {2594, 2594},
      {17, 33},   {25, 33},   {24, 33},   {8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundCpuSpeed(c.in), c.out) << c.in;
  }
}

TEST(SysInfoEncoding, CpuNames) {
  struct Case {
    bool nt;
    unsigned architecture;
    unsigned level;
    unsigned type;
    const char* name;
  };
  const Case cases[] = {
      {true, 0, 3, 0, "386"},      {true, 0, 4, 0, "486"},     {true, 0, 5, 0, "Pentium"},
      {true, 0, 6, 0, "Pentium"},  {true, 0, 2, 0, "???"},     {true, 1, 0, 0, "MIPS"},
      {true, 2, 0, 0, "Alpha"},    {true, 3, 0, 0, "PPC"},     {true, 9, 6, 586, "???"},
      {false, 0, 0, 386, "386"},   {false, 0, 0, 486, "486"},  {false, 0, 0, 586, "Pentium"},
      {false, 0, 6, 686, "???"},   {false, 1, 0, 0, "???"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CpuNameFor(c.nt, c.architecture, c.level, c.type, "???"), c.name)
        << c.nt << " " << c.architecture << " " << c.level << " " << c.type;
  }
}

TEST(SysInfoEncoding, MemoryRoundsUpToWholeMegabytes) {
  EXPECT_EQ(MegabytesRoundedUp(0), 0u);
  EXPECT_EQ(MegabytesRoundedUp(1), 1u);
  EXPECT_EQ(MegabytesRoundedUp(1u << 20), 1u);
  EXPECT_EQ(MegabytesRoundedUp((1u << 20) + 1), 2u);
  // 0xFFFFFFFF plus 2^20 - 1 exceeds 32 bits; in 64 bits it shifts down to exactly 4096.
  EXPECT_EQ(MegabytesRoundedUp(0xFFFFFFFFu), 4096u);  // no 32-bit wrap near 4 GiB
  EXPECT_EQ(MegabytesRoundedUp(16ull << 30), 16384u);
}

TEST(SysInfoMeasure, StopsWhenThreeTrialsAgreeOrAfterTwenty) {
  SCpuSpeedMeter agree;
  // Frequencies 500, 501 and 500 MHz sum to 1501, and every |3f - 1501| is at most 2, below 4.
  EXPECT_FALSE(agree.AddTrial(500000, 1000));
  EXPECT_FALSE(agree.AddTrial(501000, 1000));
  EXPECT_TRUE(agree.AddTrial(500400, 1000));  // 500, 501, 500: within the bound
  EXPECT_EQ(agree.Trials(), 3);
  // The totals, 1,501,400 cycles over 3000 microseconds, give 5004 tenths, rounded to 500.
  EXPECT_EQ(agree.SpeedMHz(), 500);

  SCpuSpeedMeter spread;
  EXPECT_FALSE(spread.AddTrial(400000, 1000));
  EXPECT_FALSE(spread.AddTrial(500000, 1000));
  // With 400, 500, 502 the sum is 1402 and 3 * 400 lies 202 from it, so no agreement yet.
  EXPECT_FALSE(spread.AddTrial(502000, 1000));  // 400 still among the last three
  EXPECT_FALSE(spread.AddTrial(500000, 1000));  // 500, 502, 500: 3*502-1502 = 4
  // Sum 1503: 3 * 502 and 3 * 500 are 3 away and 3 * 501 is 0 away, all below 4.
  EXPECT_TRUE(spread.AddTrial(501000, 1000));   // 502, 500, 501
  EXPECT_EQ(spread.Trials(), 5);

  SCpuSpeedMeter never;
  int trials = 0;
  bool done = false;
  while (!done) {
    // Alternating 100 and 900 MHz never agree, so only the 20-trial cap ends the loop; 10,000,000
    // cycles over 20,000 microseconds give 500.
    done = never.AddTrial(trials % 2 == 0 ? 100000 : 900000, 1000);
    ++trials;
  }
  EXPECT_EQ(trials, SCpuSpeedMeter::kMaxTrials);
  EXPECT_EQ(never.SpeedMHz(), 500);
}

TEST(SysInfoMeasure, SpeedRoundsHalfUpOnTheFirstDecimal) {
  struct Case {
    uint64_t cycles;
    uint64_t micros;
    int32_t mhz;
  };
  // 2490 / 1000 gives 24 tenths and rounds to 2, 2500 / 1000 gives 25 and rounds to 3; 24999 /
  // 10000 truncates to 24 tenths first; zero microseconds gives 0.
  const Case cases[] = {{2490, 1000, 2}, {2500, 1000, 3}, {24999, 10000, 2}, {7, 2, 4}, {5, 0, 0}};
  for (const Case& c : cases) {
    SCpuSpeedMeter m;
    m.AddTrial(c.cycles, c.micros);
    EXPECT_EQ(m.SpeedMHz(), c.mhz) << c.cycles << "/" << c.micros;
  }
}

namespace {
// The measuring function passed to EvaluateSystemFacts; its 299 becomes 300 through RoundCpuSpeed.
int32_t Measured() { return 299; }
}  // namespace

TEST(SysInfoStock, EvaluatesFactsInOrder) {
  SSystemFacts xp;
  xp.major = 5;
  xp.minor = 1;
  xp.ntFamily = true;
  xp.fontSmoothingQueryOk = true;
  xp.physicalBytes = 512ull << 20;
  xp.architecture = 0;
  xp.level = 15;
  // A nonzero recorded clock means Measured is never called, and 1004, above 975, stays unrounded;
  // level 15 is at least 5, so "Pentium".
  xp.registryMHz = 1004;
  SSystemValues v = EvaluateSystemFacts(xp, Measured);
  EXPECT_EQ(v.versionWord, 0x0501);
  EXPECT_TRUE(v.ntFamily);
  EXPECT_TRUE(v.version4OrLater);
  EXPECT_TRUE(v.fontSmoothingAvailable);
  EXPECT_EQ(v.memoryMB, 512u);
  EXPECT_EQ(v.cpuName, "Pentium");
  EXPECT_EQ(v.cpuMHz, 1004);  // the registry figure: no measurement
  EXPECT_EQ(v.osName, "Windows XP");
  EXPECT_EQ(v.osVersionText, "5.01");
  EXPECT_FALSE(v.warnUnsupported);

  SSystemFacts old;  // Windows 3.1 (Win32s): high bit set, major 3
  old.major = 3;
  old.minor = 10;
  old.ntFamily = false;
  old.fontSmoothingQueryOk = true;  // never counts below version 4
  old.processorType = 486;
  SSystemValues o = EvaluateSystemFacts(old, Measured);
  EXPECT_EQ(o.versionWord, 0x0310);
  EXPECT_FALSE(o.version4OrLater);
  EXPECT_FALSE(o.fontSmoothingAvailable);
  EXPECT_EQ(o.cpuName, "486");
  // No recorded clock, so Measured runs: 299 is 0 from the third 299 and 1 from 300, so 299 is
  // chosen and then raised by the 99 rule.
  EXPECT_EQ(o.cpuMHz, 300);  // measured 299, rounded
  EXPECT_EQ(o.osName, "Windows");
  // 0x0310 is below 0x0351, the oldest supported word.
  EXPECT_TRUE(o.warnUnsupported);

  SSystemFacts nt351;
  nt351.major = 3;
  nt351.minor = 51;
  nt351.ntFamily = true;
  nt351.architecture = 7;
  SSystemValues n = EvaluateSystemFacts(nt351, nullptr);
  EXPECT_FALSE(n.warnUnsupported);  // NT 3.51 is the oldest supported
  EXPECT_EQ(n.cpuName, "???");
  EXPECT_EQ(n.cpuMHz, 0);
  EXPECT_EQ(n.osName, "Windows NT");

  SSystemFacts kernel;
  kernel.major = 6;
  kernel.minor = 1;
  kernel.ntFamily = true;
  // A platform-supplied name replaces the derived Windows name; the version still encodes as BCD.
  kernel.osName = "Linux";
  SSystemValues l = EvaluateSystemFacts(kernel, nullptr);
  EXPECT_EQ(l.osName, "Linux");
  EXPECT_EQ(l.osVersionText, "6.01");
  EXPECT_EQ(l.versionWord, 0x0601);
}

TEST(SysInfoLinuxSources, KernelRelease) {
  struct Case {
    const char* release;
    bool ok;
    unsigned major;
    unsigned minor;
  };
  // "v6.1" and "" fail for lack of a leading digit, and the outputs keep their initial 0.
  const Case cases[] = {
      {"6.1.0-18-amd64", true, 6, 1}, {"5.15.0", true, 5, 15}, {"4", true, 4, 0},
      {"3.10-rc1", true, 3, 10},      {"", false, 0, 0},       {"v6.1", false, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned major = 0;
    unsigned minor = 0;
    EXPECT_EQ(ParseKernelRelease(c.release, &major, &minor), c.ok) << c.release;
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
  }
}

TEST(SysInfoLinuxSources, CpuInfoOfTheFirstProcessor) {
  // The values after the blank line (family 15, 800 MHz) belong to the second processor and must
  // not be taken.
  const char* text =
      "processor\t: 0\n"
      "vendor_id\t: GenuineIntel\n"
      "cpu family\t: 6\n"
      "model name\t: Some CPU @ 2.60GHz\n"
      "cpu MHz\t\t: 2593.906\n"
      "\n"
      "processor\t: 1\n"
      "cpu family\t: 15\n"
      "cpu MHz\t\t: 800.000\n";
  unsigned family = 0;
  int32_t mhz = 0;
  ParseCpuInfo(text, &family, &mhz);
  EXPECT_EQ(family, 6u);
  EXPECT_EQ(mhz, 2594);

  unsigned keptFamily = 99;
  int32_t keptMhz = 7;
  // No family line, a BogoMIPS line that matches no key and an MHz value "fast" that the test
  // expects to fail conversion: both outputs keep their values.
  ParseCpuInfo("processor\t: 0\nBogoMIPS\t: 50.00\ncpu MHz\t: fast\n", &keptFamily, &keptMhz);
  EXPECT_EQ(keptFamily, 99u);
  EXPECT_EQ(keptMhz, 7);
  // Empty text never enters the line loop.
  ParseCpuInfo("", &keptFamily, &keptMhz);
  EXPECT_EQ(keptFamily, 99u);
}

TEST(SysInfoLinuxSources, MachineArchitectures) {
  struct Case {
    const char* machine;
    unsigned architecture;
  };
  // Intel names match in full; "mips64", "ppc64le" and "powerpc" match by prefix; "aarch64" and ""
  // match nothing.
  const Case cases[] = {{"x86_64", 0},  {"i686", 0}, {"i386", 0},  {"mips64", 1}, {"alpha", 2},
                        {"ppc64le", 3}, {"powerpc", 3}, {"aarch64", 0xFFFF}, {"", 0xFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(ArchitectureForMachine(c.machine), c.architecture) << c.machine;
  }
}

// The live values: only what holds on every machine that runs the tests.
TEST(SysInfoStock, TakeStockFillsEveryValue) {
  EXPECT_TRUE(TakeSystemStock());
  // Only bounds and consistency are checked, since the values depend on the machine; Linux sets
  // the NT flag unconditionally, and Windows sets it for the NT family.
  EXPECT_GE(OsVersionWord(), 0x0351);
  EXPECT_TRUE(IsNtFamily());
  EXPECT_EQ(IsVersion4OrLater(), OsVersionWord() >= 0x0400);
  EXPECT_GT(PhysicalMemoryMB(), 0u);
  EXPECT_FALSE(CpuName().IsEmpty());
  EXPECT_GE(CpuSpeedMHz(), 0);
  EXPECT_NE(OsName(), "???");
  // The stored text must equal a fresh conversion of the stored word.
  EXPECT_EQ(OsVersionText(), OsVersionTextFor(OsVersionWord()));
}
